// The direct calls and unconditional jumps of stretches of code, decoded
// one instruction after the other as the sweep for call targets reads
// them (a byte that does not decode is passed by). Stretches are decoded
// ahead of the sweep, in pieces on several processors: each piece from its
// own first byte, which may fall inside an instruction, with the end of
// its stretch as the limit. Decoding from an address always gives the same
// instructions after it, as long as they end before the limit: so the
// decoding from any address of a stretch, up to any limit within it, takes
// each piece's rest from where it meets an address the piece passed, and
// decodes anew only the few bytes before that (x86 code falls into step
// again quickly) and an instruction that the nearer limit cuts off.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

struct direct_branch {
  addr_t at = 0;
  addr_t after = 0;  // the next instruction's address
  addr_t target = 0;
  bool call = false;  // else an unconditional jump
  friend bool operator==(const direct_branch&, const direct_branch&) = default;
};

// Bytes a piece of a stretch has at most.
inline constexpr std::size_t DIRECT_BRANCH_PIECE = std::size_t{1} << 18;

struct code_stretch {
  addr_t start = 0;
  addr_t end = 0;
};

class decoded_stretches {
 public:
  // Decodes the stretches (in address order, none overlapping) in pieces
  // of piece_bytes (at least 1).
  decoded_stretches(const address_space& space, const instruction_decoder& decoder,
                    std::span<const code_stretch> stretches, std::size_t piece_bytes = DIRECT_BRANCH_PIECE);
  ~decoded_stretches();
  decoded_stretches(const decoded_stretches&) = delete;
  decoded_stretches& operator=(const decoded_stretches&) = delete;

  // The direct calls and unconditional jumps, in address order, of the
  // decoding from `from` on that limit bounds: as decoded anew, whether or
  // not [from, limit) lies in one of the stretches.
  [[nodiscard]] std::vector<direct_branch> between(addr_t from, addr_t limit) const;

 private:
  struct piece;
  void add_from_piece(const piece& p, addr_t& ea, addr_t limit, std::vector<direct_branch>& branches) const;

  const address_space& space_;
  const instruction_decoder& decoder_;
  std::vector<code_stretch> stretches_;
  std::vector<std::size_t> first_piece_;  // of each stretch, and one past the last
  std::vector<piece> pieces_;
};

}  // namespace kernel::binary
