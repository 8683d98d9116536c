// Where a function without a size stops short of the next function start:
// at the next function or data symbol or the start of another object file's
// code, since whatever lies there (a thunk of its own, a table of
// constructors, the next file's functions) is no code of the function, and at the
// next label that none of the function's own direct branches and calls
// reach, from before it or from before the label after it. A label that
// one of them reaches (a loop's head, the other half of a hand-written
// routine) is part of the function.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

struct symbol_stops {
  std::vector<addr_t> ends;    // function, data and boundary symbols, in address order
  std::vector<addr_t> labels;  // label symbols, in address order

  // From the symbols given in address order (see symbol_order.h).
  static symbol_stops of(std::span<const named_address> symbols, std::span<const std::uint32_t> order);

  // Where the walk over the starts stands in `ends` and `labels`: the
  // starts come in address order, so each symbol is passed once.
  struct walk {
    std::size_t next_end = 0;
    std::size_t next_label = 0;
  };

  // Where a function without a size that starts at start and may run up to
  // limit ends; starts are given in address order through one walk.
  // decoder is null for machines that are not decoded: there no label can
  // be told apart and none ends the function.
  [[nodiscard]] addr_t end_of(addr_t start, addr_t limit, const address_space& space,
                              const instruction_decoder* decoder, walk& at) const;

 private:
  [[nodiscard]] addr_t first_unreached_label(addr_t start, addr_t limit, const address_space& space,
                                             const instruction_decoder& decoder) const;
};

}  // namespace kernel::binary
