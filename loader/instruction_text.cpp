#include "loader/instruction_text.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <Zycore/String.h>

#include "loader/text_colors.h"
#include "common/callback_guard.h"
#include "common/hex_text.h"

namespace kernel::binary {
namespace {

constexpr std::size_t MNEMONIC_COLUMN = 8;
constexpr std::size_t MAX_COMMENT_TEXT = 80;
constexpr std::size_t MAX_LINE = 1023;
constexpr std::size_t TOKEN_BUFFER_SIZE = 8192;
constexpr ZydisTokenType TOKEN_KEYWORD = ZYDIS_TOKEN_USER;  // "offset ", "large "

struct symbol_reference {
  addr_t address = 0;
  bool code = false;
};

// What the hooks of one formatting call share with it.
struct format_context {
  const text_formatter* self = nullptr;
  const address_names* names = nullptr;
  // One per symbol token, in order; an instruction names few addresses.
  std::array<symbol_reference, ZYDIS_MAX_OPERAND_COUNT> references{};
  std::size_t reference_count = 0;
  std::optional<std::string> string_comment;
  // The mnemonic of a waiting control instruction, which Zydis prints in
  // its no-wait form; null for every other instruction.
  const char* waiting_mnemonic = nullptr;
  callback_guard guard;  // what a hook threw, for after Zydis returned
};

format_context& context_of(ZydisFormatterContext* context) {
  return *static_cast<format_context*>(context->user_data);
}

ZyanStatus append_token(ZydisFormatterBuffer* buffer, ZydisTokenType type, std::string_view text) {
  ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, type));
  ZyanString* string = nullptr;
  ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
  ZyanStringView view;
  ZYAN_CHECK(ZyanStringViewInsideBufferEx(&view, text.data(), text.size()));
  return ZyanStringAppend(string, &view);
}

ZyanStatus append_name(ZydisFormatterBuffer* buffer, format_context& state, const std::string& name,
                       addr_t ea, bool code) {
  if (state.reference_count < state.references.size()) {
    state.references[state.reference_count++] = {.address = ea, .code = code};
  }
  return append_token(buffer, ZYDIS_TOKEN_SYMBOL, name);
}

void note_string(format_context& state, addr_t ea) {
  if (!state.string_comment) state.string_comment = state.names->c_string_at(ea);
}

std::uint64_t truncated(std::uint64_t value, unsigned bits) {
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

bool mapped(const format_context& state, std::uint64_t ea) {
  return ea < NO_ADDR && state.names->space->section_at(static_cast<addr_t>(ea)) != nullptr;
}

// Whether a relocation covers an instruction's field of `bits` bits at
// `offset` from its start.
bool relocated(const format_context& state, const ZydisFormatterContext* context, unsigned offset, unsigned bits) {
  const std::uint64_t at = context->runtime_address + offset;
  return bits % 8 == 0 && at < NO_ADDR && state.names->space->holds_address(static_cast<addr_t>(at), bits / 8);
}

// The address a field of the instruction holds, if it is one: where a
// relocation covers it, the value (the relocations have moved it with the
// image); in an image that does not list its addresses, a value that
// `plausible` accepts, moved with the image.
template <class Plausible>
std::optional<addr_t> field_address(const format_context& state, const ZydisFormatterContext* context,
                                    unsigned offset, unsigned bits, std::uint64_t value, Plausible plausible) {
  const address_space& space = *state.names->space;
  if (relocated(state, context, offset, bits)) {
    if (space.in_image(value)) return static_cast<addr_t>(value);
    return std::nullopt;
  }
  if (space.addresses_listed) return std::nullopt;
  const std::uint64_t moved = space.moved(value);
  if (moved < NO_ADDR && plausible(moved)) return static_cast<addr_t>(moved);
  return std::nullopt;
}

bool is_segment_base(ZydisRegister segment) {
  return segment == ZYDIS_REGISTER_FS || segment == ZYDIS_REGISTER_GS;
}

std::string_view register_name(ZydisRegister reg, std::string_view otherwise) {
  const char* name = ZydisRegisterGetString(reg);
  return name != nullptr ? std::string_view(name) : otherwise;
}

// The name of an address an operand refers to, as the host names it: a
// code location where the address of code is taken, else data read with
// the operand's size (0 for an address taken).
ZyanStatus append_operand_name(ZydisFormatterBuffer* buffer, format_context& state, addr_t at, bool address_taken,
                               unsigned access_size) {
  // Code read as data (a jump table) is named as data.
  const bool code = address_taken && state.names->space->is_code(at);
  ZYAN_CHECK(append_name(buffer, state,
                         code ? state.names->code_name(at, false) : state.names->data_name(at, access_size), at,
                         code));
  if (!code) note_string(state, at);
  return ZYAN_STATUS_SUCCESS;
}

// The index of a memory operand: "[eax*4]".
ZyanStatus append_index(ZydisFormatterBuffer* buffer, const ZydisDecodedOperandMem& memory) {
  ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_REGISTER, register_name(memory.index, "?")));
  if (memory.scale > 1) {
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_DELIMITER, "*"));
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_IMMEDIATE, std::to_string(memory.scale)));
  }
  return ZYAN_STATUS_SUCCESS;
}

