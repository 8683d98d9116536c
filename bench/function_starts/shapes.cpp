// C++ with the code that only tables reach: virtual methods, destructors,
// lambdas held in std::function, and exceptions.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class shape {
 public:
  // make_shapes hands out unique_ptr<shape>, so a derived object is destroyed through this base
  // class; the destructor must stay virtual for that to be defined.
  virtual ~shape() = default;
  [[nodiscard]] virtual double area() const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
  virtual void scale(double by) = 0;
};

class circle final : public shape {
 public:
  explicit circle(double r) : r_(r) {}
  [[nodiscard]] double area() const override { return M_PI * r_ * r_; }
  [[nodiscard]] std::string name() const override { return "circle"; }
  // Takes a negative factor without complaint: the radius changes sign, but area squares it.
  void scale(double by) override { r_ *= by; }

 private:
  double r_;
};

class rectangle : public shape {
 public:
  rectangle(double w, double h) : w_(w), h_(h) {}
  [[nodiscard]] double area() const override { return w_ * h_; }
  [[nodiscard]] std::string name() const override { return "rectangle"; }
  void scale(double by) override {
    // Checked before either side changes, so a refused factor leaves the rectangle as it was. A
    // factor of -1.0 throws "scale by -1.000000"; square inherits this check.
    if (by <= 0) throw std::invalid_argument("scale by " + std::to_string(by));
    w_ *= by;
    h_ *= by;
  }

 protected:
  double w_, h_;
};

class square final : public rectangle {
 public:
  explicit square(double side) : rectangle(side, side) {}
  [[nodiscard]] std::string name() const override { return "square"; }
};

// Kinds repeat in threes by index: a count of 4 gives circle(1), rectangle(1, 3), square(2),
// circle(4).
std::vector<std::unique_ptr<shape>> make_shapes(int count) {
  std::vector<std::unique_ptr<shape>> shapes;
  for (int i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0: shapes.push_back(std::make_unique<circle>(i + 1)); break;
      case 1: shapes.push_back(std::make_unique<rectangle>(i, i + 2)); break;
      default: shapes.push_back(std::make_unique<square>(i)); break;
    }
  }
  return shapes;
}

}  // namespace

int main(int argc, char** argv) {
  auto shapes = make_shapes(argc * 4);
  std::vector<std::function<double(const shape&)>> measures = {
      [](const shape& s) { return s.area(); },
      [](const shape& s) { return std::sqrt(s.area()); },
      [argc](const shape& s) { return s.area() * argc; },
  };
  double total = 0;
  for (const auto& s : shapes) {
    // The try covers one shape, so a throw from scale skips neither that shape's measures nor the
    // shapes after it.
    try {
      s->scale(argc > 2 ? -1.0 : 1.5);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", s->name().c_str(), e.what());
    }
    // Each shape adds its area, the square root of its area, and its area times argc.
    for (const auto& measure : measures) total += measure(*s);
  }
  std::printf("%s %.3f\n", argc > 1 ? argv[1] : "total", total);
  return 0;
}
