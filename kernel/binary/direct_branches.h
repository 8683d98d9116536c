// The direct calls and unconditional jumps of a stretch of code, decoded
// from its start one instruction after the other as the sweep for call
// targets reads it (a byte that does not decode is passed by). A large
// stretch is decoded in pieces on several processors: each piece from its
// own first byte, which may fall inside an instruction. Decoding from an
// address always gives the same instructions after it, so once the
// decoding from the stretch's start meets an address that a piece's
// decoding passed, the rest of that piece is the piece's; before that
// (a few bytes, as x86 code falls into step again quickly) it is decoded
// anew.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/binary/address_space.h"
#include "kernel/binary/instruction_decoder.h"

namespace kernel::binary {

struct direct_branch {
  addr_t at = 0;
  addr_t after = 0;  // the next instruction's address
  addr_t target = 0;
  bool call = false;  // else an unconditional jump
  friend bool operator==(const direct_branch&, const direct_branch&) = default;
};

// Bytes a piece of a large stretch has; a stretch of less than two pieces
// is decoded on the calling thread alone.
inline constexpr std::size_t DIRECT_BRANCH_PIECE = std::size_t{1} << 18;

// The direct calls and unconditional jumps of [start, limit) in address
// order, read in pieces of piece_bytes (at least 1).
std::vector<direct_branch> direct_branches(const address_space& space, const instruction_decoder& decoder,
                                           addr_t start, addr_t limit,
                                           std::size_t piece_bytes = DIRECT_BRANCH_PIECE);

}  // namespace kernel::binary