// Memory at an address from a base register on, where a relocation says
// the displacement is an address: "dword ptr NAME[ebx]", "NAME[ebx+ecx*4]".
ZyanStatus format_based_memory(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                               ZydisFormatterContext* context, addr_t at) {
  format_context& state = context_of(context);
  const ZydisDecodedOperand& operand = *context->operand;
  const auto& memory = operand.mem;
  const bool address_taken = memory.type == ZYDIS_MEMOP_TYPE_AGEN;
  if (!address_taken) ZYAN_CHECK(formatter->func_print_typecast(formatter, buffer, context));
  ZYAN_CHECK(formatter->func_print_segment(formatter, buffer, context));
  ZYAN_CHECK(append_operand_name(buffer, state, at, address_taken, address_taken ? 0 : operand.size / 8));
  ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_PARENTHESIS_OPEN, "["));
  ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_REGISTER, register_name(memory.base, "?")));
  if (memory.index != ZYDIS_REGISTER_NONE) {
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_DELIMITER, "+"));
    ZYAN_CHECK(append_index(buffer, memory));
  }
  return append_token(buffer, ZYDIS_TOKEN_PARENTHESIS_CLOSE, "]");
}

// Memory at an absolute address: "ds:NAME", "ds:NAME[eax*4]", "large fs:0".
ZyanStatus format_absolute_memory(ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
  format_context& state = context_of(context);
  const ZydisDecodedOperand& operand = *context->operand;
  const auto& memory = operand.mem;
  const ZydisDecodedInstruction& instruction = *context->instruction;
  const bool relative = memory.base == ZYDIS_REGISTER_EIP || memory.base == ZYDIS_REGISTER_RIP;
  const bool segment_based = is_segment_base(memory.segment);
  const std::uint64_t displacement = truncated(static_cast<std::uint64_t>(memory.disp.value), instruction.address_width);
  std::optional<addr_t> at;
  std::uint64_t shown = displacement;
  if (relative) {
    ZyanU64 ea = 0;
    ZYAN_CHECK(ZydisCalcAbsoluteAddress(&instruction, &operand, context->runtime_address, &ea));
    shown = ea;
    if (mapped(state, ea) || state.names->space->in_image(ea)) at = static_cast<addr_t>(ea);
  } else if (!segment_based) {
    at = field_address(state, context, instruction.raw.disp.offset, instruction.raw.disp.size, displacement,
                       [&](std::uint64_t ea) { return state.names->space->in_image(ea); });
  }
  if (segment_based && instruction.machine_mode != ZYDIS_MACHINE_MODE_LONG_64) {
    ZYAN_CHECK(append_token(buffer, TOKEN_KEYWORD, "large "));
  }
  ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_REGISTER, register_name(memory.segment, "ds")));
  ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_DELIMITER, ":"));
  if (at) {
    const bool address_taken = memory.type == ZYDIS_MEMOP_TYPE_AGEN;
    ZYAN_CHECK(append_operand_name(buffer, state, *at, address_taken, address_taken ? 0 : operand.size / 8));
  } else {
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_ADDRESS_ABS, hex_number(shown)));
  }
  if (memory.index != ZYDIS_REGISTER_NONE) {
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_PARENTHESIS_OPEN, "["));
    ZYAN_CHECK(append_index(buffer, memory));
    ZYAN_CHECK(append_token(buffer, ZYDIS_TOKEN_PARENTHESIS_CLOSE, "]"));
  }
  return ZYAN_STATUS_SUCCESS;
}

