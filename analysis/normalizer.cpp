// The normalized text of one instruction: its mnemonic and those operands
// that do not depend on where the code or its data lie.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/ascii_case.h"
#include "analysis/function_graph.h"
#include "analysis/location_prefixes.h"

namespace {

constexpr std::size_t TEXT_SIZE = 1024;
constexpr std::size_t TEXT_ROOM = TEXT_SIZE - 1;
constexpr std::size_t OPERAND_SIZE = 512;
// A host that never answers an operand number with an empty text would keep
// the loop going for ever; no x86 instruction comes near this many operands.
constexpr std::int32_t MAX_OPERANDS = 64;

std::string_view without_prefix(std::string_view text, std::string_view prefix) noexcept {
  return starts_with_ignoring_case(text, prefix) ? text.substr(prefix.size()) : text;
}

// The letters the location-name prefixes begin with, lowered: most
// operands (registers, numbers, brackets) begin with none of them.
constexpr std::array<bool, 256> PREFIX_INITIALS = [] {
  std::array<bool, 256> initials{};
  for (const std::string_view prefix : LOCATION_NAME_PREFIXES) initials[static_cast<unsigned char>(ascii_lower(prefix[0]))] = true;
  return initials;
}();

bool begins_with_location_name(std::string_view text) noexcept {
  if (text.empty() || !PREFIX_INITIALS[static_cast<unsigned char>(ascii_lower(text[0]))]) return false;
  return std::ranges::any_of(LOCATION_NAME_PREFIXES,
                             [text](std::string_view prefix) { return starts_with_ignoring_case(text, prefix); });
}

// What of an operand goes into the text, or nothing when it is left out.
std::optional<std::string_view> kept_part(std::string_view operand) noexcept {
  std::string_view rest = without_prefix(operand, "large ");
  if (starts_with_ignoring_case(rest, "ds:")) {
    rest.remove_prefix(3);
    // A name before the index is a location; only the index tells anything.
    if (const auto bracket = rest.find('['); bracket != std::string_view::npos) rest.remove_prefix(bracket);
  }
  rest = without_prefix(rest, "fs:");
  rest = without_prefix(rest, "ss:");
  if (rest.find(')') != std::string_view::npos) return std::nullopt;
  if (rest.find(" ptr ") != std::string_view::npos) return std::nullopt;
  if (begins_with_location_name(rest)) return std::nullopt;
  return rest;
}

// Appends as much of `part` as fits; returns the new length.
std::size_t append_within_room(char* text, std::size_t length, std::string_view part) noexcept {
  const std::size_t count = std::min(part.size(), TEXT_ROOM - length);
  std::memcpy(text + length, part.data(), count);
  length += count;
  text[length] = '\0';
  return length;
}

// The length of a text that should end within `limit` characters.
std::size_t bounded_length(const char* text, std::size_t limit) noexcept {
  return static_cast<std::size_t>(std::find(text, text + limit, '\0') - text);
}

void fetch_operand(addr_t ea, char* operand, std::int32_t number) noexcept {
  host_operand_text(ea, operand, OPERAND_SIZE, number);
  host_plain_text(operand, operand, OPERAND_SIZE);
}

}  // namespace

bool function_graph::normalize_insn(addr_t ea, char* text) const noexcept {
  if ((host_flags(ea) & CODE_FLAGS_MASK) != CODE_FLAGS_MASK) return false;

  host_mnemonic(ea, text, TEXT_SIZE);
  host_plain_text(text, text, TEXT_SIZE);
  std::size_t length = bounded_length(text, TEXT_ROOM);
  text[length] = '\0';

  // Operands run up to the first empty text.
  char operand[OPERAND_SIZE] = {};
  for (std::int32_t number = 0; number < MAX_OPERANDS; ++number) {
    fetch_operand(ea, operand, number);
    const std::string_view whole(operand, bounded_length(operand, OPERAND_SIZE - 1));
    if (whole.empty()) break;
    if (const auto part = kept_part(whole)) {
      length = append_within_room(text, length, " ");
      length = append_within_room(text, length, *part);
    }
  }
  return true;
}
