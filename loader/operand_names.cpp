#include "loader/operand_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <Zycore/String.h>

#include "loader/format_context.h"
#include "loader/instruction_text.h"
#include "common/hex_text.h"

namespace kernel::binary {
namespace {

ZyanStatus append_token(ZydisFormatterBuffer* buffer, ZydisTokenType type, std::string_view text) {
  ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, type));
  ZyanString* string = nullptr;
  ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
  ZyanStringView view;
  ZYAN_CHECK(ZyanStringViewInsideBufferEx(&view, text.data(), text.size()));
  return ZyanStringAppend(string, &view);
}

ZyanStatus append_name(ZydisFormatterBuffer* buffer, format_context& state, std::string_view name, addr_t ea,
                       bool code) {
  if (state.reference_count < state.references.size()) {
    state.references[state.reference_count++] = {.address = ea, .code = code};
  }
  return append_token(buffer, ZYDIS_TOKEN_SYMBOL, name);
}

// The name of ea: its symbol's as it is (code_name and data_name would
// copy it), else the one `made` makes up.
template <class Made>
ZyanStatus append_name_or_made(ZydisFormatterBuffer* buffer, format_context& state, addr_t ea, bool code,
                               Made made) {
  if (const auto symbol = state.names->symbol_at(ea)) return append_name(buffer, state, *symbol, ea, code);
  return append_name(buffer, state, made(), ea, code);
}

// The string comment is for the line alone.
void note_string(format_context& state, addr_t ea) {
  if (state.wants_line && !state.string_comment) state.string_comment = state.names->c_string_at(ea);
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
  ZYAN_CHECK(append_name_or_made(buffer, state, at, code, [&] {
    return code ? state.names->code_name(at, false) : state.names->data_name(at, access_size);
  }));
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

// Where an image does not list its addresses, a push or mov of a value in
// one of its sections passes an address; elsewhere a value is a number.
bool passes_address(const ZydisDecodedInstruction& instruction) {
  return instruction.mnemonic == ZYDIS_MNEMONIC_PUSH || instruction.mnemonic == ZYDIS_MNEMONIC_MOV;
}


}  // namespace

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

ZyanStatus print_address(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context) {
  format_context& state = context_of(context);
  const ZydisDecodedOperand& operand = *context->operand;
  ZyanU64 ea = 0;
  if (operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
      ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(context->instruction, &operand, context->runtime_address, &ea)) &&
      mapped(state, ea)) {
    const auto at = static_cast<addr_t>(ea);
    return append_name_or_made(buffer, state, at, true, [&] { return state.names->code_name(at, true); });
  }
  return state.self->original_address(formatter, buffer, context);
}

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

}  // namespace kernel::binary
