#include "loader/address_names.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "common/text_string.h"
#include "loader/text_colors.h"

namespace kernel::binary {
namespace {

const char* size_prefix(unsigned access_size) {
  switch (access_size) {
    case 1: return "byte_";
    case 2: return "word_";
    case 4: return "dword_";
    case 8: return "qword_";
    case 10: return "tbyte_";
    default: return "unk_";
  }
}

}  // namespace

std::string generated_name(std::string_view prefix, addr_t ea) {
  // The digits without the leading zeros, but one.
  const std::array<char, 8> digits = address_digits(ea);
  const auto first = std::min<std::size_t>(
      static_cast<std::size_t>(std::find_if(digits.begin(), digits.end(), [](char c) { return c != '0'; }) - digits.begin()),
      digits.size() - 1);
  std::string name;
  name.reserve(prefix.size() + digits.size() - first);
  name.append(prefix);
  name.append(digits.data() + first, digits.size() - first);
  return name;
}

void address_names::set_symbols(const std::vector<named_address>& all, std::span<const std::uint32_t> order) {
  auto copies = std::make_shared<std::deque<std::string>>();
  symbols.clear();
  symbols.reserve(order.size());
  for (const std::uint32_t index : order) {
    const named_address* symbol = &all[index];
    if (symbol->name.empty() || (!symbols.empty() && symbols.back().first == symbol->address)) continue;
    std::string_view name = symbol->name;
    if (needs_cleaning(name)) name = copies->emplace_back(sanitized_name(name));
    symbols.emplace_back(symbol->address, name);
  }
  cleaned = std::move(copies);
}

std::optional<std::string_view> address_names::symbol_at(addr_t ea) const {
  const auto found = std::lower_bound(symbols.begin(), symbols.end(), ea,
                                      [](const auto& entry, addr_t a) { return entry.first < a; });
  if (found == symbols.end() || found->first != ea) return std::nullopt;
  return found->second;
}

bool address_names::is_function_start(addr_t ea) const {
  return std::binary_search(function_starts.begin(), function_starts.end(), ea);
}

std::string address_names::code_name(addr_t ea, bool branch_target) const {
  if (const auto symbol = symbol_at(ea)) return std::string(*symbol);
  if (is_function_start(ea)) return generated_name("sub_", ea);
  if (branch_target && decoder != nullptr && decoder->is_return_at(*space, ea)) {
    return generated_name("locret_", ea);
  }
  return generated_name("loc_", ea);
}

std::string address_names::data_name(addr_t ea, unsigned access_size) const {
  if (const auto symbol = symbol_at(ea)) return std::string(*symbol);
  if ((access_size == 0 || access_size == 1) && c_string_at(ea)) return generated_name("asc_", ea);
  if ((access_size == 0 || access_size == space->pointer_size()) && points_into_image(ea)) {
    return generated_name("off_", ea);
  }
  return generated_name(size_prefix(access_size), ea);
}

bool address_names::points_into_image(addr_t ea) const {
  auto value = space->read_value(ea, space->pointer_size());
  if (!value || *value == 0) return false;
  // Where the image lists its addresses the relocations have moved them;
  // elsewhere they still point where the file put the image.
  const std::uint64_t target = space->addresses_listed ? *value : space->moved(*value);
  return target < NO_ADDR && space->section_at(static_cast<addr_t>(target)) != nullptr;
}

std::optional<std::string> address_names::c_string_at(addr_t ea) const {
  const section_map* section = space->section_at(ea);
  if (section == nullptr || section->executable) return std::nullopt;
  const std::size_t offset = ea - section->start;
  if (offset >= section->contents.size()) return std::nullopt;
  const std::string_view rest = section->contents.substr(offset, TEXT_STRING_SCAN);
  std::size_t length = 0;
  while (length < rest.size() && is_text_byte(static_cast<std::uint8_t>(rest[length]))) ++length;
  if (length < MIN_TEXT_STRING_LENGTH || length == rest.size() || rest[length] != '\0') return std::nullopt;
  return std::string(rest.substr(0, length));
}

}  // namespace kernel::binary
