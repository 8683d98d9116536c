#include "loader/unreached_code.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "loader/address_operands.h"
#include "loader/code_references.h"
#include "loader/jump_tables.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

constexpr std::size_t BYTES_PER_THREAD = std::size_t{1} << 16;
// How often the search for the code each function reaches may follow each
// jump of a stretch, over all its functions.
constexpr std::size_t READS_PER_TARGET = 16;
// Where compilers put functions that they align.
constexpr addr_t FUNCTION_ALIGNMENT = 16;

std::array<addr_t, 16> filled(addr_t value) {
  std::array<addr_t, 16> all{};
  all.fill(value);
  return all;
}

// A run of code from where a flow end's padding stops to the next such
// place: the pieces a function's reachable code is made of.
struct segment {
  addr_t entry = 0;  // where the padding before it begins: a jump there runs into it
  addr_t start = 0;
  addr_t code_end = 0;  // of its last instruction but the padding after its flow's end
  std::size_t first_target = 0;  // its jumps' targets in the stretch, from this index of `targets`
  // Whether the flow may leave it for its caller: by a return, a jump out
  // of the stretch or one not through a table, or by running on past it.
  bool may_return = false;
  // Right after a jump or ud2 that ends the flow (but a tail call to a
  // known function), neither padded nor aligned, and with no prologue: a
  // block that jumps from elsewhere reach (a split part's, entered from
  // its parent), not a function, unless the function before jumps to it.
  bool block = false;
};

// The segments of one stretch and the targets of their jumps, read in one
// pass one instruction after the other.
class segment_reader {
 public:
  segment_reader(const address_space& space, const instruction_decoder& decoder, const start_stretch& stretch,
                 const code_facts& facts)
      : space_(space), decoder_(decoder), stretch_(stretch), noreturn_(facts.noreturn),
        inferred_(facts.inferred_noreturn), starts_(facts.starts), data_(facts.data),
        data_in_code_(facts.data_in_code) {}

  void run() {
    addr_t ea = stretch_.start;
    if (stretch_.function) begin_segment(stretch_.start);
    // A sized body is its own segment, whose jumps stay inside; past it, or
    // in a gap, code starts once padding is passed.
    if (!stretch_.function || stretch_.body_end > stretch_.start) {
      if (stretch_.function) {
        segments.back().code_end = stretch_.body_end;
        segments.back().may_return = true;  // its code is not read
      }
      ea = stretch_.body_end;
      after_end_ = true;
    }
    while (ea < stretch_.end) ea = step(ea);
    if (!after_end_ && !segments.empty()) segments.back().may_return = true;
    std::sort(calls.begin(), calls.end());
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  }

  std::vector<segment> segments;
  std::vector<addr_t> targets;
  std::vector<addr_t> calls;  // the targets of direct calls, in address order, each once

 private:
  addr_t step(addr_t ea) {
    if (const addr_t data_end = data_from(ea); data_end != ea) {
      after_end_ = true;
      return data_end;
    }
    if (!decoder_.decode_flow(space_, ea, stretch_.end, d_)) return ea + 1;
    const addr_t after = ea + d_.length();
    if (after_end_) {
      if (padding_start_ == NO_ADDR) padding_start_ = ea;
      if (pads()) return after;
      after_end_ = false;
      // A call that never returns, right before code that no padding
      // aligns: a call the compiler thought would return, and the code
      // after it is the function's. A compiler knows the imports' exits
      // for what they are; of a function found not to return, it may not.
      const bool unpadded = padding_start_ == ea;
      const bool flow_goes_on = (after_call_ == call_end::known && unpadded && ea % FUNCTION_ALIGNMENT != 0) ||
                                (after_call_ == call_end::inferred && unpadded);
      if (!flow_goes_on && may_start_code(space_, ea)) {
        // A jump that ends the flow right before the padding that aligns
        // a function, to the code after it, is a tail call to the function
        // there rather than a jump over nothing (unoptimised code jumps
        // to the next instruction, or over a nop).
        if (last_jump_ == ea && last_jump_end_ < ea && ea % FUNCTION_ALIGNMENT == 0) targets.pop_back();
        begin_segment(ea);
        segments.back().block = unpadded && !after_return_ && !after_tail_call_ && after_call_ == call_end::none &&
                                ea % FUNCTION_ALIGNMENT != 0 && !begins_prologue(ea);
      }
      padding_start_ = NO_ADDR;
    }
    read_instruction();
    if (!segments.empty()) segments.back().code_end = after;
    return after;
  }