ZyanStatus format_memory(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context) {
  format_context& state = context_of(context);
  const auto& memory = context->operand->mem;
  const ZydisDecodedInstruction& instruction = *context->instruction;
  const bool relative = memory.base == ZYDIS_REGISTER_EIP || memory.base == ZYDIS_REGISTER_RIP;
  const bool addressed = memory.type == ZYDIS_MEMOP_TYPE_MEM || memory.type == ZYDIS_MEMOP_TYPE_AGEN;
  if (!addressed || !memory.disp.has_displacement) return state.self->original_memory(formatter, buffer, context);
  if (memory.base == ZYDIS_REGISTER_NONE || (relative && memory.index == ZYDIS_REGISTER_NONE)) {
    return format_absolute_memory(buffer, context);
  }
  const std::uint64_t displacement =
      truncated(static_cast<std::uint64_t>(memory.disp.value), instruction.raw.disp.size);
  if (!relative && relocated(state, context, instruction.raw.disp.offset, instruction.raw.disp.size) &&
      state.names->space->in_image(displacement)) {
    return format_based_memory(formatter, buffer, context, static_cast<addr_t>(displacement));
  }
  return state.self->original_memory(formatter, buffer, context);
}

// Branch and call targets by name.
ZyanStatus print_address(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context) {
  format_context& state = context_of(context);
  const ZydisDecodedOperand& operand = *context->operand;
  ZyanU64 ea = 0;
  if (operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
      ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(context->instruction, &operand, context->runtime_address, &ea)) &&
      mapped(state, ea)) {
    const auto at = static_cast<addr_t>(ea);
    return append_name(buffer, state, state.names->code_name(at, true), at, true);
  }
  return state.self->original_address(formatter, buffer, context);
}

// Where an image does not list its addresses, a push or mov of a value in
// one of its sections passes an address; elsewhere a value is a number.
bool passes_address(const ZydisDecodedInstruction& instruction) {
  return instruction.mnemonic == ZYDIS_MNEMONIC_PUSH || instruction.mnemonic == ZYDIS_MNEMONIC_MOV;
}

// Full-width immediates that are addresses: "offset NAME".
ZyanStatus print_immediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                           ZydisFormatterContext* context) {
  format_context& state = context_of(context);
  const ZydisDecodedOperand& operand = *context->operand;
  const ZydisDecodedInstruction& instruction = *context->instruction;
  const auto& field = instruction.raw.imm[0];
  std::optional<addr_t> at;
  if (!operand.imm.is_relative && field.size >= 32) {
    at = field_address(state, context, field.offset, field.size, truncated(operand.imm.value.u, operand.size),
                       [&](std::uint64_t ea) { return passes_address(instruction) && mapped(state, ea); });
  }
  if (!at) return state.self->original_immediate(formatter, buffer, context);
  ZYAN_CHECK(append_token(buffer, TOKEN_KEYWORD, "offset "));
  return append_operand_name(buffer, state, *at, true, 0);
}

// Small numbers read better in decimal: "8" rather than "0x8".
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

// Builds the texts from the formatter's tokens as they come: the tagged
// line (the head of prefixes and mnemonic, then the operands) and each
// operand's plain text. A "," delimiter and a blank separate operands.
struct text_assembly {
  const format_context& state;
  std::string& line;  // starts empty; kept between calls for its room
  std::vector<std::string> operands;
  std::size_t head_width = 0;
  std::size_t next_reference = 0;
  bool seen_mnemonic = false;
  bool in_operands = false;
  bool after_separator = false;

