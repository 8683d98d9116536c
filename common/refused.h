// The result of a load that went wrong: nothing but the line that says why.
// It becomes whichever of the loaders' results the function returns (each
// holds an `error` beside parts that then stay empty), so that every loader
// refuses in the same way.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kernel {

struct refusal_line {
  std::string error;

  template <class Result>
    requires requires(Result result) { result.error = std::string(); }
  [[nodiscard]] operator Result() && {
    Result result{};
    result.error = std::move(error);
    return result;
  }
};

[[nodiscard]] inline refusal_line refused(std::string why) { return {std::move(why)}; }

// "WHERE: WHAT": the file, or the part of it, and what is wrong there.
[[nodiscard]] inline refusal_line refused(std::string_view file_name, std::string_view what) {
  std::string line(file_name);
  line += ": ";
  line += what;
  return {std::move(line)};
}

}  // namespace kernel