  void begin_segment(addr_t ea) {
    segments.push_back(
        {.entry = std::min(ea, padding_start_), .start = ea, .code_end = ea, .first_target = targets.size()});
  }

  // Whether the bytes at ea begin as functions do: pushing a register,
  // making room on the stack, or marking a branch target.
  [[nodiscard]] bool begins_prologue(addr_t ea) const {
    std::array<std::uint8_t, 4> b{};
    if (space_.read(ea, std::span(b)) < 2) return false;
    const bool rex = (b[0] & 0xF0) == 0x40;
    const std::uint8_t op = rex ? b[1] : b[0];
    const std::uint8_t next = rex ? b[2] : b[1];
    const bool push = op >= 0x50 && op <= 0x57;
    const bool room = (op == 0x83 || op == 0x81) && next == 0xEC;  // sub esp/rsp, n
    const bool endbr = b[0] == 0xF3 && b[1] == 0x0F && b[2] == 0x1E && (b[3] & 0xFE) == 0xFA;
    const bool hot_patch = b[0] == 0x8B && b[1] == 0xFF;  // mov edi, edi
    return push || room || endbr || hot_patch;
  }

  // Whether the instruction at hand fills a gap: padding, or zero bytes.
  bool pads() {
    const ZydisMnemonic m = d_.instruction.mnemonic;
    if (m == ZYDIS_MNEMONIC_NOP || m == ZYDIS_MNEMONIC_INT3) return true;
    if (m == ZYDIS_MNEMONIC_LEA || m == ZYDIS_MNEMONIC_MOV) {
      decoded_instruction full;
      return decoder_.decode(space_, d_.address, stretch_.end, full) && full.is_padding();
    }
    const auto first = space_.read_value(d_.address, 2);
    return first && *first == 0;
  }

  bool reach(addr_t target) {
    if (segments.empty() || target < stretch_.start || target >= stretch_.end) return false;
    targets.push_back(target);
    return true;
  }

  void read_instruction() {
    const ZyanU8 category = d_.instruction.meta.category;
    const auto target = d_.direct_target();
    note_table_loads();
    last_jump_ = NO_ADDR;
    bool leaves = d_.is_return();
    if (category == ZYDIS_CATEGORY_COND_BR && target) leaves = !reach(*target);
    if (category == ZYDIS_CATEGORY_UNCOND_BR) {
      if (target) {
        leaves = !reach(*target);
        if (!leaves) {
          last_jump_ = *target;
          last_jump_end_ = d_.address + d_.length();
        }
      } else {
        leaves = !through_table();
      }
    }
    if (d_.is_call() && target) calls.push_back(*target);
    if (leaves && !segments.empty()) segments.back().may_return = true;
    after_call_ = call_end_of();
    after_return_ = d_.is_return();
    after_tail_call_ = category == ZYDIS_CATEGORY_UNCOND_BR && target &&
                       std::binary_search(starts_.begin(), starts_.end(), *target);
    after_end_ = d_.ends_flow() || d_.instruction.mnemonic == ZYDIS_MNEMONIC_UD2 || after_call_ != call_end::none;
  }

