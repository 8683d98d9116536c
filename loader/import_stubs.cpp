#include "loader/import_stubs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

constexpr std::array<std::string_view, 3> PLT_SECTIONS = {".plt", ".plt.sec", ".plt.got"};
// Padding between two thunks in a row, at most: to the next 16 bytes.
constexpr addr_t MAX_THUNK_GAP = 16;
// The longest jump through memory a thunk is made of: an optional REX
// prefix, the opcode, ModRM and a 32-bit displacement.
constexpr addr_t MAX_THUNK_LENGTH = 7;

bool is_endbr(const decoded_instruction& d) {
  return d.instruction.mnemonic == ZYDIS_MNEMONIC_ENDBR32 || d.instruction.mnemonic == ZYDIS_MNEMONIC_ENDBR64;
}

// The address 32-bit position-independent stubs reach their slots from:
// the GOT's part for the PLT, where the linker points ebx.
std::optional<addr_t> got_base(const address_space& space) {
  if (space.mode != machine_mode::x86_32) return std::nullopt;
  for (const std::string_view name : {".got.plt", ".got"}) {
    const auto found = std::find_if(space.sections.begin(), space.sections.end(),
                                    [name](const section_map& s) { return s.name == name; });
    if (found != space.sections.end()) return found->start;
  }
  return std::nullopt;
}

struct found_stub {
  addr_t start = 0;
  const import_slots::slot_name* slot = nullptr;
};

// The stubs of one PLT section: each jump through an import's slot, from
// the endbr right before it where there is one.
std::vector<found_stub> stubs_in(const section_map& section, const address_space& space, const import_slots& slots,
                                 const instruction_decoder& decoder, std::optional<addr_t> got) {
  std::vector<found_stub> stubs;
  std::optional<addr_t> endbr;  // where the endbr that ends at ea starts
  decoded_instruction decoded;
  for (addr_t ea = section.start; ea < section.file_end();) {
    if (!decoder.decode_flow(space, ea, section.file_end(), decoded)) {
      endbr.reset();
      ++ea;
      continue;
    }
    if (const import_slots::slot_name* slot = slots.jumped_through(decoded, space, got)) {
      stubs.push_back({.start = endbr.value_or(ea), .slot = slot});
    }
    endbr = is_endbr(decoded) ? std::optional<addr_t>(ea) : std::nullopt;
    ea += decoded.length();
  }
  return stubs;
}

named_address stub_symbol(addr_t start, addr_t end, std::string_view name) {
  return {.address = start,
          .name = name,
          .size = end - start,
          .kind = symbol_kind::function,
          .preference = IMPORT_STUB_PREFERENCE,
          .import_slot = false,
          .exported = false};
}

// The thunk at ea, if the instruction there is one: its end and import.
struct thunk_at {
  addr_t end = 0;
  std::string_view name;
};

bool is_prefix(std::uint8_t byte, machine_mode mode) {
  switch (byte) {
    case 0xF0: case 0xF2: case 0xF3:                        // lock, repne, rep
    case 0x2E: case 0x36: case 0x3E: case 0x26: case 0x64: case 0x65:  // segments
    case 0x66: case 0x67:                                    // operand and address size
      return true;
    default: return mode == machine_mode::x86_64 && (byte & 0xF0) == 0x40;  // REX
  }
}

// Whether an instruction at ea could be a jump through memory: after its
// prefixes, opcode FF with a ModRM byte of /4 or /5 and a memory operand.
// Most function starts are no thunk, and this spares decoding them.
bool may_jump_through_memory(addr_t ea, addr_t limit, const address_space& space) {
  std::array<std::uint8_t, ZYDIS_MAX_INSTRUCTION_LENGTH> bytes{};
  const std::size_t available =
      space.read(ea, std::span(bytes.data(), std::min<std::size_t>(bytes.size(), limit - ea)));
  std::size_t at = 0;
  while (at < available && is_prefix(bytes[at], space.mode)) ++at;
  if (at + 1 >= available || bytes[at] != 0xFF) return false;
  const std::uint8_t modrm = bytes[at + 1];
  const unsigned reg = (modrm >> 3) & 7;
  return (reg == 4 || reg == 5) && (modrm >> 6) != 3;
}

std::optional<thunk_at> thunk_starting(addr_t ea, addr_t limit, const address_space& space,
                                       const import_slots& slots, const instruction_decoder& decoder) {
  decoded_instruction decoded;
  if (!space.is_code(ea) || ea >= limit || !may_jump_through_memory(ea, limit, space) ||
      !decoder.decode_flow(space, ea, limit, decoded)) {
    return std::nullopt;
  }
  const import_slots::slot_name* slot = slots.jumped_through(decoded, space);
  if (slot == nullptr) return std::nullopt;
  return thunk_at{.end = ea + decoded.length(), .name = slot->name};
}

// Whether [from, to) is padding instructions, ending exactly at `to`.
bool padding_between(addr_t from, addr_t to, const address_space& space, const instruction_decoder& decoder) {
  decoded_instruction decoded;
  for (addr_t ea = from; ea < to; ea += decoded.length()) {
    if (!decoder.decode(space, ea, to, decoded) || !decoded.is_padding()) return false;
  }
  return true;
}

}  // namespace

import_slots::import_slots(std::span<const named_address> symbols) {
  for (const named_address& symbol : symbols) {
    if (symbol.import_slot && !symbol.name.empty()) {
      slots_.push_back({.address = symbol.address, .name = symbol.name, .defined_here = symbol.defined_here});
    }
  }
  // Of two names for one slot, the first read stays.
  std::stable_sort(slots_.begin(), slots_.end(), [](const slot_name& a, const slot_name& b) { return a.address < b.address; });
  slots_.erase(std::unique(slots_.begin(), slots_.end(),
                           [](const slot_name& a, const slot_name& b) { return a.address == b.address; }),
               slots_.end());
}

