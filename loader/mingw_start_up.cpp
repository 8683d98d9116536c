#include "loader/mingw_start_up.h"

#include <array>

namespace kernel::binary {
namespace {

// The entry point is a few instructions; the start-up routine a few
// hundred, and it calls main before its first return.
constexpr int MAX_ENTRY_INSTRUCTIONS = 12;
constexpr int MAX_ROUTINE_INSTRUCTIONS = 1024;
// main's result is stored right after the call, once the scheduler has
// moved a load or two before the store.
constexpr int MAX_STORE_DISTANCE = 4;
constexpr int MAX_WRAPPER_INSTRUCTIONS = 32;
constexpr std::size_t WIN_MAIN_ARGUMENTS = 4;

bool decode_at(const address_space& space, const instruction_decoder& decoder, addr_t ea, decoded_instruction& d) {
  return space.is_code(ea) && decoder.decode(space, ea, NO_ADDR, d);
}

ZyanU8 category(const decoded_instruction& d) { return d.instruction.meta.category; }

// The routine the entry point calls or jumps to first.
std::optional<addr_t> routine_of_entry(const address_space& space, const instruction_decoder& decoder, addr_t entry) {
  decoded_instruction d;
  addr_t ea = entry;
  for (int steps = 0; steps < MAX_ENTRY_INSTRUCTIONS && decode_at(space, decoder, ea, d); ++steps) {
    const std::optional<addr_t> target = d.direct_target();
    if (target && (d.is_call() || category(d) == ZYDIS_CATEGORY_UNCOND_BR)) {
      return space.is_code(*target) ? target : std::nullopt;
    }
    if (d.ends_flow() || d.is_call() || category(d) == ZYDIS_CATEGORY_COND_BR) return std::nullopt;
    ea += d.length();
  }
  return std::nullopt;
}

// A jump through memory: an import thunk, whose import is no main.
bool jumps_through_memory(const address_space& space, const instruction_decoder& decoder, addr_t at) {
  decoded_instruction d;
  return decode_at(space, decoder, at, d) && category(d) == ZYDIS_CATEGORY_UNCOND_BR &&
         d.instruction.operand_count_visible > 0 && d.operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY;
}

// "mov [global], eax": the result kept at a fixed address.
bool keeps_result(const decoded_instruction& d) {
  if (d.instruction.mnemonic != ZYDIS_MNEMONIC_MOV || d.instruction.operand_count_visible < 2) return false;
  const ZydisDecodedOperand& target = d.operands[0];
  const ZydisDecodedOperand& source = d.operands[1];
  const ZydisRegister base = target.mem.base;
  return target.type == ZYDIS_OPERAND_TYPE_MEMORY && target.mem.index == ZYDIS_REGISTER_NONE &&
         (base == ZYDIS_REGISTER_NONE || base == ZYDIS_REGISTER_RIP || base == ZYDIS_REGISTER_EIP) &&
         source.type == ZYDIS_OPERAND_TYPE_REGISTER && source.reg.value == ZYDIS_REGISTER_EAX;
}

// Whether the result of the call that ends before `after` is kept in a
// global before anything else is called or branched to.
bool result_kept(const address_space& space, const instruction_decoder& decoder, addr_t after) {
  decoded_instruction d;
  addr_t ea = after;
  for (int steps = 0; steps < MAX_STORE_DISTANCE && decode_at(space, decoder, ea, d); ++steps) {
    if (keeps_result(d)) return true;
    if (d.is_call() || d.ends_flow() || category(d) == ZYDIS_CATEGORY_COND_BR) return false;
    ea += d.length();
  }
  return false;
}

// The first function the routine calls directly whose result it keeps,
// before its first return.
std::optional<addr_t> main_called_by(const address_space& space, const instruction_decoder& decoder, addr_t routine) {
  decoded_instruction d;
  addr_t ea = routine;
  for (int steps = 0; steps < MAX_ROUTINE_INSTRUCTIONS && decode_at(space, decoder, ea, d); ++steps) {
    if (d.is_return()) return std::nullopt;
    const addr_t after = ea + d.length();
    const std::optional<addr_t> target = d.direct_target();
    if (d.is_call() && target && *target != routine && space.is_code(*target) &&
        !jumps_through_memory(space, decoder, *target) && result_kept(space, decoder, after)) {
      return target;
    }
    ea = after;
  }
  return std::nullopt;
}

// The four arguments of a call as the code before it sets them: in rcx,
// rdx, r8 and r9 in 64-bit code, in the stack's first four slots in
// 32-bit code; WinMain's second, the previous instance, is always 0.
class win_main_arguments {
 public:
  explicit win_main_arguments(bool long_mode) : long_mode_(long_mode) {}

