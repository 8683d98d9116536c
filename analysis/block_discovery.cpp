// Block discovery: walks the function's items from its start, follows jumps
// depth first and fills the four lists.
//
// A walk started from within another would nest one level deeper; instead
// each walk in progress is a frame on a stack of our own, which resumes it at
// the step it left, so the additions come in the same order as nested calls
// would make them and no function is too deep to analyse.
//
// A branch to where another function begins is a tail call: its destination
// is a node, but the walk leaves that function's code to its own graph, so
// that neither the graph nor the fingerprints hold another function.
#include <string_view>

#include "analysis/branch_kind.h"
#include "analysis/function_graph.h"

namespace {

constexpr std::size_t MNEMONIC_ROOM = 1024;

}  // namespace

void function_graph::analyze() noexcept {
  if (!has_function()) return;
  walk(start);
  // Outlying jumps back into the body leave their targets to this step.
  for (std::int32_t position = 1; position <= edge_count; ++position) {
    add_node(edge_to[position]);
  }
  build_crc_table();
  compute_code_crc();
  compute_text_digest();
}

void function_graph::walk(addr_t ea) noexcept {
  try {
    std::vector<walk_frame> frames;
    begin_walk(frames, ea);
    while (!frames.empty() && !out_of_memory) {
      if (const std::optional<addr_t> nested = advance(frames.back())) {
        begin_walk(frames, *nested);
      } else {
        frames.pop_back();
      }
    }
  } catch (...) {  // only the frame stack growing can throw: out of memory
    out_of_memory = true;
  }
}

// The address a walk starts at is always a node, even when nothing is there.
void function_graph::begin_walk(std::vector<walk_frame>& frames, addr_t ea) {
  add_node(ea);
  if (ea == NO_ADDR) return;
  frames.push_back(walk_frame{.item = ea});
}

// Runs the frame to its next nested walk, whose start it returns; nothing
// once the frame's walk has ended.
std::optional<addr_t> function_graph::advance(walk_frame& frame) noexcept {
  for (;;) {
    std::optional<addr_t> nested;
    switch (frame.resume) {
      case walk_step::run:
        if (!follow_run(frame)) return std::nullopt;
        continue;
      case walk_step::jmp_outlying_target:
        nested = branch_to(frame, in_body(frame.item) && !in_body(frame.target), frame.target,
                           walk_step::jmp_next);
        break;
      case walk_step::jmp_next:
        // No edge leads to it, yet the body goes on there.
        nested = body_goes_on(frame);
        break;
      case walk_step::jcc_outlying_target:
        nested = branch_to(frame, in_body(frame.item) && !in_body(frame.target), frame.target,
                           walk_step::jcc_next);
        break;
      case walk_step::jcc_next:
        // Wherever it lies, even at NO_ADDR after the last item.
        nested = branch_to(frame, true, frame.next, walk_step::target);
        break;
      case walk_step::target:
        nested = branch_to(frame, true, frame.target, walk_step::done);
        break;
      case walk_step::done:
        return std::nullopt;
    }
    if (nested) return nested;
  }
}

// A destination is a node as soon as it is met, tail call or not; only
// whether it is walked depends on whose code it is.
std::optional<addr_t> function_graph::branch_to(walk_frame& frame, bool wanted, addr_t ea,
                                                walk_step then) noexcept {
  frame.resume = then;
  if (wanted && add_node(ea) && !starts_other_function(ea)) return ea;
  return std::nullopt;
}

// The item after an unconditional jump is no branch destination; walked only
// in the body range, it is this function's own code.
std::optional<addr_t> function_graph::body_goes_on(walk_frame& frame) noexcept {
  frame.resume = walk_step::target;
  if (in_body(frame.next) && add_node(frame.next)) return frame.next;
  return std::nullopt;
}

// The middle of other code (a chunk, a shared tail) is no start and is
// walked; neither is this function's own start, which belongs to the body.
bool function_graph::starts_other_function(addr_t ea) const noexcept {
  const std::int32_t number = host_func_number(ea);
  if (number == NO_FUNCTION || number == func_number) return false;
  const func_record* other = host_func_by_number(number);
  return other != nullptr && other->start == ea;
}

// Visits items one after another from the frame's item. True when the run
// stopped at a jump that has branches left to walk: the frame then holds the
// jump, its target and next item, and the step to go on with.
bool function_graph::follow_run(walk_frame& frame) noexcept {
  for (;;) {
    if (out_of_memory) return false;
    const addr_t ea = frame.item;
    add_insn(ea);
    char mnemonic_text[MNEMONIC_ROOM];
    mnemonic_text[0] = '\0';
    host_mnemonic(ea, mnemonic_text, sizeof mnemonic_text);
    mnemonic_text[sizeof mnemonic_text - 1] = '\0';  // whatever the host left there
    frame.target = host_first_code_ref(ea);
    frame.next = host_next_item(ea);
    const std::string_view mnemonic(mnemonic_text);

    switch (classify_branch(mnemonic, frame.target)) {
      case branch_kind::unconditional_jump:
        add_edge(ea, frame.target);
        // From outlying code back into the body: analyze makes the target a node.
        if (!in_body(ea) && in_body(frame.target)) return false;
        frame.resume = walk_step::jmp_outlying_target;
        return true;
      case branch_kind::conditional_jump:
        add_edge(ea, frame.next);
        add_edge(ea, frame.target);
        frame.resume = walk_step::jcc_outlying_target;
        return true;
      case branch_kind::none:
        break;
    }

    if (host_is_call(ea)) add_call_site(ea);
    // A return in the body does not end the run; the body goes on to `last`.
    if (!in_body(ea) && is_return(mnemonic)) return false;
    if (ea == last || frame.next == NO_ADDR) return false;
    frame.item = frame.next;
  }
}