  // Where data in code that begins at ea ends (ea where none does): a
  // list of constructors, or after a flow's end the -1 that begins an
  // empty one.
  [[nodiscard]] addr_t data_from(addr_t ea) const {
    const auto list = std::upper_bound(data_in_code_.begin(), data_in_code_.end(), ea,
                                       [](addr_t at, const code_stretch& s) { return at < s.start; });
    if (list != data_in_code_.begin() && ea < std::prev(list)->end) return std::min(std::prev(list)->end, stretch_.end);
    const unsigned size = space_.pointer_size();
    const std::uint64_t all_ones = size == 8 ? ~std::uint64_t{0} : 0xFFFFFFFF;
    if (after_end_ && ea + size <= stretch_.end && space_.read_value(ea, size) == all_ones) return ea + size;
    return ea;
  }

  // How the instruction at hand is a call that never returns.
  enum class call_end { none, known, inferred };
  [[nodiscard]] call_end call_end_of() const {
    if (!d_.is_call()) return call_end::none;
    const auto target = d_.direct_target();
    if (!target) return call_end::none;
    if (std::binary_search(noreturn_.begin(), noreturn_.end(), *target)) return call_end::known;
    if (std::binary_search(inferred_.begin(), inferred_.end(), *target)) return call_end::inferred;
    return call_end::none;
  }

  // The tables that an indirect jump may go through next: one whose
  // address a lea put in a register and whose entry a load then read
  // through that register (the lea may stand far before, out of a loop),
  // or one of absolute addresses that a load read an entry of.
  void note_table_loads() {
    const ZydisMnemonic m = d_.instruction.mnemonic;
    const auto& raw = d_.instruction.raw;
    if (m == ZYDIS_MNEMONIC_LEA) {
      if (const auto taken = rip_relative_address(d_); taken && !space_.is_code(*taken)) {
        table_in_[(raw.modrm.reg | (raw.rex.R << 3)) & 15] = *taken;
        last_lea_ = *taken;
      }
    } else if (m == ZYDIS_MNEMONIC_MOVSXD && (d_.instruction.attributes & ZYDIS_ATTRIB_HAS_SIB) != 0 &&
               raw.sib.scale == 2) {
      const addr_t table = table_in_[(raw.sib.base | (raw.rex.B << 3)) & 15];
      if (table != NO_ADDR) table_ = jump_table{.address = table, .kind = jump_table::entries::from_table};
    } else if (m == ZYDIS_MNEMONIC_MOV) {
      if (const auto table = indexed_table(d_, space_.pointer_size())) {
        table_ = jump_table{.address = *table, .kind = jump_table::entries::absolute};
      }
    }
  }

  // An indirect jump: through [table + index * size], or through a
  // register that an entry of the last table named was loaded into.
  // Whether it goes through a table whose targets were found.
  bool through_table() {
    const bool through_register = d_.operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER;
    std::optional<jump_table> table;
    if (through_register) {
      // Unoptimised code loads the entry through another register than
      // the one the lea filled: then the last lea names the table.
      table = table_;
      if (!table && last_lea_ != NO_ADDR) {
        table = jump_table{.address = last_lea_, .kind = jump_table::entries::from_table};
      }
    }
    table_.reset();
    if (const auto own = indexed_table(d_, space_.pointer_size())) {
      table = jump_table{.address = *own, .kind = jump_table::entries::absolute};
    }
    if (!table) return false;
    const std::vector<addr_t> found = jump_table_targets(
        space_, *table, {.low = stretch_.start, .high = stretch_.end, .data = data_, .most = entries_left_});
    entries_left_ -= found.size();
    for (const addr_t target : found) reach(target);
    return !found.empty();
  }

