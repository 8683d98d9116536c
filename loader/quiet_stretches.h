// The stretches of a stripped binary's code from each function start that
// the symbols, the call frame tables and the entry point give to the next,
// and which of them are quiet: none of their bytes could be a call or jump
// (see branch_bytes.h) to code these starts leave open, that is neither a
// start already nor inside a function whose size they give. The sweep for
// call targets adds no start from a quiet stretch, nor from any part of
// one, so it needs no decoding there. The stretches are read on several
// processors at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/direct_branches.h"
#include "loader/function_discovery.h"
#include "loader/start_pages.h"

namespace kernel::binary {

class quiet_stretches {
 public:
  // `known`: the starts in address order, each address once, with their
  // page index; the space and the starts are kept by reference.
  quiet_stretches(const address_space& space, const start_pages& known);

  // Whether [start, limit) lies within one quiet stretch.
  [[nodiscard]] bool holds(addr_t start, addr_t limit) const;
  // The other stretches, in address order.
  [[nodiscard]] std::vector<code_stretch> others() const;

 private:
  // Whether a call or jump to target could start a function.
  [[nodiscard]] bool open(addr_t target) const;
  // The index of the first known start after ea.
  [[nodiscard]] std::size_t first_start_after(addr_t ea) const;

  const address_space& space_;
  std::span<const function_start> known_;
  std::vector<addr_t> ends_;  // of each known start's stretch
  std::vector<char> quiet_;   // of each known start's stretch (char: written by several threads)
  // A candidate target, one every few dozen bytes of code, searches its
  // page's few starts rather than all of them.
  const start_pages& pages_;
};

}  // namespace kernel::binary
