#include "kernel/binary/direct_branches.h"

#include <algorithm>

#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// One piece's decoding from its first byte: the addresses it passed in the
// piece, its branches, and where it left the piece.
struct decoded_piece {
  addr_t start = 0;
  addr_t end = 0;  // of the piece
  std::vector<bool> passed;
  std::vector<direct_branch> branches;
  addr_t left_at = 0;

  [[nodiscard]] bool passes(addr_t ea) const { return ea >= start && ea < end && passed[ea - start]; }
};

// Decodes the instruction at ea (limit bounds every instruction) and adds
// it to branches if it is a direct call or unconditional jump; returns the
// address after it, or after the byte at ea where nothing decodes.
addr_t step(const address_space& space, const instruction_decoder& decoder, addr_t ea, addr_t limit,
            std::vector<direct_branch>& branches) {
  decoded_instruction decoded;
  if (!decoder.decode_flow(space, ea, limit, decoded)) return ea + 1;
  const addr_t after = ea + decoded.length();
  const bool call = decoded.is_call();
  if (call || decoded.instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR) {
    if (const auto target = decoded.direct_target()) {
      branches.push_back({.at = ea, .after = after, .target = *target, .call = call});
    }
  }
  return after;
}

decoded_piece decode_piece(const address_space& space, const instruction_decoder& decoder, addr_t start,
                           addr_t end, addr_t limit) {
  decoded_piece piece{.start = start, .end = end, .passed = std::vector<bool>(end - start), .branches = {},
                      .left_at = start};
  addr_t ea = start;
  while (ea < end) {
    piece.passed[ea - start] = true;
    ea = step(space, decoder, ea, limit, piece.branches);
  }
  piece.left_at = ea;
  return piece;
}

}  // namespace

std::vector<direct_branch> direct_branches(const address_space& space, const instruction_decoder& decoder,
                                           addr_t start, addr_t limit, std::size_t piece_bytes) {
  std::vector<direct_branch> branches;
  if (limit <= start) return branches;
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  const std::size_t count = (std::size_t{limit - start} + piece_bytes - 1) / piece_bytes;
  if (count < 2) {
    for (addr_t ea = start; ea < limit;) ea = step(space, decoder, ea, limit, branches);
    return branches;
  }
  std::vector<decoded_piece> pieces(count);
  const auto piece_start = [&](std::size_t i) { return static_cast<addr_t>(start + i * piece_bytes); };
  spread_over_threads(count, threads_for(count, 1), [&](std::size_t i) {
    const addr_t end = i + 1 < count ? piece_start(i + 1) : limit;
    pieces[i] = decode_piece(space, decoder, piece_start(i), end, limit);
  });
  // Each piece from where the decoding from the stretch's start enters it.
  addr_t ea = start;
  for (const decoded_piece& piece : pieces) {
    while (ea < piece.end && !piece.passes(ea)) ea = step(space, decoder, ea, limit, branches);
    if (ea >= piece.end) continue;
    const auto first = std::lower_bound(piece.branches.begin(), piece.branches.end(), ea,
                                        [](const direct_branch& b, addr_t a) { return b.at < a; });
    branches.insert(branches.end(), first, piece.branches.end());
    ea = piece.left_at;
  }
  return branches;
}

}  // namespace kernel::binary
