#include "loader/relocation_pass.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "loader/radix_sort.h"

namespace kernel::binary {
namespace {

std::uint64_t read_field(std::string_view bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i - 1]);
  return value;
}

void write_field(char* bytes, std::size_t size, std::uint64_t value) {
  for (std::size_t i = 0; i < size; ++i, value >>= 8) bytes[i] = static_cast<char>(value & 0xFF);
}

// The fields in address order, as std::sort puts them. Where no two lie
// at one address that order is the only one, and a radix sort finds it
// several times faster for the hundreds of thousands of a large library;
// otherwise std::sort decides the order of those alike, as it always did.
void sort_fields(std::vector<address_field>& fields) {
  std::vector<address_field> sorted = fields;
  radix_sort(sorted, [](const address_field& f) { return f.at; });
  const auto alike = [](const address_field& a, const address_field& b) { return a.at == b.at; };
  if (std::adjacent_find(sorted.begin(), sorted.end(), alike) == sorted.end()) {
    fields = std::move(sorted);
    return;
  }
  std::sort(fields.begin(), fields.end(), [](const address_field& a, const address_field& b) { return a.at < b.at; });
}

// Writes every relocated field's address where the image now lies into
// copies of the sections that change, and lists the fields.
struct relocation_pass {
  const image& in;
  const std::vector<std::uint64_t>& starts;
  mapped_image& out;
  std::uint64_t extent = 0;
  std::uint64_t delta = 0;  // new base minus the file's, modulo 2^64
  std::deque<std::string> copies;
  std::vector<std::string*> copy_of;  // by section, once copied

  // An address at the image's own base, where it now lies.
  [[nodiscard]] std::uint64_t moved(std::uint64_t address) const {
    return address - in.base < extent ? address + delta : address;
  }

  [[nodiscard]] std::uint64_t value_of(const image_relocation& field, std::uint64_t held) const {
    switch (field.kind) {
      case image_relocation::value_kind::held: return moved(held);
      case image_relocation::value_kind::address: return moved(field.target);
      case image_relocation::value_kind::place: return starts[field.target_section] + field.target;
    }
    return held;
  }

  void run() {
    copy_of.assign(in.sections.size(), nullptr);
    for (const image_relocation& field : in.relocations) apply(field);
    sort_fields(out.space.address_fields);
    // The sections are still in the file's order here.
    for (std::size_t i = 0; i < in.sections.size(); ++i) {
      if (copy_of[i] != nullptr) out.space.sections[i].contents = *copy_of[i];
    }
    out.patched = std::make_shared<const std::deque<std::string>>(std::move(copies));
  }

  void apply(const image_relocation& field) {
    const std::string_view contents = in.sections[field.section].contents.substr(0, in.sections[field.section].size);
    if (field.offset >= contents.size() || field.size > contents.size() - field.offset) return;
    const std::uint64_t held = read_field(contents.substr(field.offset), field.size);
    // A field that holds 0 waits for an import's address: none of the image.
    if (field.kind == image_relocation::value_kind::held && held == 0) return;
    const std::uint64_t mask = field.size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * field.size)) - 1;
    const std::uint64_t value = value_of(field, held) & mask;
    if (value != held) {
      if (copy_of[field.section] == nullptr) copy_of[field.section] = &copies.emplace_back(contents);
      write_field(copy_of[field.section]->data() + field.offset, field.size, value);
    }
    out.space.address_fields.push_back(
        {.at = static_cast<addr_t>(starts[field.section] + field.offset), .size = field.size});
  }
};

}  // namespace

void apply_relocations(const image& in, const std::vector<std::uint64_t>& starts, std::uint64_t extent,
                       std::uint64_t new_base, mapped_image& out) {
  relocation_pass{.in = in, .starts = starts, .out = out, .extent = extent, .delta = new_base - in.base,
                  .copies = {}, .copy_of = {}}
      .run();
}

}  // namespace kernel::binary
