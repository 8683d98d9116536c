#include "loader/text_assembly.h"

#include <cstdint>

#include "loader/instruction_text.h"
#include "loader/text_colors.h"
#include "common/hex_text.h"

namespace kernel::binary {
namespace {

constexpr std::size_t MAX_COMMENT_TEXT = 80;
constexpr std::size_t MAX_LINE = 1023;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < MAX_COMMENT_TEXT; ++i) {
    switch (text[i]) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += text[i]; break;
    }
  }
  if (text.size() > MAX_COMMENT_TEXT) out += "...";
  return out + "\"";
}

}  // namespace

std::string_view short_number(std::string_view text, std::string& room) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.size() == 3 && digits.starts_with("0x") && digits[2] >= '0' && digits[2] <= '9') {
    room.clear();
    if (negative) room.push_back('-');
    room.push_back(digits[2]);
    return room;
  }
  return text;
}

void text_assembly::take(ZydisTokenType type, std::string_view text) {
  const bool separator_blank = after_separator && type == ZYDIS_TOKEN_WHITESPACE;
  after_separator = false;
  if (!in_operands) {
    take_head(type, text);
  } else if (type == ZYDIS_TOKEN_DELIMITER && text == ",") {
    operands.begin_next();
    if (line != nullptr) *line += ", ";
    after_separator = true;
  } else if (!separator_blank) {
    take_operand_token(type, text);
  }
}

void text_assembly::take_head(ZydisTokenType type, std::string_view text) {
  if (type == ZYDIS_TOKEN_WHITESPACE && seen_mnemonic) {
    in_operands = true;
    operands.begin_next();
    if (line != nullptr) line->append(head_width < MNEMONIC_COLUMN ? MNEMONIC_COLUMN - head_width : 1, ' ');
    return;
  }
  if (type == ZYDIS_TOKEN_MNEMONIC) {
    seen_mnemonic = true;
    if (state.waiting_mnemonic != nullptr) text = state.waiting_mnemonic;
  }
  if (line == nullptr) return;
  const bool colored = type == ZYDIS_TOKEN_MNEMONIC || type == ZYDIS_TOKEN_PREFIX;
  if (colored) {
    append_tagged(*line, text, text_color::mnemonic);
  } else {
    *line += text;
  }
  head_width += text.size();
}

void text_assembly::take_operand_token(ZydisTokenType type, std::string_view text) {
  std::string room;
  switch (type) {
    case ZYDIS_TOKEN_REGISTER:
      if (line != nullptr) append_tagged(*line, text, text_color::register_name);
      break;
    case ZYDIS_TOKEN_IMMEDIATE:
    case ZYDIS_TOKEN_DISPLACEMENT:
    case ZYDIS_TOKEN_ADDRESS_ABS:
    case ZYDIS_TOKEN_ADDRESS_REL:
      text = short_number(text, room);
      if (line != nullptr) append_tagged(*line, text, text_color::number);
      break;
    case ZYDIS_TOKEN_SYMBOL:
      if (line != nullptr) append_symbol(text);
      break;
    default:
      if (line != nullptr) *line += text;
      break;
  }
  operands.append(text);
}

void text_assembly::append_symbol(std::string_view text) {
  const symbol_reference reference =
      next_reference < state.reference_count ? state.references[next_reference] : symbol_reference{};
  ++next_reference;
  *line += COLOR_ON;
  *line += static_cast<char>(text_color::name);
  if (reference.code) append_address_tag(*line, reference.address);
  *line += text;
  *line += COLOR_OFF;
  *line += static_cast<char>(text_color::name);
}

void text_assembly::end_line() {
  if (line == nullptr || !state.string_comment) return;
  std::string comment;
  append_tagged(comment, "  ; " + quoted(*state.string_comment), text_color::comment);
  if (line->size() + comment.size() <= MAX_LINE) *line += comment;
}

instruction_text data_byte_text(std::uint8_t byte) {
  instruction_text text;
  text.mnemonic = "db";
  std::string room;
  const std::string number = hex_number(byte);
  const std::string_view operand = short_number(number, room);
  append_tagged(text.line, "db", text_color::mnemonic);
  text.line.append(MNEMONIC_COLUMN - 2, ' ');
  append_tagged(text.line, operand, text_color::number);
  text.operands.emplace_back(operand);
  return text;
}

}  // namespace kernel::binary
