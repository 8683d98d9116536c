#include "loader/start_up_main.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "loader/mingw_start_up.h"

namespace kernel::binary {
namespace {

// _start is a dozen instructions; the walk gives up well beyond that.
constexpr int MAX_START_UP_INSTRUCTIONS = 48;
// Loses to every name the file gives the same address.
constexpr int START_UP_MAIN_PREFERENCE = 100;

// The start-up code run in the abstract: the values of the registers it
// sets to constants or addresses, and what it pushes.
class start_up_walk {
 public:
  start_up_walk(const address_space& space, const instruction_decoder& decoder) : space_(space), decoder_(decoder) {}

  std::optional<addr_t> run(addr_t entry) {
    decoded_instruction d;
    addr_t ea = entry;
    for (int steps = 0; steps < MAX_START_UP_INSTRUCTIONS; ++steps) {
      if (!space_.is_code(ea) || !decoder_.decode(space_, ea, NO_ADDR, d)) return std::nullopt;
      const addr_t after = ea + d.length();
      if (d.is_call()) {
        const std::optional<addr_t> target = d.direct_target();
        if (target == after) {
          stack_.emplace_back(after);  // call next; pop reg: the register gets its own address
        } else if (const auto reg = target ? program_counter_thunk(*target) : std::nullopt) {
          known_[*reg] = after;
        } else {
          return handed_over(after);
        }
      } else if (d.ends_flow()) {
        return std::nullopt;
      } else {
        step(d);
      }
      ea = after;
    }
    return std::nullopt;
  }

 private:
  const address_space& space_;
  const instruction_decoder& decoder_;
  std::map<ZydisRegister, std::uint64_t> known_;     // by the largest register enclosing it
  std::vector<std::optional<std::uint64_t>> stack_;  // the last pushed at the back

  [[nodiscard]] bool long_mode() const { return space_.mode == machine_mode::x86_64; }

  [[nodiscard]] ZydisRegister whole(ZydisRegister reg) const {
    return ZydisRegisterGetLargestEnclosing(long_mode() ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                                            reg);
  }

  [[nodiscard]] std::uint64_t cut(std::uint64_t value, unsigned bits) const {
    return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
  }

  // The call that hands main over: its first argument, when a hlt follows.
  [[nodiscard]] std::optional<addr_t> handed_over(addr_t after) const {
    decoded_instruction next;
    if (!decoder_.decode_flow(space_, after, NO_ADDR, next) || next.instruction.mnemonic != ZYDIS_MNEMONIC_HLT) {
      return std::nullopt;
    }
    std::optional<std::uint64_t> argument;
    if (long_mode()) {
      const auto rdi = known_.find(ZYDIS_REGISTER_RDI);
      if (rdi != known_.end()) argument = rdi->second;
    } else if (!stack_.empty()) {
      argument = stack_.back();
    }
    if (!argument || *argument >= NO_ADDR || !space_.is_code(static_cast<addr_t>(*argument))) return std::nullopt;
    return static_cast<addr_t>(*argument);
  }

  // "mov reg, [esp]; ret": the register a call there sets to the return
  // address.
  [[nodiscard]] std::optional<ZydisRegister> program_counter_thunk(addr_t at) const {
    decoded_instruction load;
    if (!decoder_.decode(space_, at, NO_ADDR, load) || load.instruction.mnemonic != ZYDIS_MNEMONIC_MOV) {
      return std::nullopt;
    }
    const ZydisDecodedOperand& target = load.operands[0];
    const ZydisDecodedOperand& source = load.operands[1];
    const bool from_top = source.type == ZYDIS_OPERAND_TYPE_MEMORY && whole(source.mem.base) == whole(ZYDIS_REGISTER_ESP) &&
                          source.mem.index == ZYDIS_REGISTER_NONE && source.mem.disp.value == 0;
    if (target.type != ZYDIS_OPERAND_TYPE_REGISTER || !from_top || !decoder_.is_return_at(space_, at + load.length())) {
      return std::nullopt;
    }
    return whole(target.reg.value);
  }

  [[nodiscard]] std::optional<std::uint64_t> register_value(ZydisRegister reg) const {
    const auto found = known_.find(whole(reg));
    return found == known_.end() ? std::nullopt : std::optional(found->second);
  }

