#include "matching/pair_confidence.h"

#include <array>
#include <span>

namespace kernel::matching {
namespace {

// From this similarity up, pairs of a round were right this often.
struct step {
  double from = 0;
  double confidence = 0;
};

// Highest first; the last starts at 0. Each is the lower of two
// measurements (docs/diff.md), two releases of one large library and one
// program built at -O2 and at -O3, rounded down, and at most 0.99 where
// neither an import nor a name made the pair.
constexpr std::array<step, 1> CERTAIN = {{{0.0, 1.0}}};
constexpr std::array<step, 1> UNIQUE_TEXT = {{{0.0, 0.99}}};
constexpr std::array<step, 4> NEIGHBOURS = {{{0.3, 0.98}, {0.2, 0.96}, {0.1, 0.93}, {0.0, 0.62}}};
constexpr std::array<step, 3> SIMILAR = {{{0.5, 0.94}, {0.2, 0.89}, {0.0, 0.79}}};
constexpr std::array<step, 1> RUNS = {{{0.0, 0.99}}};
constexpr std::array<step, 1> TWINS = {{{0.0, 0.65}}};

std::span<const step> steps_of(match_round round) {
  switch (round) {
    case match_round::stub:
    case match_round::name: return CERTAIN;
    case match_round::exact:
    case match_round::text: return UNIQUE_TEXT;
    case match_round::neighbours: return NEIGHBOURS;
    case match_round::similarity: return SIMILAR;
    case match_round::runs: return RUNS;
    case match_round::twins: return TWINS;
  }
  return CERTAIN;
}

}  // namespace

double pair_confidence(match_round round, double similarity) {
  const std::span<const step> steps = steps_of(round);
  for (const step& s : steps) {
    if (similarity >= s.from) return s.confidence;
  }
  return steps.back().confidence;
}

}  // namespace kernel::matching