  void note(const decoded_instruction& d) {
    const std::optional<std::size_t> argument = written_argument(d);
    if (!argument) return;
    set_[*argument] = true;
    if (*argument == 1) previous_instance_zero_ = sets_zero(d);
  }

  [[nodiscard]] bool complete() const {
    for (const bool set : set_) {
      if (!set) return false;
    }
    return previous_instance_zero_;
  }

 private:
  bool long_mode_;
  std::array<bool, WIN_MAIN_ARGUMENTS> set_{};
  bool previous_instance_zero_ = false;

  [[nodiscard]] std::optional<std::size_t> written_argument(const decoded_instruction& d) const {
    if (d.instruction.operand_count_visible == 0) return std::nullopt;
    const ZydisDecodedOperand& target = d.operands[0];
    if (long_mode_) {
      if (target.type != ZYDIS_OPERAND_TYPE_REGISTER || (target.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) == 0) {
        return std::nullopt;
      }
      switch (ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, target.reg.value)) {
        case ZYDIS_REGISTER_RCX: return 0;
        case ZYDIS_REGISTER_RDX: return 1;
        case ZYDIS_REGISTER_R8: return 2;
        case ZYDIS_REGISTER_R9: return 3;
        default: return std::nullopt;
      }
    }
    const bool stack_slot = d.instruction.mnemonic == ZYDIS_MNEMONIC_MOV && target.type == ZYDIS_OPERAND_TYPE_MEMORY &&
                            target.mem.base == ZYDIS_REGISTER_ESP && target.mem.index == ZYDIS_REGISTER_NONE;
    const auto offset = static_cast<std::uint64_t>(target.mem.disp.value);
    if (!stack_slot || offset % 4 != 0 || offset / 4 >= WIN_MAIN_ARGUMENTS) return std::nullopt;
    return static_cast<std::size_t>(offset / 4);
  }

  [[nodiscard]] static bool sets_zero(const decoded_instruction& d) {
    const ZydisDecodedOperand& target = d.operands[0];
    const ZydisDecodedOperand& source = d.operands[1];
    if (d.instruction.mnemonic == ZYDIS_MNEMONIC_XOR) {
      return source.type == ZYDIS_OPERAND_TYPE_REGISTER && target.type == ZYDIS_OPERAND_TYPE_REGISTER &&
             source.reg.value == target.reg.value;
    }
    return d.instruction.mnemonic == ZYDIS_MNEMONIC_MOV && source.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
           source.imm.value.u == 0;
  }
};

// The WinMain that main calls (or jumps to) last, with WinMain's four
// arguments, in straight-line code; none where main is no such wrapper.
std::optional<addr_t> win_main_called_by(const address_space& space, const instruction_decoder& decoder, addr_t main) {
  decoded_instruction d;
  win_main_arguments arguments(space.mode == machine_mode::x86_64);
  std::optional<addr_t> called;
  addr_t ea = main;
  for (int steps = 0; steps < MAX_WRAPPER_INSTRUCTIONS && decode_at(space, decoder, ea, d); ++steps) {
    const std::optional<addr_t> target = d.direct_target();
    if (category(d) == ZYDIS_CATEGORY_COND_BR || d.is_return()) return d.is_return() ? called : std::nullopt;
    if (d.is_call() || category(d) == ZYDIS_CATEGORY_UNCOND_BR) {
      const bool win_main = target && space.is_code(*target) && arguments.complete();
      if (category(d) == ZYDIS_CATEGORY_UNCOND_BR) return win_main ? target : std::nullopt;  // a tail call
      called = win_main ? target : std::nullopt;
      arguments = win_main_arguments(space.mode == machine_mode::x86_64);
    } else {
      arguments.note(d);
    }
    ea += d.length();
  }
  return std::nullopt;
}

}  // namespace

std::optional<mingw_mains> mains_of_mingw_start_up(const address_space& space, const instruction_decoder& decoder,
                                                   addr_t entry) {
  const std::optional<addr_t> routine = routine_of_entry(space, decoder, entry);
  if (!routine) return std::nullopt;
  const std::optional<addr_t> main = main_called_by(space, decoder, *routine);
  if (!main) return std::nullopt;
  return mingw_mains{.main = *main, .win_main = win_main_called_by(space, decoder, *main)};
}

}  // namespace kernel::binary