const import_slots::slot_name* import_slots::jumped_through(const decoded_instruction& jump, const address_space& space,
                                                       std::optional<addr_t> got) const {
  if (jump.instruction.mnemonic != ZYDIS_MNEMONIC_JMP || jump.instruction.operand_count_visible == 0) {
    return nullptr;
  }
  const ZydisDecodedOperand& operand = jump.operands[0];
  if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || operand.mem.index != ZYDIS_REGISTER_NONE ||
      !operand.mem.disp.has_displacement) {
    return nullptr;
  }
  const auto displacement = static_cast<std::uint64_t>(operand.mem.disp.value);
  ZyanU64 slot = 0;
  switch (operand.mem.base) {
    case ZYDIS_REGISTER_NONE:
      slot = space.moved(jump.instruction.address_width == 64 ? displacement : displacement & 0xFFFFFFFFu);
      break;
    case ZYDIS_REGISTER_RIP:
    case ZYDIS_REGISTER_EIP:
      if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&jump.instruction, &operand, jump.address, &slot))) return nullptr;
      break;
    case ZYDIS_REGISTER_EBX:
      if (!got) return nullptr;
      slot = (*got + displacement) & 0xFFFFFFFFu;
      break;
    default: return nullptr;
  }
  const auto found = std::lower_bound(slots_.begin(), slots_.end(), slot,
                                      [](const slot_name& entry, ZyanU64 a) { return entry.address < a; });
  if (found == slots_.end() || found->address != slot) return nullptr;
  return &*found;
}

std::vector<named_address> plt_stubs(const address_space& space, const import_slots& slots,
                                     const instruction_decoder& decoder, std::deque<std::string>& names) {
  std::vector<named_address> symbols;
  if (slots.empty()) return symbols;
  const std::optional<addr_t> got = got_base(space);
  for (const section_map& section : space.sections) {
    if (!section.executable ||
        std::find(PLT_SECTIONS.begin(), PLT_SECTIONS.end(), section.name) == PLT_SECTIONS.end()) {
      continue;
    }
    const std::vector<found_stub> stubs = stubs_in(section, space, slots, decoder, got);
    for (std::size_t i = 0; i < stubs.size(); ++i) {
      const addr_t end = i + 1 < stubs.size() ? stubs[i + 1].start : section.file_end();
      const import_slots::slot_name& slot = *stubs[i].slot;
      const std::string_view name =
          slot.defined_here ? std::string_view(names.emplace_back("j_" + std::string(slot.name))) : slot.name;
      symbols.push_back(stub_symbol(stubs[i].start, end, name));
    }
  }
  return symbols;
}

std::vector<named_address> import_thunks(const address_space& space, const import_slots& slots,
                                         std::span<const addr_t> starts, std::span<const addr_t> exported,
                                         const instruction_decoder& decoder, std::deque<std::string>& names) {
  std::vector<named_address> symbols;
  if (slots.empty()) return symbols;
  std::set<addr_t> seen;
  std::vector<std::pair<addr_t, addr_t>> pending;  // thunks whose neighbours are still to look at
  const auto add = [&](addr_t start, const thunk_at& thunk) {
    if (!seen.insert(start).second) return;
    pending.emplace_back(start, thunk.end);
    if (std::binary_search(exported.begin(), exported.end(), start)) return;
    const std::string& name = names.emplace_back("j_" + std::string(thunk.name));
    symbols.push_back(stub_symbol(start, thunk.end, name));
  };
  // Whether each start is a thunk, told on several threads: a large
  // library has a hundred thousand starts.
  constexpr std::size_t STARTS_PER_THREAD = 8192;
  std::vector<std::optional<thunk_at>> at_starts(starts.size());
  const std::size_t threads = threads_for(starts.size(), STARTS_PER_THREAD);
  spread_over_threads(
      starts.size(), threads,
      [&](std::size_t i) {
        if (const section_map* section = space.section_at(starts[i])) {
          at_starts[i] = thunk_starting(starts[i], section->file_end(), space, slots, decoder);
        }
      },
      per_take_for(starts.size(), threads));
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (at_starts[i]) add(starts[i], *at_starts[i]);
  }
  decoded_instruction decoded;
  while (!pending.empty()) {
    const auto [start, end] = pending.back();
    pending.pop_back();
    const section_map& section = *space.section_at(start);
    // The thunk after this one's padding.
    for (addr_t ea = end; ea < section.file_end() && ea - end <= MAX_THUNK_GAP; ea += decoded.length()) {
      if (const auto thunk = thunk_starting(ea, section.file_end(), space, slots, decoder)) {
        add(ea, *thunk);
        break;
      }
      if (!decoder.decode(space, ea, section.file_end(), decoded) || !decoded.is_padding()) break;
    }
    // The nearest thunk before it, apart from it by padding alone.
    for (addr_t back = 1; back <= MAX_THUNK_GAP + MAX_THUNK_LENGTH && back <= start - section.start; ++back) {
      const auto thunk = thunk_starting(start - back, start, space, slots, decoder);
      if (thunk && padding_between(thunk->end, start, space, decoder)) {
        add(start - back, *thunk);
        break;
      }
    }
  }
  std::sort(symbols.begin(), symbols.end(), [](const named_address& a, const named_address& b) { return a.address < b.address; });
  return symbols;
}

}  // namespace kernel::binary
