// The record's lifecycle and its four lists.
#include "analysis/function_graph.h"

#include <cassert>
#include <cstring>

#include "analysis/addr_list.h"

namespace {

// One less than the 512 bytes of func_name, so the room offered to the host leaves out the last
// byte, which the field's initializer has set to zero.
constexpr std::size_t FUNC_NAME_ROOM = 511;
// Must match the 64-byte arrays that hold the colors and the layout algorithm's name.
constexpr std::size_t SETTING_ROOM = 64;

// Adds `ea` to a list of one array (the nodes or the instructions); false
// when it is there already or no room could be made.
bool add_address(std::int32_t& count, position_index<addr_t>& positions, slot_array<addr_t>& list,
                 addr_t ea, bool& out_of_memory) noexcept {
  const std::int32_t position =
      addr_list::claim_position(count, positions, ea, out_of_memory, list);
  if (position == 0) return false;
  list[position] = ea;
  // The count moves only once the slot is written, so positions 1 to the count always hold
  // entries.
  count = position;
  return true;
}

}  // namespace

// When the host returns no function, the number stays NO_FUNCTION and no array is created, so
// has_function is false and every add is refused.
function_graph::function_graph(std::int32_t number) noexcept {
  const func_record* function = host_func_by_number(number);
  if (function == nullptr) return;
  func_number = number;
  initialize(function->start, function->end);
}

void function_graph::initialize(addr_t function_start, addr_t function_end) noexcept {
  code_crc = 0;
  start = function_start;
  // The end address is exclusive, while `last` is the start of an item and in_body counts it in.
  last = host_prev_item(function_end);
  host_func_name(start, func_name, FUNC_NAME_ROOM);
  std::memset(text_digest, 0, sizeof text_digest);
  node_count = 0;
  edge_count = 0;
  call_site_count = 0;
  insn_count = 0;
  func_size = function_end - function_start;
  create_lists();
  finetuning = true;
  manhattan_edges = false;
  splines = true;
  strip_comments = true;
  layout_downfactor = 100;
  xlspace = 20;
  xspace = 30;
  host_copy_string(graph_color, "white", SETTING_ROOM);
  host_copy_string(outlying_color, "khaki", SETTING_ROOM);
  host_copy_string(node_color, "white", SETTING_ROOM);
  host_copy_string(layoutalgorithm, "mindepthslow", SETTING_ROOM);
}

void function_graph::create_lists() noexcept {
  const std::int32_t room = addr_list::ROOM_STEP;
  // The chain stops at the first failure, leaving the later arrays without slots; out_of_memory
  // then keeps claim_position from touching any list.
  const bool created = call_sites.create(room) && callee_numbers.create(room) &&
                       edge_from.create(room) && edge_to.create(room) && nodes.create(room) &&
                       insns.create(room);
  if (!created) out_of_memory = true;
}

// The indexes must go together with the arrays: a position left behind would still make is_node
// answer true for a node that is gone.
void function_graph::release() noexcept {
  call_sites.release();
  callee_numbers.release();
  edge_from.release();
  edge_to.release();
  nodes.release();
  insns.release();
  node_positions.clear();
  insn_positions.clear();
  edge_positions.clear();
  call_site_positions.clear();
  node_count = 0;
  edge_count = 0;
  call_site_count = 0;
  insn_count = 0;
}

// True only for a new node. branch_to starts a nested walk on that answer alone, which is what
// ends the walk on code that loops.
bool function_graph::add_node(addr_t ea) noexcept {
  return add_address(node_count, node_positions, nodes, ea, out_of_memory);
}

bool function_graph::add_insn(addr_t ea) noexcept {
  return add_address(insn_count, insn_positions, insns, ea, out_of_memory);
}

// A conditional jump whose target is also its next item yields one edge, since the second add
// finds the same key: 0x401000 to 0x401002 is 0x0040100000401002 both times.
bool function_graph::add_edge(addr_t from, addr_t to) noexcept {
  const std::int32_t position =
      addr_list::claim_position(edge_count, edge_positions, addr_list::edge_key(from, to),
                                out_of_memory, edge_from, edge_to);
  if (position == 0) return false;
  edge_from[position] = from;
  edge_to[position] = to;
  edge_count = position;
  return true;
}

// The callee is looked up only for a new call, once its entry is counted.
bool function_graph::add_call_site(addr_t ea) noexcept {
  const std::int32_t position = addr_list::claim_position(
      call_site_count, call_site_positions, ea, out_of_memory, call_sites, callee_numbers);
  if (position == 0) return false;
  call_sites[position] = ea;
  call_site_count = position;
  callee_numbers[position] = host_func_number(host_first_code_ref(ea));
  return true;
}

bool function_graph::is_node(addr_t ea) const noexcept { return node_positions.find(ea) != 0; }

// Follows discovery order: the entry after ea's position, not the next address.
addr_t function_graph::next_insn(addr_t ea) const noexcept {
  const std::int32_t position = insn_positions.find(ea);
  // The index holds only positions of the list's entries.
  assert(position >= 0 && position <= insn_count);
  if (position == 0 || position >= insn_count) return NO_ADDR;
  return insns[position + 1];
}
