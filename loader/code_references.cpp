#include "loader/code_references.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "loader/address_operands.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes worth a thread of their own: decoding takes some nanoseconds a byte.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{1} << 16;

void sort_once(std::vector<addr_t>& addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

// Whether an immediate is an address: a relocation says so, or the file
// lists none and it points into code.
bool holds_code_address(const address_space& space, const immediate_field& imm, unsigned size) {
  return space.is_code(imm.value) && (!space.addresses_listed || space.holds_address(imm.at, size));
}

void add_taken(const address_space& space, addr_t taken, code_references& found) {
  (space.is_code(taken) ? found.targets : found.data).push_back(taken);
}

// What the first byte of an instruction of interest may be: a REX prefix
// (of a rip-relative lea: then 8d and a mod-rm byte of that form follow),
// ff or 8b (a jump or load through [table + index * pointer size]: a
// mod-rm byte of SIB form and a SIB byte without base follow), or, where
// the file lists no addresses, the opcode of a mov or push of a 32-bit
// immediate.
enum first_byte : std::uint8_t { OTHER, REX, INDEXED_JUMP, INDEXED_LOAD, IMMEDIATE };

constexpr std::array<first_byte, 256> FIRST_BYTES = [] {
  std::array<first_byte, 256> kinds{};
  for (std::size_t b = 0x40; b <= 0x4F; ++b) kinds[b] = REX;
  kinds[0xFF] = INDEXED_JUMP;
  kinds[0x8B] = INDEXED_LOAD;
  for (std::size_t b = 0xB8; b <= 0xBF; ++b) kinds[b] = IMMEDIATE;
  kinds[0x68] = IMMEDIATE;
  return kinds;
}();

// Whether the bytes at i may begin such an instruction (at least three
// bytes follow i).
bool may_take_address(const std::uint8_t* at, bool wide, bool listed) {
  const std::uint8_t scale = wide ? 0xC0 : 0x80;
  switch (FIRST_BYTES[at[0]]) {
    case REX: return wide && at[1] == 0x8D && (at[2] & 0xC7) == 0x05;
    case INDEXED_JUMP: return at[1] == 0x24 && (at[2] & 0xC7) == (scale | 0x05);
    case INDEXED_LOAD: return (at[1] & 0xC7) == 0x04 && (at[2] & 0xC7) == (scale | 0x05);
    case IMMEDIATE: return !listed;
    case OTHER: return false;
  }
  return false;
}

void read_instruction(const address_space& space, const decoded_instruction& d, code_references& found) {
  const addr_t after = d.address + d.length();
  if (d.is_call()) {
    // A call to the next instruction only pushes its own address.
    if (const auto target = d.direct_target(); target && *target != after && space.is_code(*target)) {
      found.targets.push_back(*target);
    }
  } else if (d.instruction.mnemonic == ZYDIS_MNEMONIC_LEA) {
    if (const auto taken = rip_relative_address(d)) add_taken(space, *taken, found);
  } else if (const auto imm = moved_immediate(d)) {
    const unsigned size = d.instruction.raw.imm[0].size / 8;
    if (holds_code_address(space, *imm, size)) {
      found.targets.push_back(imm->value);
    } else if (space.addresses_listed && space.holds_address(imm->at, size)) {
      found.data.push_back(imm->value);
    }
  }
  if (const auto table = indexed_table(d, space.pointer_size())) found.jump_tables.push_back(*table);
}

// The stretch of a function is not decoded whole: its calls were found
// already (see call_target_sweep.h), and the rest shows in its bytes. A
// relocated field in it is an immediate or pointer; an instruction that
// may take an address is decoded where its bytes say so.
void scan_function_stretch(const address_space& space, const instruction_decoder& decoder, addr_t start, addr_t end,
                           code_references& found) {
  const std::vector<address_field>& fields = space.address_fields;
  auto field = std::lower_bound(fields.begin(), fields.end(), start,
                                [](const address_field& f, addr_t ea) { return f.at < ea; });
  for (; field != fields.end() && field->at < end; ++field) {
    if (const auto value = space.read_value(field->at, field->size); value && *value < NO_ADDR) {
      add_taken(space, static_cast<addr_t>(*value), found);
    }
  }
  const section_map* section = space.section_at(start);
  if (section == nullptr || end > section->file_end()) return;
  const std::string_view code = section->contents.substr(start - section->start, end - start);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(code.data());
  const bool wide = space.mode == machine_mode::x86_64;
  decoded_instruction d;
  const auto read_at = [&](std::size_t i) {
    if (!may_take_address(bytes + i, wide, space.addresses_listed)) return;
    const addr_t ea = start + static_cast<addr_t>(i);
    if (!decoder.decode_flow(space, ea, end, d)) return;
    // A relocated immediate counts once, as its field.
    if (d.is_call() || (space.addresses_listed && moved_immediate(d))) return;
    read_instruction(space, d, found);
  };
  if (!wide || !space.addresses_listed) {
    for (std::size_t i = 0; i + 3 <= code.size(); ++i) read_at(i);
    return;
  }
  // Position-independent 64-bit code reads no table of absolute
  // addresses: only its leas matter, found by their 8d byte.
  const std::uint8_t* from = bytes + 1;
  const std::uint8_t* const last = bytes + code.size();
  while (from + 2 <= last) {
    const auto searched = static_cast<std::size_t>(last - from - 1);
    const auto* lea = static_cast<const std::uint8_t*>(std::memchr(from, 0x8D, searched));
    if (lea == nullptr) break;
    read_at(static_cast<std::size_t>(lea - 1 - bytes));
    from = lea + 1;
  }
}

void read_stretch(const address_space& space, const instruction_decoder& decoder, const start_stretch& stretch,
                  code_references& found) {
  if (stretch.function) {
    scan_function_stretch(space, decoder, stretch.start, stretch.end, found);
    return;
  }
  decoded_instruction d;
  for (addr_t ea = stretch.start; ea < stretch.end;) {
    if (!decoder.decode_flow(space, ea, stretch.end, d)) {
      ++ea;
      continue;
    }
    read_instruction(space, d, found);
    ea += d.length();
  }
}

}  // namespace

