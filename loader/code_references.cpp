#include "loader/code_references.h"

#include <algorithm>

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

void read_stretch(const address_space& space, const instruction_decoder& decoder, const start_stretch& stretch,
                  code_references& found) {
  decoded_instruction d;
  for (addr_t ea = stretch.start; ea < stretch.end;) {
    if (!decoder.decode_flow(space, ea, stretch.end, d)) {
      ++ea;
      continue;
    }
    const addr_t after = ea + d.length();
    if (d.is_call()) {
      // A call to the next instruction only pushes its own address.
      if (const auto target = d.direct_target(); target && *target != after && space.is_code(*target)) {
        found.targets.push_back(*target);
      }
    } else if (d.instruction.mnemonic == ZYDIS_MNEMONIC_LEA) {
      if (const auto taken = rip_relative_address(d)) (space.is_code(*taken) ? found.targets : found.data).push_back(*taken);
    } else if (const auto imm = moved_immediate(d)) {
      const unsigned size = d.instruction.raw.imm[0].size / 8;
      if (holds_code_address(space, *imm, size)) {
        found.targets.push_back(imm->value);
      } else if (space.addresses_listed && space.holds_address(imm->at, size)) {
        found.data.push_back(imm->value);
      }
    }
    if (const auto table = indexed_table(d, space.pointer_size())) found.jump_tables.push_back(*table);
    ea = after;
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
