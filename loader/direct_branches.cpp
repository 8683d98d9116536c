#include "loader/direct_branches.h"

#include <algorithm>
#include <iterator>

#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Decodes the instruction at ea (limit bounds it) and adds it to branches
// if it is a direct call or unconditional jump; returns the address after
// it, or after the byte at ea where nothing decodes.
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

}  // namespace

// One piece's decoding from its first byte, with its stretch's end as the
// limit: the addresses it passed in the piece, its branches, and where it
// left the piece.
struct decoded_stretches::piece {
  addr_t start = 0;
  addr_t end = 0;
  addr_t limit = 0;  // the stretch's end
  std::vector<bool> passed;
  std::vector<direct_branch> branches;
  addr_t left_at = 0;

  [[nodiscard]] bool passes(addr_t ea) const { return ea >= start && ea < end && passed[ea - start]; }

  // The last address the decoding passed before `before`, from `from` on
  // (which it passed).
  [[nodiscard]] addr_t last_passed_before(addr_t from, addr_t before) const {
    addr_t ea = std::min(before, end);
    while (ea > from && !passed[--ea - start]) {
    }
    return ea;
  }
  // Where the instruction the decoding passed at ea ends.
  [[nodiscard]] addr_t next_passed_after(addr_t ea) const {
    for (++ea; ea < end; ++ea) {
      if (passed[ea - start]) return ea;
    }
    return left_at;
  }
};

decoded_stretches::decoded_stretches(const address_space& space, const instruction_decoder& decoder,
                                     std::span<const code_stretch> stretches, std::size_t piece_bytes)
    : space_(space), decoder_(decoder), stretches_(stretches.begin(), stretches.end()) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  std::size_t bytes = 0;
  for (const code_stretch& s : stretches_) {
    first_piece_.push_back(pieces_.size());
    for (std::size_t at = s.start; at < s.end; at += piece_bytes) {
      const auto start = static_cast<addr_t>(at);
      const auto end = static_cast<addr_t>(std::min<std::size_t>(at + piece_bytes, s.end));
      pieces_.push_back({.start = start, .end = end, .limit = s.end, .passed = {}, .branches = {}, .left_at = start});
    }
    bytes += s.end - s.start;
  }
  first_piece_.push_back(pieces_.size());
  const std::size_t threads = threads_for(bytes, DIRECT_BRANCH_PIECE);
  spread_over_threads(
      pieces_.size(), threads,
      [this](std::size_t i) {
        piece& p = pieces_[i];
        p.passed.assign(p.end - p.start, false);
        addr_t ea = p.start;
        while (ea < p.end) {
          p.passed[ea - p.start] = true;
          ea = step(space_, decoder_, ea, p.limit, p.branches);
        }
        p.left_at = ea;
      },
      per_take_for(pieces_.size(), threads));
}

decoded_stretches::~decoded_stretches() = default;

void decoded_stretches::add_from_piece(const piece& p, addr_t& ea, addr_t limit,
                                       std::vector<direct_branch>& branches) const {
  // Decoded anew until the decoding falls into step with the piece's.
  while (ea < p.end && ea < limit && !p.passes(ea)) ea = step(space_, decoder_, ea, limit, branches);
  if (ea >= p.end || ea >= limit) return;
  // The piece's instructions from ea on, up to one that a nearer limit
  // cuts off: from there the bytes are decoded anew.
  addr_t stop = p.end;
  if (limit < p.limit && limit <= p.left_at) {
    const addr_t last = p.last_passed_before(ea, limit);
    stop = p.next_passed_after(last) == limit ? limit : last;
  }
  const auto first = std::lower_bound(p.branches.begin(), p.branches.end(), ea,
                                      [](const direct_branch& b, addr_t a) { return b.at < a; });
  const auto last = std::lower_bound(first, p.branches.end(), stop,
                                     [](const direct_branch& b, addr_t a) { return b.at < a; });
  branches.insert(branches.end(), first, last);
  ea = stop == p.end ? p.left_at : stop;
}

std::vector<direct_branch> decoded_stretches::between(addr_t from, addr_t limit) const {
  std::vector<direct_branch> branches;
  addr_t ea = from;
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), from,
                                      [](addr_t a, const code_stretch& s) { return a < s.start; });
  if (after != stretches_.begin() && limit <= std::prev(after)->end) {
    const auto s = static_cast<std::size_t>(std::prev(after) - stretches_.begin());
    for (std::size_t i = first_piece_[s]; i < first_piece_[s + 1] && ea < limit; ++i) {
      if (pieces_[i].end > ea) add_from_piece(pieces_[i], ea, limit, branches);
    }
  }
  while (ea < limit) ea = step(space_, decoder_, ea, limit, branches);
  return branches;
}

}  // namespace kernel::binary
