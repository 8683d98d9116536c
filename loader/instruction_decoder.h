// x86 instructions decoded with Zydis, and what the database needs to know
// about each: its branch target, whether it calls, ends the flow of control
// or merely pads.
#pragma once

#include <optional>

#include <Zydis/Zydis.h>

#include "loader/address_space.h"

namespace kernel::binary {

struct decoded_instruction {
  ZydisDecodedInstruction instruction;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  addr_t address = 0;
  // A control instruction that waits for the FPU first: an fwait and the
  // no-wait form after it ("9b df e0"), read as one instruction ("fstsw
  // ax") whose length counts the fwait.
  bool waits = false;

  [[nodiscard]] std::uint32_t length() const noexcept { return instruction.length; }
  // The mnemonic as shown: the waiting form's own ("fstsw" for a waiting
  // "fnstsw").
  [[nodiscard]] const char* mnemonic_text() const noexcept;
  [[nodiscard]] bool is_call() const noexcept;
  [[nodiscard]] bool is_return() const noexcept;
  // After a return, an unconditional jump, a hlt or a ud2 (the trap that
  // compilers put where control cannot reach) nothing runs on.
  [[nodiscard]] bool ends_flow() const noexcept;
  // nop in all its forms, int3, and the do-nothing moves and leas that
  // compilers emit to align code.
  [[nodiscard]] bool is_padding() const noexcept;
  // The target of a direct jump, conditional jump, loop or call, when it is
  // a 32-bit address.
  [[nodiscard]] std::optional<addr_t> direct_target() const noexcept;
};

struct instruction_decoder {
  ZydisDecoder decoder;
  machine_mode mode = machine_mode::x86_32;

  // A decoder for x86 code; none for other machines.
  static std::optional<instruction_decoder> for_mode(machine_mode mode);

  // Decodes the instruction at ea from the bytes of its section, reading no
  // further than limit (exclusive); false where the bytes do not decode.
  [[nodiscard]] bool decode(const address_space& space, addr_t ea, addr_t limit,
                            decoded_instruction& out) const noexcept;
  // The same, with operands only for branches: enough for is_call,
  // ends_flow and direct_target, at half the cost.
  [[nodiscard]] bool decode_flow(const address_space& space, addr_t ea, addr_t limit,
                                 decoded_instruction& out) const noexcept;
  // Whether a return starts at ea (its operands left undecoded).
  [[nodiscard]] bool is_return_at(const address_space& space, addr_t ea) const noexcept;

 private:
  // Reads the bytes at ea (up to limit) and decodes the instruction without
  // its operands, which the context then lets the callers decode; an fwait
  // before a control instruction that has a waiting form is read with it.
  [[nodiscard]] bool decode_instruction(const address_space& space, addr_t ea, addr_t limit,
                                        ZydisDecoderContext& context,
                                        decoded_instruction& out) const noexcept;
  [[nodiscard]] bool decode_one(const address_space& space, addr_t ea, addr_t limit, ZydisDecoderContext& context,
                                ZydisDecodedInstruction& out) const noexcept;
};

}  // namespace kernel::binary