  void take(ZydisTokenType type, std::string_view text) {
    const bool separator_blank = after_separator && type == ZYDIS_TOKEN_WHITESPACE;
    after_separator = false;
    if (!in_operands) {
      take_head(type, text);
    } else if (type == ZYDIS_TOKEN_DELIMITER && text == ",") {
      operands.emplace_back();
      line += ", ";
      after_separator = true;
    } else if (!separator_blank) {
      take_operand_token(type, text);
    }
  }

  void take_head(ZydisTokenType type, std::string_view text) {
    if (type == ZYDIS_TOKEN_WHITESPACE && seen_mnemonic) {
      in_operands = true;
      operands.emplace_back();
      line.append(head_width < MNEMONIC_COLUMN ? MNEMONIC_COLUMN - head_width : 1, ' ');
      return;
    }
    if (type == ZYDIS_TOKEN_MNEMONIC) {
      seen_mnemonic = true;
      if (state.waiting_mnemonic != nullptr) text = state.waiting_mnemonic;
    }
    const bool colored = type == ZYDIS_TOKEN_MNEMONIC || type == ZYDIS_TOKEN_PREFIX;
    if (colored) {
      append_tagged(line, text, text_color::mnemonic);
    } else {
      line += text;
    }
    head_width += text.size();
  }

  void take_operand_token(ZydisTokenType type, std::string_view text) {
    std::string room;
    switch (type) {
      case ZYDIS_TOKEN_REGISTER: append_tagged(line, text, text_color::register_name); break;
      case ZYDIS_TOKEN_IMMEDIATE:
      case ZYDIS_TOKEN_DISPLACEMENT:
      case ZYDIS_TOKEN_ADDRESS_ABS:
      case ZYDIS_TOKEN_ADDRESS_REL:
        text = short_number(text, room);
        append_tagged(line, text, text_color::number);
        break;
      case ZYDIS_TOKEN_SYMBOL: append_symbol(text); break;
      default: line += text; break;
    }
    operands.back() += text;
  }

  void append_symbol(std::string_view text) {
    const symbol_reference reference =
        next_reference < state.reference_count ? state.references[next_reference] : symbol_reference{};
    ++next_reference;
    line += COLOR_ON;
    line += static_cast<char>(text_color::name);
    if (reference.code) append_address_tag(line, reference.address);
    line += text;
    line += COLOR_OFF;
    line += static_cast<char>(text_color::name);
  }

  void end_line() {
    if (!state.string_comment) return;
    std::string comment;
    append_tagged(comment, "  ; " + quoted(*state.string_comment), text_color::comment);
    if (line.size() + comment.size() <= MAX_LINE) line += comment;
  }
};

template <class Value>
bool set_property(ZydisFormatter& formatter, ZydisFormatterProperty property, Value value) {
  return ZYAN_SUCCESS(ZydisFormatterSetProperty(&formatter, property, static_cast<ZyanUPointer>(value)));
}

bool set_property(ZydisFormatter& formatter, ZydisFormatterProperty property, const char* text) {
  return ZYAN_SUCCESS(ZydisFormatterSetProperty(&formatter, property, reinterpret_cast<ZyanUPointer>(text)));
}

// Every property the texts depend on, set here rather than left to the
// library's defaults, so that a text digest does not change under us.
bool pin_properties(ZydisFormatter& f) {
  const char* const hex_prefix = "0x";
  const char* const no_affix = nullptr;
  return set_property(f, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_FORCE_SEGMENT, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_FORCE_SCALE_ONE, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_FORCE_RELATIVE_BRANCHES, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_FORCE_RELATIVE_RIPREL, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_PRINT_BRANCH_SIZE, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DETAILED_PREFIXES, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_ADDR_BASE, ZYDIS_NUMERIC_BASE_HEX) &&
         set_property(f, ZYDIS_FORMATTER_PROP_ADDR_SIGNEDNESS, ZYDIS_SIGNEDNESS_SIGNED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE, ZYDIS_PADDING_DISABLED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE, ZYDIS_PADDING_DISABLED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DISP_BASE, ZYDIS_NUMERIC_BASE_HEX) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DISP_SIGNEDNESS, ZYDIS_SIGNEDNESS_SIGNED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DISP_PADDING, ZYDIS_PADDING_DISABLED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_IMM_BASE, ZYDIS_NUMERIC_BASE_HEX) &&
         set_property(f, ZYDIS_FORMATTER_PROP_IMM_SIGNEDNESS, ZYDIS_SIGNEDNESS_AUTO) &&
         set_property(f, ZYDIS_FORMATTER_PROP_IMM_PADDING, ZYDIS_PADDING_DISABLED) &&
         set_property(f, ZYDIS_FORMATTER_PROP_UPPERCASE_PREFIXES, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_UPPERCASE_MNEMONIC, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_UPPERCASE_REGISTERS, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_UPPERCASE_TYPECASTS, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_UPPERCASE_DECORATORS, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DEC_PREFIX, no_affix) &&
         set_property(f, ZYDIS_FORMATTER_PROP_DEC_SUFFIX, no_affix) &&
         set_property(f, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE) &&
         set_property(f, ZYDIS_FORMATTER_PROP_HEX_PREFIX, hex_prefix) &&
         set_property(f, ZYDIS_FORMATTER_PROP_HEX_SUFFIX, no_affix);
}

