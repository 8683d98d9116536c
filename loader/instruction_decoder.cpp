/*
 * Decodes x86 instructions one at a time from an address space with Zydis and answers what the
 * rest of the loader asks of them: whether one ends the flow, is padding, or where it branches.
 * decode and decode_flow share decode_instruction, which joins an fwait to the x87 control
 * instruction after it and gets its bytes through decode_one; the two differ in the operands they
 * then fill in. Tests by mnemonic or category work after either, direct_target needs a branch's
 * first operand, which both give, and is_padding needs decode.
 */
#include "loader/instruction_decoder.h"

#include <algorithm>
#include <array>

namespace kernel::binary {
namespace {

bool same_register(ZydisRegister a, ZydisRegister b) { return a != ZYDIS_REGISTER_NONE && a == b; }

// The narrowest destination a move or lea can leave unchanged: in 64-bit
// code writing a 32-bit register clears its upper half ("mov ecx, ecx"
// zero-extends), so only the full 64-bit register stays as it was.
ZyanU16 unchanged_width(const decoded_instruction& d) {
  return d.instruction.machine_mode == ZYDIS_MACHINE_MODE_LONG_64 ? 64 : 32;
}

// lea r, [r+0] or lea r, [r*1+0]: the destination unchanged.
bool is_idle_lea(const decoded_instruction& d) {
  const ZydisDecodedOperand& target = d.operands[0];
  const ZydisDecodedOperand& source = d.operands[1];
  if (target.type != ZYDIS_OPERAND_TYPE_REGISTER || source.type != ZYDIS_OPERAND_TYPE_MEMORY) return false;
  const auto& memory = source.mem;
  // The address width must match too: in 64-bit code "lea rcx, [ecx]" has a 64-bit target but a
  // 32-bit address, so it clears the upper half. "lea ecx, [ecx]" passes that test, 32 against 32,
  // and fails the next, 32 < 64.
  if (memory.disp.value != 0 || target.size != d.instruction.address_width || target.size < unchanged_width(d)) {
    return false;
  }
  const bool by_base = same_register(memory.base, target.reg.value) && memory.index == ZYDIS_REGISTER_NONE;
  const bool by_index = memory.base == ZYDIS_REGISTER_NONE && same_register(memory.index, target.reg.value) &&
                        memory.scale == 1;
  return by_base || by_index;
}

// mov r, r of a full register.
bool is_idle_mov(const decoded_instruction& d) {
  const ZydisDecodedOperand& target = d.operands[0];
  const ZydisDecodedOperand& source = d.operands[1];
  return target.type == ZYDIS_OPERAND_TYPE_REGISTER && source.type == ZYDIS_OPERAND_TYPE_REGISTER &&
         same_register(target.reg.value, source.reg.value) && target.size >= unchanged_width(d);
}

// The waiting forms of the x87 control instructions that have a no-wait
// form; null for every other mnemonic.
const char* waiting_form(ZydisMnemonic no_wait) {
  // This list also decides which instructions decode_instruction joins to an fwait, so a new case
  // changes decoded lengths as well as texts.
  switch (no_wait) {
    case ZYDIS_MNEMONIC_FNSTSW: return "fstsw";
    case ZYDIS_MNEMONIC_FNSTCW: return "fstcw";
    case ZYDIS_MNEMONIC_FNSTENV: return "fstenv";
    case ZYDIS_MNEMONIC_FNSAVE: return "fsave";
    case ZYDIS_MNEMONIC_FNCLEX: return "fclex";
    case ZYDIS_MNEMONIC_FNINIT: return "finit";
    default: return nullptr;
  }
}

}  // namespace

const char* decoded_instruction::mnemonic_text() const noexcept {
  const char* waiting = waits ? waiting_form(instruction.mnemonic) : nullptr;
  return waiting != nullptr ? waiting : ZydisMnemonicGetString(instruction.mnemonic);
}

bool decoded_instruction::is_call() const noexcept { return instruction.meta.category == ZYDIS_CATEGORY_CALL; }

bool decoded_instruction::is_return() const noexcept { return instruction.meta.category == ZYDIS_CATEGORY_RET; }

// Calls and conditional jumps can go on to the next instruction and so do not count; hlt and ud2
// are no branches by category and are told by mnemonic.
bool decoded_instruction::ends_flow() const noexcept {
  return is_return() || instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR ||
         instruction.mnemonic == ZYDIS_MNEMONIC_HLT || instruction.mnemonic == ZYDIS_MNEMONIC_UD2;
}

// The lea and mov cases read operands 0 and 1, which decode_flow leaves unset for them.
bool decoded_instruction::is_padding() const noexcept {
  switch (instruction.mnemonic) {
    case ZYDIS_MNEMONIC_NOP:
    case ZYDIS_MNEMONIC_INT3: return true;
    case ZYDIS_MNEMONIC_LEA: return is_idle_lea(*this);
    case ZYDIS_MNEMONIC_MOV: return is_idle_mov(*this);
    default: return false;
  }
}

std::optional<addr_t> decoded_instruction::direct_target() const noexcept {
  const ZyanU8 category = instruction.meta.category;
  const bool branch = category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR ||
                      category == ZYDIS_CATEGORY_CALL;
  if (!branch || instruction.operand_count_visible == 0) return std::nullopt;
  const ZydisDecodedOperand& operand = operands[0];
  // Jumps and calls through a register or memory have no target that the instruction alone tells.
  if (operand.type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !operand.imm.is_relative) return std::nullopt;
  ZyanU64 target = 0;
  // The target counts from the instruction's end: a 5-byte call at 0x1000 with displacement 0x10
  // leads to 0x1015. Results from NO_ADDR up are turned down before the conversion to addr_t, so
  // no target can be mistaken for "no address".
  if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&instruction, &operand, address, &target)) || target >= NO_ADDR) {
    return std::nullopt;
  }
  return static_cast<addr_t>(target);
}

