#include "loader/address_space.h"

#include <algorithm>
#include <cstring>

namespace kernel::binary {

const section_map* address_space::section_at(addr_t ea) const noexcept {
  const auto after = std::upper_bound(sections.begin(), sections.end(), ea,
                                      [](addr_t a, const section_map& s) { return a < s.start; });
  if (after == sections.begin()) return nullptr;
  const section_map& candidate = *std::prev(after);
  return candidate.contains(ea) ? &candidate : nullptr;
}

std::uint64_t address_space::moved(std::uint64_t file_address) const noexcept {
  return file_address - moved_from < moved_size ? moved_to + (file_address - moved_from) : file_address;
}

bool address_space::holds_address(addr_t at, unsigned size) const noexcept {
  const auto found = std::lower_bound(address_fields.begin(), address_fields.end(), at,
                                      [](const address_field& field, addr_t a) { return field.at < a; });
  return found != address_fields.end() && found->at == at && found->size == size;
}

bool address_space::is_code(addr_t ea) const noexcept {
  const section_map* section = section_at(ea);
  return section != nullptr && section->executable && ea < section->file_end();
}

std::size_t address_space::read(addr_t ea, std::span<std::uint8_t> out) const noexcept {
  const section_map* section = section_at(ea);
  if (section == nullptr) return 0;
  const std::size_t offset = ea - section->start;
  const std::size_t count = std::min<std::size_t>(out.size(), section->size - offset);
  const std::size_t in_file =
      offset < section->contents.size() ? std::min(count, section->contents.size() - offset) : 0;
  if (in_file != 0) std::memcpy(out.data(), section->contents.data() + offset, in_file);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(in_file),
            out.begin() + static_cast<std::ptrdiff_t>(count), std::uint8_t{0});
  return count;
}

std::optional<std::uint64_t> address_space::read_value(addr_t ea, std::size_t size) const noexcept {
  std::uint8_t bytes[8] = {};
  if (size == 0 || size > sizeof bytes || read(ea, std::span(bytes, size)) != size) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

}  // namespace kernel::binary