  const address_space& space_;
  const instruction_decoder& decoder_;
  const start_stretch& stretch_;
  std::span<const addr_t> noreturn_;
  std::span<const addr_t> inferred_;
  std::span<const addr_t> starts_;
  std::span<const addr_t> data_;
  std::span<const code_stretch> data_in_code_;
  decoded_instruction d_;
  bool after_end_ = false;
  call_end after_call_ = call_end::none;  // of the last instruction
  bool after_return_ = false;             // the last instruction returns
  bool after_tail_call_ = false;          // it jumps to a known function's start
  addr_t padding_start_ = NO_ADDR;  // of the padding being passed after a flow end
  addr_t last_jump_ = NO_ADDR;  // the target in the stretch of the last instruction, a direct jump
  addr_t last_jump_end_ = 0;    // and where that jump ends
  std::optional<jump_table> table_;
  std::array<addr_t, 16> table_in_ = filled(NO_ADDR);  // the table a lea put in each register
  // Entries the stretch's jump tables may still give: a case takes a few
  // bytes of code at least, so code made to read one large table at
  // every jump reads only a few times the stretch's size.
  std::size_t entries_left_ = MAX_JUMP_TABLE_ENTRIES + 4 * std::size_t{stretch_.end - stretch_.start};
  addr_t last_lea_ = NO_ADDR;                          // of data
};

// The functions a stretch's segments make: each runs over the segments
// that its own jumps reach, one after the other from its first; the first
// segment none of them reaches starts the next function, and so does one
// whose start an earlier function jumps to (a tail shared by both, a tail
// call).
class segment_functions {
 public:
  explicit segment_functions(const segment_reader& read)
      : segments_(read.segments), targets_(read.targets), reached_by_(segments_.size(), NONE),
        entered_by_(segments_.size(), NONE) {}

  // The functions, each with the size of its code.
  std::vector<function_start> functions() {
    std::vector<function_start> found;
    std::size_t first = 0;
    while (first < segments_.size()) {
      reach_from(first, first);
      std::size_t next = first + 1;
      for (; next < segments_.size() && entered_by_[next] == NONE; ++next) {
        if (reached_by_[next] == first) continue;
        if (!segments_[next].block) break;
        reach_from(next, first);
      }
      note_entries(first, next);
      const addr_t start = segments_[first].start;
      found.push_back({.address = start, .size = segments_[next - 1].code_end - start});
      if (never_returns(first, next)) noreturn.push_back(segments_[first].start);
      first = next;
    }
    return found;
  }

  // The functions found that never return, in address order.
  std::vector<addr_t> noreturn;

  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  [[nodiscard]] std::size_t segment_of(addr_t ea) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), ea,
                                        [](addr_t at, const segment& s) { return at < s.entry; });
    return static_cast<std::size_t>(after - segments_.begin()) - 1;
  }

  [[nodiscard]] std::span<const addr_t> targets_of(std::size_t k) const {
    const std::size_t end = k + 1 < segments_.size() ? segments_[k + 1].first_target : targets_.size();
    return std::span(targets_).subspan(segments_[k].first_target, end - segments_[k].first_target);
  }

  // Whether the function of [first, next) never returns: no segment of it
  // may, and none of its jumps leaves it.
  [[nodiscard]] bool never_returns(std::size_t first, std::size_t next) const {
    const addr_t low = segments_[first].entry;
    const addr_t high = segments_[next - 1].code_end;
    for (std::size_t k = first; k < next; ++k) {
      if (segments_[k].may_return) return false;
      for (const addr_t target : targets_of(k)) {
        if (target < low || target >= high) return false;
      }
    }
    return true;
  }

  // Notes the segments after the function of [first, next) whose start
  // (or the padding before it) one of its jumps goes to.
  void note_entries(std::size_t first, std::size_t next) {
    for (std::size_t k = first; k < next; ++k) {
      for (const addr_t target : targets_of(k)) {
        if (target < segments_[next - 1].start) continue;
        const std::size_t to = segment_of(target);
        if (to >= next && target <= segments_[to].start && entered_by_[to] == NONE) entered_by_[to] = first;
      }
    }
  }

  // Marks the segments that the function whose first segment is `first`
  // reaches from segment `from` of its own.
  void reach_from(std::size_t from, std::size_t first) {
    std::vector<std::size_t> pending{from};
    reached_by_[from] = first;
    while (!pending.empty()) {
      const std::size_t k = pending.back();
      pending.pop_back();
      for (const addr_t target : targets_of(k)) {
        // Code made to make this slow (every function reaching the same
        // long chain of segments) is read no further than a few times
        // over: what its last functions reach beyond their own segments
        // is left out.
        if (steps_left_ == 0) return;
        --steps_left_;
        if (target < segments_[first].entry) continue;
        const std::size_t to = segment_of(target);
        if (reached_by_[to] != first) {
          reached_by_[to] = first;
          pending.push_back(to);
        }
      }
    }
  }

  const std::vector<segment>& segments_;
  const std::vector<addr_t>& targets_;
  std::vector<std::size_t> reached_by_;  // the first segment of the last function that reached each
  std::vector<std::size_t> entered_by_;  // the first function whose own code jumps to each one's start
  std::size_t steps_left_ = READS_PER_TARGET * targets_.size() + segments_.size();
};

