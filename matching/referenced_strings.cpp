#include "matching/referenced_strings.h"

#include <algorithm>

#include "common/text_string.h"

namespace kernel::matching {
namespace {

constexpr std::string_view STRING_PREFIX = "asc_";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_name_character(char c) { return is_hex_digit(c) || (c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z') || c == '_'; }

}  // namespace

std::optional<addr_t> string_name_address(std::string_view word) {
  if (!word.starts_with(STRING_PREFIX)) return std::nullopt;
  const std::string_view digits = word.substr(STRING_PREFIX.size());
  if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), is_hex_digit)) {
    return std::nullopt;
  }
  addr_t value = 0;
  for (const char c : digits) {
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<addr_t>(digit);
  }
  return value;
}

void add_string_names(std::string_view operand, std::vector<addr_t>& found) {
  for (std::size_t at = operand.find(STRING_PREFIX); at != std::string_view::npos && found.size() < MAX_STRINGS;
       at = operand.find(STRING_PREFIX, at + 1)) {
    if (at > 0 && is_name_character(operand[at - 1])) continue;  // inside another name
    std::size_t end = at;
    while (end < operand.size() && is_name_character(operand[end])) ++end;
    const auto address = string_name_address(operand.substr(at, end - at));
    if (address && std::find(found.begin(), found.end(), *address) == found.end()) found.push_back(*address);
  }
}

std::optional<std::string> string_at(addr_t ea) {
  std::string text;
  for (std::size_t i = 0; i < TEXT_STRING_SCAN && ea + i <= NO_ADDR; ++i) {
    // A byte the file does not have reads as 0xFF, which is no text.
    const std::uint8_t b = host_byte(ea + static_cast<addr_t>(i));
    if (b == 0) return text.size() >= MIN_TEXT_STRING_LENGTH ? std::optional(std::move(text)) : std::nullopt;
    if (!is_text_byte(b)) return std::nullopt;
    if (text.size() < MAX_STRING_LENGTH) text += static_cast<char>(b);
  }
  return std::nullopt;
}

}  // namespace kernel::matching
