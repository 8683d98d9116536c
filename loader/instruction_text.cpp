#include "loader/instruction_text.h"

#include <array>
#include <string_view>

#include "loader/format_context.h"
#include "loader/operand_names.h"
#include "loader/text_assembly.h"
#include "loader/text_colors.h"

namespace kernel::binary {
namespace {

constexpr std::size_t TOKEN_BUFFER_SIZE = 8192;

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

void text_formatter::format_into(const decoded_instruction& decoded, const address_names& names, bool with_line,
                                 instruction_text_room& room) const {
  const char* mnemonic = decoded.mnemonic_text();
  room.mnemonic = mnemonic != nullptr ? std::string_view(mnemonic) : std::string_view();
  room.operands.clear();
  room.line.clear();

  format_context state{.self = this, .names = &names, .references = {}, .reference_count = 0,
                       .wants_line = with_line, .string_comment = std::nullopt,
                       .waiting_mnemonic = decoded.waits ? mnemonic : nullptr, .guard = {}};
  std::array<char, TOKEN_BUFFER_SIZE> buffer;
  const ZydisFormatterToken* token = nullptr;
  if (!ZYAN_SUCCESS(ZydisFormatterTokenizeInstruction(&formatter, &decoded.instruction, decoded.operands,
                                                      decoded.instruction.operand_count_visible, buffer.data(),
                                                      buffer.size(), decoded.address, &token, &state))) {
    state.guard.rethrow_caught();
    if (with_line) append_tagged(room.line, room.mnemonic, text_color::mnemonic);
    return;
  }
  // The texts grow token by token in room kept from the last call.
  text_assembly assembly{.state = state, .line = with_line ? &room.line : nullptr, .operands = room.operands};
  do {
    ZydisTokenType type = ZYDIS_TOKEN_INVALID;
    ZyanConstCharPointer value = nullptr;
    if (!ZYAN_SUCCESS(ZydisFormatterTokenGetValue(token, &type, &value)) || value == nullptr) break;
    assembly.take(type, value);
  } while (ZYAN_SUCCESS(ZydisFormatterTokenNext(&token)));
  assembly.end_line();
}

instruction_text text_formatter::format(const decoded_instruction& decoded, const address_names& names,
                                        bool with_line) const {
  instruction_text_room room;
  format_into(decoded, names, with_line, room);
  instruction_text text{.mnemonic = std::string(room.mnemonic), .operands = {}, .line = std::move(room.line)};
  text.operands.reserve(room.operands.size());
  for (std::size_t i = 0; i < room.operands.size(); ++i) text.operands.emplace_back(room.operands[i]);
  return text;
}

}  // namespace kernel::binary