  // The address a memory operand refers to: rip-relative, absolute, or a
  // known register plus a displacement.
  [[nodiscard]] std::optional<std::uint64_t> address_of(const decoded_instruction& d,
                                                        const ZydisDecodedOperand& operand) const {
    const auto& memory = operand.mem;
    if (memory.index != ZYDIS_REGISTER_NONE) return std::nullopt;
    const unsigned width = d.instruction.address_width;
    if (memory.base == ZYDIS_REGISTER_RIP || memory.base == ZYDIS_REGISTER_EIP) {
      ZyanU64 ea = 0;
      if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&d.instruction, &operand, d.address, &ea))) return std::nullopt;
      return ea;
    }
    const auto displacement = static_cast<std::uint64_t>(memory.disp.value);
    if (memory.base == ZYDIS_REGISTER_NONE) return space_.moved(cut(displacement, width));
    const auto base = register_value(memory.base);
    if (!base) return std::nullopt;
    return cut(*base + displacement, width);
  }

  // An operand's value: a known register, an immediate (an address of the
  // file's image moves with it), or the pointer a memory operand reads.
  [[nodiscard]] std::optional<std::uint64_t> value_of(const decoded_instruction& d,
                                                      const ZydisDecodedOperand& operand) const {
    switch (operand.type) {
      case ZYDIS_OPERAND_TYPE_REGISTER: return register_value(operand.reg.value);
      case ZYDIS_OPERAND_TYPE_IMMEDIATE: return space_.moved(cut(operand.imm.value.u, operand.size));
      case ZYDIS_OPERAND_TYPE_MEMORY: {
        const auto address = address_of(d, operand);
        if (!address || *address >= NO_ADDR || operand.size / 8 != space_.pointer_size()) return std::nullopt;
        const auto pointer = space_.read_value(static_cast<addr_t>(*address), space_.pointer_size());
        if (!pointer) return std::nullopt;
        return space_.moved(*pointer);
      }
      default: return std::nullopt;
    }
  }

  void set(const ZydisDecodedOperand& target, std::optional<std::uint64_t> value) {
    const ZydisRegister reg = whole(target.reg.value);
    if (value) {
      known_[reg] = cut(*value, target.size);  // a 32-bit write clears the upper half
    } else {
      known_.erase(reg);
    }
  }

  void step(const decoded_instruction& d) {
    const ZydisDecodedOperand& first = d.operands[0];
    const ZydisDecodedOperand& second = d.operands[1];
    const bool to_register = d.instruction.operand_count_visible >= 1 && first.type == ZYDIS_OPERAND_TYPE_REGISTER;
    switch (d.instruction.mnemonic) {
      case ZYDIS_MNEMONIC_PUSH: stack_.push_back(value_of(d, first)); return;
      case ZYDIS_MNEMONIC_POP: {
        std::optional<std::uint64_t> value;
        if (!stack_.empty()) {
          value = stack_.back();
          stack_.pop_back();
        }
        if (to_register) set(first, value);
        return;
      }
      case ZYDIS_MNEMONIC_MOV:
        if (to_register) return set(first, value_of(d, second));
        break;
      case ZYDIS_MNEMONIC_LEA:
        if (to_register) return set(first, address_of(d, second));
        break;
      case ZYDIS_MNEMONIC_ADD:
        if (to_register && second.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
          const auto base = register_value(first.reg.value);
          return set(first, base ? std::optional(*base + second.imm.value.u) : std::nullopt);
        }
        break;
      default: break;
    }
    // Whatever else the instruction writes is no longer known.
    for (std::uint8_t i = 0; i < d.instruction.operand_count_visible; ++i) {
      const ZydisDecodedOperand& operand = d.operands[i];
      if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER && (operand.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) != 0) {
        known_.erase(whole(operand.reg.value));
      }
    }
  }
};

// Whether a symbol of the file is `name`, as C or as 32-bit Windows
// compilers decorate it ("_main", "_WinMain@16").
bool names_itself(const mapped_image& image, std::string_view name) {
  return std::any_of(image.symbols.begin(), image.symbols.end(), [name](const named_address& symbol) {
    const std::string_view undecorated = symbol.name.starts_with('_') ? symbol.name.substr(1) : symbol.name;
    return symbol.name == name ||
           (undecorated.starts_with(name) && (undecorated.size() == name.size() || undecorated[name.size()] == '@'));
  });
}

void add_function_name(mapped_image& image, addr_t address, std::string_view name) {
  image.symbols.push_back({.address = address,
                           .name = name,
                           .size = 0,
                           .kind = symbol_kind::function,
                           .preference = START_UP_MAIN_PREFERENCE});
}

// Whether the program takes its command line in UTF-16: it imports the C
// library's wide forms of it.
bool takes_wide_arguments(const mapped_image& image) {
  constexpr std::array<std::string_view, 5> WIDE = {"__wgetmainargs", "__p__wcmdln", "_wcmdln", "__p___wargv",
                                                    "_configure_wide_argv"};
  return std::any_of(image.symbols.begin(), image.symbols.end(), [&WIDE](const named_address& symbol) {
    return symbol.import_slot && std::find(WIDE.begin(), WIDE.end(), symbol.name) != WIDE.end();
  });
}

void add_mingw_mains(mapped_image& image, const instruction_decoder& decoder) {
  const std::optional<mingw_mains> mains = mains_of_mingw_start_up(image.space, decoder, *image.entry);
  if (!mains) return;
  const bool wide = takes_wide_arguments(image);
  const std::string_view main = wide ? "wmain" : "main";
  if (!names_itself(image, main)) add_function_name(image, mains->main, main);
  const std::string_view win_main = wide ? "wWinMain" : "WinMain";
  if (mains->win_main && !names_itself(image, win_main)) add_function_name(image, *mains->win_main, win_main);
}

}  // namespace

std::optional<addr_t> main_of_start_up(const address_space& space, const instruction_decoder& decoder, addr_t entry) {
  return start_up_walk(space, decoder).run(entry);
}

void add_start_up_main(mapped_image& image, const instruction_decoder& decoder) {
  if (!image.entry) return;
  if (image.portable_executable) return add_mingw_mains(image, decoder);
  if (names_itself(image, "main")) return;
  const std::optional<addr_t> main = main_of_start_up(image.space, decoder, *image.entry);
  if (main) add_function_name(image, *main, "main");
}

}  // namespace kernel::binary