struct stretch_functions {
  std::vector<function_start> functions;
  std::vector<addr_t> noreturn;  // of those, in address order
  std::vector<addr_t> calls;     // the targets of the stretch's direct calls, in address order
};

stretch_functions functions_in(const address_space& space, const instruction_decoder& decoder,
                               const start_stretch& stretch, const code_facts& facts) {
  segment_reader read(space, decoder, stretch, facts);
  read.run();
  segment_functions functions(read);
  stretch_functions found{.functions = functions.functions(), .noreturn = {}, .calls = std::move(read.calls)};
  found.noreturn = std::move(functions.noreturn);
  return found;
}

// Reads the stretches of `which` (indexes into stretches) into `each`.
void read_stretches(const address_space& space, const instruction_decoder& decoder,
                    std::span<const start_stretch> stretches, std::span<const std::size_t> which,
                    const code_facts& facts, std::vector<stretch_functions>& each) {
  std::size_t bytes = 0;
  for (const std::size_t i : which) bytes += stretches[i].end - stretches[i].start;
  const std::size_t threads = threads_for(bytes, BYTES_PER_THREAD);
  spread_over_threads(
      which.size(), threads,
      [&](std::size_t k) { each[which[k]] = functions_in(space, decoder, stretches[which[k]], facts); },
      per_take_for(which.size(), threads));
}

bool calls_any(const std::vector<addr_t>& calls, const std::vector<addr_t>& callees) {
  auto callee = callees.begin();
  for (const addr_t call : calls) {
    callee = std::lower_bound(callee, callees.end(), call);
    if (callee == callees.end()) return false;
    if (*callee == call) return true;
  }
  return false;
}

}  // namespace

// The stretches are read twice where that helps: the functions the first
// reading finds that never return end the flow of their callers, whose
// stretches are read again with them.
std::vector<function_start> functions_by_reach(const address_space& space, const instruction_decoder& decoder,
                                               std::span<const start_stretch> stretches, const code_facts& facts) {
  std::vector<stretch_functions> each(stretches.size());
  std::vector<std::size_t> all(stretches.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  read_stretches(space, decoder, stretches, all, facts, each);
  std::vector<addr_t> found;
  for (const stretch_functions& one : each) found.insert(found.end(), one.noreturn.begin(), one.noreturn.end());
  if (!found.empty()) {
    std::vector<std::size_t> callers;
    for (std::size_t i = 0; i < each.size(); ++i) {
      if (calls_any(each[i].calls, found)) callers.push_back(i);
    }
    code_facts more = facts;
    more.inferred_noreturn = found;
    read_stretches(space, decoder, stretches, callers, more, each);
  }
  std::vector<function_start> functions;
  for (const stretch_functions& one : each) {
    functions.insert(functions.end(), one.functions.begin(), one.functions.end());
  }
  return functions;
}

}  // namespace kernel::binary
