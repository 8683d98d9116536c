#include "loader/unreached_code.h"

#include <algorithm>
#include <optional>

#include "loader/address_operands.h"
#include "loader/code_references.h"
#include "loader/jump_tables.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

constexpr std::size_t BYTES_PER_THREAD = std::size_t{1} << 16;

// One stretch read from its start to its end, a function at a time.
class stretch_reader {
 public:
  stretch_reader(const address_space& space, const instruction_decoder& decoder, const start_stretch& stretch)
      : space_(space), decoder_(decoder), stretch_(stretch), function_start_(stretch.start) {}

  std::vector<addr_t> run() {
    addr_t ea = stretch_.start;
    // Past a sized body, or in a gap, code starts once padding is passed.
    if (!stretch_.function || stretch_.body_end > stretch_.start) {
      ea = stretch_.body_end;
      after_end_ = true;
      function_start_ = NO_ADDR;
    }
    while (ea < stretch_.end) ea = step(ea);
    return found_;
  }

 private:
  addr_t step(addr_t ea) {
    if (!decoder_.decode_flow(space_, ea, stretch_.end, d_)) return ea + 1;
    const addr_t after = ea + d_.length();
    if (after_end_) {
      if (pads()) return after;
      after_end_ = false;
      if (!reached(ea) && may_start_code(space_, ea)) start_function(ea);
    }
    read_instruction();
    return after;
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

  // Whether a jump of the function so far reaches ea or beyond. A jump
  // that ends the flow right before the padding ea follows, to ea itself,
  // is a tail call to the function there rather than a jump over nothing
  // (a jump to the very next instruction is one of unoptimised code).
  [[nodiscard]] bool reached(addr_t ea) const {
    if (function_start_ == NO_ADDR) return false;
    if (furthest_ < ea) return false;
    return !(furthest_before_end_ < ea && last_jump_ == ea && last_jump_end_ < ea);
  }

  void start_function(addr_t ea) {
    if (ea != stretch_.start || !stretch_.function) found_.push_back(ea);
    function_start_ = ea;
    furthest_ = 0;
    furthest_before_end_ = 0;
    last_jump_ = NO_ADDR;
    table_.reset();
  }

  void reach(addr_t target) {
    if (target < stretch_.end) furthest_ = std::max(furthest_, target);
  }

  void read_instruction() {
    const ZyanU8 category = d_.instruction.meta.category;
    const auto target = d_.direct_target();
    if (d_.instruction.mnemonic == ZYDIS_MNEMONIC_LEA) {
      if (const auto taken = rip_relative_address(d_); taken && !space_.is_code(*taken)) {
        table_ = jump_table{.address = *taken, .kind = jump_table::entries::from_table};
      }
    } else if (d_.instruction.mnemonic == ZYDIS_MNEMONIC_MOV) {
      if (const auto table = indexed_table(d_, space_.pointer_size())) {
        table_ = jump_table{.address = *table, .kind = jump_table::entries::absolute};
      }
    }
    const bool ends = d_.ends_flow() || d_.instruction.mnemonic == ZYDIS_MNEMONIC_UD2;
    if (ends) furthest_before_end_ = furthest_;
    last_jump_ = NO_ADDR;
    if (category == ZYDIS_CATEGORY_COND_BR && target) reach(*target);
    if (category == ZYDIS_CATEGORY_UNCOND_BR) {
      if (target) {
        reach(*target);
        last_jump_ = *target;
        last_jump_end_ = d_.address + d_.length();
      } else {
        through_table();
      }
    }
    after_end_ = ends;
  }

  // An indirect jump: through [table + index * size], or through a
  // register that an entry of the last table named was loaded into.
  void through_table() {
    const bool through_register = d_.operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER;
    std::optional<jump_table> table = through_register ? table_ : std::nullopt;
    if (const auto own = indexed_table(d_, space_.pointer_size())) {
      table = jump_table{.address = *own, .kind = jump_table::entries::absolute};
    }
    if (!table || function_start_ == NO_ADDR) return;
    for (const addr_t target : jump_table_targets(space_, *table, function_start_, stretch_.end)) reach(target);
  }

  const address_space& space_;
  const instruction_decoder& decoder_;
  const start_stretch& stretch_;
  decoded_instruction d_;
  addr_t function_start_;  // NO_ADDR in padding before any function
  bool after_end_ = false;
  addr_t furthest_ = 0;             // the furthest target in the stretch of the function's jumps
  addr_t furthest_before_end_ = 0;  // the same before the last instruction that ended the flow
  addr_t last_jump_ = NO_ADDR;      // the target of the last instruction if a direct jump
  addr_t last_jump_end_ = 0;        // and where that jump ends
  std::optional<jump_table> table_;
  std::vector<addr_t> found_;
};

}  // namespace

std::vector<addr_t> unreached_code_starts(const address_space& space, const instruction_decoder& decoder,
                                          std::span<const start_stretch> stretches) {
  std::vector<std::vector<addr_t>> each(stretches.size());
  std::size_t bytes = 0;
  for (const start_stretch& stretch : stretches) bytes += stretch.end - stretch.start;
  const std::size_t threads = threads_for(bytes, BYTES_PER_THREAD);
  spread_over_threads(
      stretches.size(), threads,
      [&](std::size_t i) { each[i] = stretch_reader(space, decoder, stretches[i]).run(); },
      per_take_for(stretches.size(), threads));
  std::vector<addr_t> all;
  for (const std::vector<addr_t>& one : each) all.insert(all.end(), one.begin(), one.end());
  return all;
}

}  // namespace kernel::binary