// Zydis calls the hooks: what their bodies throw waits in the call's
// context until Zydis has returned, and Zydis sees a failure.
template <ZyanStatus (*Body)(const ZydisFormatter*, ZydisFormatterBuffer*, ZydisFormatterContext*)>
ZyanStatus guarded(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                   ZydisFormatterContext* context) noexcept {
  return context_of(context).guard.run(ZyanStatus{ZYAN_STATUS_FAILED},
                                       [&] { return Body(formatter, buffer, context); });
}

bool hook(ZydisFormatter& formatter, ZydisFormatterFunction type, ZydisFormatterFunc replacement,
          ZydisFormatterFunc& original) {
  const void* callback = reinterpret_cast<const void*>(replacement);
  if (!ZYAN_SUCCESS(ZydisFormatterSetHook(&formatter, type, &callback))) return false;
  original = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(callback));
  return original != nullptr;
}

}  // namespace

bool text_formatter::set_up() {
  return ZYAN_SUCCESS(ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL)) && pin_properties(formatter) &&
         hook(formatter, ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_MEM, guarded<format_memory>, original_memory) &&
         hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, guarded<print_address>, original_address) &&
         hook(formatter, ZYDIS_FORMATTER_FUNC_PRINT_IMM, guarded<print_immediate>, original_immediate);
}

instruction_text text_formatter::format(const decoded_instruction& decoded, const address_names& names,
                                        bool with_line) const {
  instruction_text text;
  const char* mnemonic = decoded.mnemonic_text();
  text.mnemonic = mnemonic != nullptr ? mnemonic : "";

  format_context state{.self = this, .names = &names, .references = {}, .reference_count = 0,
                       .string_comment = std::nullopt,
                       .waiting_mnemonic = decoded.waits ? mnemonic : nullptr, .guard = {}};
  std::array<char, TOKEN_BUFFER_SIZE> buffer;
  const ZydisFormatterToken* token = nullptr;
  if (!ZYAN_SUCCESS(ZydisFormatterTokenizeInstruction(&formatter, &decoded.instruction, decoded.operands,
                                                      decoded.instruction.operand_count_visible, buffer.data(),
                                                      buffer.size(), decoded.address, &token, &state))) {
    state.guard.rethrow_caught();
    if (with_line) append_tagged(text.line, text.mnemonic, text_color::mnemonic);
    return text;
  }
  // The line grows token by token in room kept from the last call, and is
  // then copied out once at its final length.
  thread_local std::string line_room;
  line_room.clear();
  text_assembly assembly{.state = state, .line = line_room, .operands = {}};
  assembly.operands.reserve(decoded.instruction.operand_count_visible);
  do {
    ZydisTokenType type = ZYDIS_TOKEN_INVALID;
    ZyanConstCharPointer value = nullptr;
    if (!ZYAN_SUCCESS(ZydisFormatterTokenGetValue(token, &type, &value)) || value == nullptr) break;
    assembly.take(type, value);
  } while (ZYAN_SUCCESS(ZydisFormatterTokenNext(&token)));
  if (with_line) {
    assembly.end_line();
    text.line = line_room;
  }
  text.operands = std::move(assembly.operands);
  return text;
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