std::optional<instruction_decoder> instruction_decoder::for_mode(machine_mode mode) {
  instruction_decoder made{.decoder = {}, .mode = mode};
  // Starts as failed, so that a mode other than the two below gives no decoder.
  ZyanStatus status = ZYAN_STATUS_FAILED;
  if (mode == machine_mode::x86_32) {
    status = ZydisDecoderInit(&made.decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  } else if (mode == machine_mode::x86_64) {
    status = ZydisDecoderInit(&made.decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  }
  if (!ZYAN_SUCCESS(status)) return std::nullopt;
  return made;
}

// On success the context belongs to the instruction in `out`, as decoding its operands requires.
// `out` is written to even when this fails.
bool instruction_decoder::decode_instruction(const address_space& space, addr_t ea, addr_t limit,
                                             ZydisDecoderContext& context,
                                             decoded_instruction& out) const noexcept {
  out.address = ea;
  out.waits = false;
  if (!decode_one(space, ea, limit, context, out.instruction)) return false;
  // A lone fwait byte (no prefix of its own) and the control instruction
  // after it: that instruction's decoding, one byte longer.
  if (out.instruction.mnemonic != ZYDIS_MNEMONIC_FWAIT || out.instruction.length != 1) return true;
  // The second instruction is decoded into variables of its own, so that the fwait stands as
  // decoded if nothing fit to join follows, or if the limit comes right after it. One already of
  // the longest length is not joined, as the extra byte would exceed it.
  ZydisDecoderContext next_context;
  ZydisDecodedInstruction next;
  if (!decode_one(space, ea + 1, limit, next_context, next) || waiting_form(next.mnemonic) == nullptr ||
      next.length >= ZYDIS_MAX_INSTRUCTION_LENGTH) {
    return true;
  }
  out.instruction = next;
  // The address stays that of the fwait, so address plus length is still the true end: 9B DB E3 is
  // fninit, 2 bytes long, made 3 and shown as "finit".
  ++out.instruction.length;
  context = next_context;
  out.waits = true;
  return true;
}

bool instruction_decoder::decode_one(const address_space& space, addr_t ea, addr_t limit,
                                     ZydisDecoderContext& context, ZydisDecodedInstruction& out) const noexcept {
  // Comes before the subtraction below, which is unsigned and would wrap round to a huge count.
  if (limit <= ea) return false;
  std::array<std::uint8_t, ZYDIS_MAX_INSTRUCTION_LENGTH> bytes;
  // Bytes from the limit on are never offered, so an instruction that crosses it fails to decode.
  // The buffer is not initialised; only the bytes read are passed on.
  const std::size_t wanted = std::min<std::size_t>(bytes.size(), limit - ea);
  const std::size_t available = space.read(ea, std::span(bytes.data(), wanted));
  return available != 0 && ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes.data(), available, &out));
}

bool instruction_decoder::decode(const address_space& space, addr_t ea, addr_t limit,
                                 decoded_instruction& out) const noexcept {
  // The visible operands are all that the texts and the tests here read.
  ZydisDecoderContext context;
  return decode_instruction(space, ea, limit, context, out) &&
         ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &out.instruction, out.operands,
                                                 out.instruction.operand_count_visible));
}

bool instruction_decoder::decode_flow(const address_space& space, addr_t ea, addr_t limit,
                                      decoded_instruction& out) const noexcept {
  ZydisDecoderContext context;
  if (!decode_instruction(space, ea, limit, context, out)) return false;
  const ZyanU8 category = out.instruction.meta.category;
  const bool branch = category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR ||
                      category == ZYDIS_CATEGORY_CALL;
  // One operand is enough for a branch's target or the slot it jumps through; other instructions
  // skip operand decoding altogether, which makes this the cheaper way to walk code.
  return !branch || ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &out.instruction, out.operands,
                                                 std::min<ZyanU8>(out.instruction.operand_count_visible, 1)));
}

// Takes no limit, so the bytes may run past the end of whatever function holds ea. The category
// alone answers, without operands; an address with no bytes to read is no return.
bool instruction_decoder::is_return_at(const address_space& space, addr_t ea) const noexcept {
  std::array<std::uint8_t, ZYDIS_MAX_INSTRUCTION_LENGTH> bytes;
  const std::size_t available = space.read(ea, std::span(bytes.data(), bytes.size()));
  ZydisDecoderContext context;
  ZydisDecodedInstruction instruction;
  return available != 0 &&
         ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes.data(), available, &instruction)) &&
         instruction.meta.category == ZYDIS_CATEGORY_RET;
}

}  // namespace kernel::binary