code_references find_code_references(const address_space& space, const instruction_decoder& decoder,
                                     std::span<const start_stretch> stretches) {
  std::vector<code_references> each(stretches.size());
  std::size_t bytes = 0;
  for (const start_stretch& stretch : stretches) bytes += stretch.end - stretch.start;
  const std::size_t threads = threads_for(bytes, BYTES_PER_THREAD);
  spread_over_threads(
      stretches.size(), threads, [&](std::size_t i) { read_stretch(space, decoder, stretches[i], each[i]); },
      per_take_for(stretches.size(), threads));
  code_references all;
  for (code_references& one : each) {
    all.targets.insert(all.targets.end(), one.targets.begin(), one.targets.end());
    all.jump_tables.insert(all.jump_tables.end(), one.jump_tables.begin(), one.jump_tables.end());
    all.data.insert(all.data.end(), one.data.begin(), one.data.end());
  }
  sort_once(all.targets);
  sort_once(all.jump_tables);
  all.data.insert(all.data.end(), all.jump_tables.begin(), all.jump_tables.end());
  sort_once(all.data);
  return all;
}

data_pointers code_pointers_in_data(const address_space& space, std::span<const addr_t> jump_tables) {
  data_pointers found;
  addr_t table_run_end = NO_ADDR;  // where the fields of the switch table being passed would go on
  addr_t list_run_end = NO_ADDR;   // where those of a list of constructors in code would go on
  const unsigned pointer = space.pointer_size();
  const std::uint64_t all_ones = pointer == 8 ? ~std::uint64_t{0} : 0xFFFFFFFF;
  for (const address_field& field : space.address_fields) {
    const bool starts_table = std::binary_search(jump_tables.begin(), jump_tables.end(), field.at);
    const bool in_table = starts_table || field.at == table_run_end;
    table_run_end = in_table ? field.at + field.size : NO_ADDR;
    if (in_table) continue;
    // Code sections hold no pointers but for the lists of constructors
    // and destructors some linkers put there: -1, the entries, 0.
    if (space.is_code(field.at)) {
      const bool continues = field.at == list_run_end && !found.lists_in_code.empty();
      if (!continues && space.read_value(field.at - field.size, field.size) != all_ones) continue;
      if (continues) {
        found.lists_in_code.back().end = field.at + 2 * field.size;
      } else {
        found.lists_in_code.push_back({.start = field.at - field.size, .end = field.at + 2 * field.size});
      }
      list_run_end = field.at + field.size;
    }
    const auto value = space.read_value(field.at, field.size);
    if (value && *value < NO_ADDR && space.is_code(static_cast<addr_t>(*value))) {
      found.targets.push_back(static_cast<addr_t>(*value));
    }
  }
  sort_once(found.targets);
  return found;
}

bool may_start_code(const address_space& space, addr_t ea) {
  if (space.holds_address(ea, space.pointer_size())) return false;
  const auto first = space.read_value(ea, 2);
  return first && *first != 0;
}

}  // namespace kernel::binary
