// The rounds on tables written by hand: which functions each pairs, and
// which it must leave alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "matching/match_functions.h"
#include "tests/matching/made_tables.h"
#include "tests/support/case_name.h"

namespace {

using test::made_function;

struct rounds_case {
  const char* name;
  std::vector<made_function> old_functions;
  std::vector<made_function> new_functions;
  kernel::matching::match_options options;
  std::vector<std::string> pairs;  // "old -> new @round", in the old side's order
};

void PrintTo(const rounds_case& c, std::ostream* out) { *out << c.name; }

class Rounds : public testing::TestWithParam<rounds_case> {};

TEST_P(Rounds, PairExactlyTheseFunctions) {
  const rounds_case& c = GetParam();
  const auto old_table = test::made_table(c.old_functions);
  const auto new_table = test::made_table(c.new_functions);
  const auto state = kernel::matching::match_functions(old_table, new_table, c.options);
  EXPECT_EQ(test::pair_names(state), c.pairs);
}

constexpr kernel::matching::match_options BY_NAMES{};
constexpr kernel::matching::match_options NO_NAMES{.ignore_names = true};

made_function fn(std::string name, std::uint32_t crc, std::string digest, std::vector<std::uint64_t> blocks = {},
                 std::vector<std::uint32_t> callees = {}) {
  return {.name = std::move(name), .code_crc = crc, .text_digest = std::move(digest),
          .blocks = std::move(blocks), .callees = std::move(callees)};
}

made_function sibling(std::string name, std::uint32_t crc, std::string digest, std::vector<std::uint32_t> callees = {}) {
  made_function f = fn(std::move(name), crc, std::move(digest), {}, std::move(callees));
  f.shape = 7;
  return f;
}

// Functions of one text have one shape.
made_function twin(std::string name, std::uint32_t crc, std::string digest) {
  made_function f = fn(std::move(name), crc, std::move(digest));
  f.shape = crc;
  return f;
}

made_function made_up(std::string name, std::uint32_t crc, std::string digest) {
  made_function f = fn(std::move(name), crc, std::move(digest));
  f.own_name = false;
  return f;
}

made_function sized(made_function f, std::int32_t instructions) {
  f.instructions = instructions;
  return f;
}

made_function stub(std::string import, std::uint32_t crc) {
  made_function f = fn(import, crc, "d" + import, {crc});
  f.import = std::move(import);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rounds,
    testing::Values(
        // Round 1 wants both fingerprints; round 3 takes the text alone.
        rounds_case{"exact_then_moved_code",
                    {fn("a", 1, "da"), fn("moved", 5, "dm")},
                    {fn("a2", 1, "da"), fn("moved2", 6, "dm")},
                    NO_NAMES,
                    {"a -> a2 @1", "moved -> moved2 @3"}},
        // Stubs alike pair in no round of fingerprints, nor at random by
        // their equal blocks, but by their place: the run before a pair.
        rounds_case{"equal_texts_paired_by_their_place",
                    {fn("stub1", 9, "ds", {100}), fn("stub2", 9, "ds", {100}), fn("a", 1, "da")},
                    {fn("stub3", 9, "ds", {100}), fn("stub4", 9, "ds", {100}), fn("a2", 1, "da")},
                    NO_NAMES,
                    {"stub1 -> stub3 @6", "stub2 -> stub4 @6", "a -> a2 @1"}},
        // Runs between the same two pairs; a pair that crosses an earlier
        // one (c) is no anchor, and the run beyond it still pairs.
        rounds_case{"runs_between_pairs_in_order",
                    {fn("a", 1, "da"), twin("s1", 9, "ds"), twin("s2", 9, "ds"), fn("b", 2, "db"), fn("c", 3, "dc"),
                     twin("t1", 8, "dt"), twin("t2", 8, "dt"), fn("e", 4, "de")},
                    {fn("a", 1, "da"), twin("s3", 9, "ds"), twin("s4", 9, "ds"), fn("c", 3, "dc"), fn("b", 2, "db"),
                     twin("t3", 8, "dt"), twin("t4", 8, "dt"), fn("e", 4, "de")},
                    NO_NAMES,
                    {"a -> a @1", "s1 -> s3 @6", "s2 -> s4 @6", "b -> b @1", "c -> c @1", "t1 -> t3 @6",
                     "t2 -> t4 @6", "e -> e @1"}},
        // Runs of other lengths pair nothing by place; a text held as often
        // on both sides then pairs in address order.
        rounds_case{"runs_that_disagree",
                    {fn("a", 1, "da"), twin("s1", 9, "ds"), twin("s2", 9, "ds"), fn("t", 8, "dt"), fn("b", 2, "db")},
                    {fn("a", 1, "da"), fn("z", 7, "dz"), fn("t", 8, "dt"), twin("s3", 9, "ds"), twin("s4", 9, "ds"),
                     fn("b", 2, "db")},
                    NO_NAMES,
                    {"a -> a @1", "s1 -> s3 @7", "s2 -> s4 @7", "t -> t @1", "b -> b @1"}},
        // Siblings judged together: one text of the group held on one side
        // only, and none of the group pairs by order.
        rounds_case{"siblings_held_unevenly",
                    {sibling("a", 1, "d1"), sibling("b", 2, "d2"), sibling("b2", 2, "d2")},
                    {fn("z", 5, "dz"), fn("z2", 6, "dz2"), fn("z3", 7, "dz3"), sibling("x", 2, "d2"),
                     sibling("x2", 2, "d2")},
                    NO_NAMES,
                    {}},
        // A digest twice on the old side, once on the new elsewhere: the
        // new one cannot know which of the two it is...
        rounds_case{"shared_on_one_side_only",
                    {fn("stub1", 9, "ds"), fn("stub2", 9, "ds")},
                    {fn("x", 1, "dx"), fn("y", 2, "dy"), fn("stub3", 9, "ds")},
                    NO_NAMES,
                    {}},
        // ...unless it stands where one of them stands.
        rounds_case{"twin_at_the_same_start",
                    {fn("stub1", 9, "ds"), fn("stub2", 9, "ds")},
                    {fn("x", 1, "dx"), fn("stub3", 9, "ds")},
                    NO_NAMES,
                    {"stub2 -> stub3 @7"}},
        // Wrappers alike but for a constant swap it between releases: b's
        // code is x's, yet b became y. Their own texts pair none of them...
        rounds_case{"siblings_wait",
                    {sibling("a", 1, "d1"), sibling("b", 2, "d2")},
                    {sibling("x", 2, "d2"), sibling("y", 3, "d3")},
                    NO_NAMES,
                    {}},
        // ...their callers do.
        rounds_case{"siblings_paired_by_their_callers",
                    {fn("pa", 5, "dpa", {}, {2}), fn("pb", 6, "dpb", {}, {3}), sibling("a", 1, "d1"),
                     sibling("b", 2, "d2")},
                    {fn("pa", 5, "dpa", {}, {3}), fn("pb", 6, "dpb", {}, {2}), sibling("y", 3, "d3"),
                     sibling("x", 2, "d2")},
                    NO_NAMES,
                    {"pa -> pa @1", "pb -> pb @1", "a -> x @4", "b -> y @4"}},
        // The file's own names pair where fingerprints differ; made-up names
        // and names held twice do not.
        rounds_case{"own_names_only",
                    {fn("f", 1, "d1"), made_up("sub_1010", 2, "d2"), fn("dup", 3, "d3"), fn("dup", 4, "d4")},
                    {fn("f", 11, "e1"), made_up("sub_1010", 12, "e2"), fn("dup", 13, "e3")},
                    BY_NAMES,
                    {"f -> f @2"}},
        rounds_case{"names_ignored",
                    {fn("f", 1, "d1")},
                    {fn("f", 11, "e1")},
                    NO_NAMES,
                    {}},
        // The surest round wins: equal fingerprints pair before equal names
        // could pair f with the other f.
        rounds_case{"exact_before_names",
                    {fn("f", 1, "d1"), fn("g", 2, "d2")},
                    {fn("g", 1, "d1"), fn("f", 2, "d2")},
                    BY_NAMES,
                    {"f -> g @1", "g -> f @1"}},
        // The one unpaired callee between two paired ones.
        rounds_case{"callee_between_anchors",
                    {fn("caller", 1, "dc", {}, {1, 2, 3}), fn("x", 2, "dx"), fn("b", 3, "db"), fn("y", 4, "dy")},
                    {fn("caller", 1, "dc", {}, {1, 2, 3}), fn("x", 2, "dx"), fn("c", 5, "dz"), fn("y", 4, "dy")},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1", "b -> c @4", "y -> y @1"}},
        // The one callee between anchors, but its blocks have nothing of
        // the other's: below the floor it stays alone, at a floor of 0 it
        // is paired.
        rounds_case{"neighbours_below_the_floor",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("b", 3, "db", {1, 2, 3, 4})},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("c", 5, "dz", {5, 6, 7, 8})},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1"}},
        rounds_case{"neighbours_without_a_floor",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("b", 3, "db", {1, 2, 3, 4})},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("c", 5, "dz", {5, 6, 7, 8})},
                    {.ignore_names = true, .neighbour_floor = 0},
                    {"caller -> caller @1", "x -> x @1", "b -> c @4"}},
        // A single block against a single block of like size (4 and 6
        // instructions) stands below the floor: an edited small function;
        // of unlike size (4 and 7) it does not.
        rounds_case{"single_blocks_of_like_size",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), sized(fn("b", 3, "db", {1}), 4)},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), sized(fn("c", 5, "dz", {2}), 6)},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1", "b -> c @4"}},
        rounds_case{"single_blocks_of_unlike_size",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), sized(fn("b", 3, "db", {1}), 4)},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), sized(fn("c", 5, "dz", {2}), 7)},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1"}},
        // Stubs of two imports are never neighbours, at any floor.
        rounds_case{"stubs_of_two_imports",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), stub("puts", 3)},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), stub("fputs", 4)},
                    {.ignore_names = true, .neighbour_floor = 0},
                    {"caller -> caller @1", "x -> x @1"}},
        // Two stretches propose it (the callees of caller, the callers of
        // z): the floor does not apply.
        rounds_case{"neighbours_twice_proposed",
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("b", 3, "db", {1, 2, 3, 4}, {3}),
                     fn("z", 4, "dz")},
                    {fn("caller", 1, "dc", {}, {1, 2}), fn("x", 2, "dx"), fn("c", 5, "de", {5, 6, 7, 8}, {3}),
                     fn("z", 4, "dz")},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1", "b -> c @4", "z -> z @1"}},
        // A caller found through the pair it calls.
        rounds_case{"lone_caller",
                    {fn("p", 1, "dp", {}, {1}), fn("x", 2, "dx")},
                    {fn("q", 7, "dq", {}, {1}), fn("x", 2, "dx")},
                    NO_NAMES,
                    {"p -> q @4", "x -> x @1"}},
        rounds_case{"two_callees_in_one_stretch",
                    {fn("caller", 1, "dc", {}, {1, 2, 3}), fn("b1", 3, "db1"), fn("b2", 4, "db2"), fn("y", 5, "dy")},
                    {fn("caller", 1, "dc", {}, {1, 2, 3}), fn("c1", 6, "dc1"), fn("c2", 7, "dc2"), fn("y", 5, "dy")},
                    NO_NAMES,
                    {"caller -> caller @1", "y -> y @1"}},
        // Two pairs propose two partners for b: b stays alone.
        rounds_case{"conflicting_proposals",
                    {fn("p1", 1, "d1", {}, {2}), fn("p2", 2, "d2", {}, {2}), fn("b", 3, "db")},
                    {fn("p1", 1, "d1", {}, {2}), fn("p2", 2, "d2", {}, {3}), fn("c", 4, "dc"), fn("d", 5, "dd")},
                    NO_NAMES,
                    {"p1 -> p1 @1", "p2 -> p2 @1"}},
        // The calls were rearranged: x and y swap places, so nothing lies
        // between them in the same order on both sides.
        rounds_case{"rearranged_calls",
                    {fn("caller", 1, "dc", {}, {1, 2, 3}), fn("x", 2, "dx"), fn("b", 3, "db"), fn("y", 4, "dy")},
                    {fn("caller", 1, "dc", {}, {3, 2, 1}), fn("x", 2, "dx"), fn("c", 5, "dz"), fn("y", 4, "dy")},
                    NO_NAMES,
                    {"caller -> caller @1", "x -> x @1", "y -> y @1"}},
        // Three of five blocks alike: above the default threshold.
        rounds_case{"similar_blocks",
                    {fn("u", 1, "du", {1, 2, 3, 4})},
                    {fn("v", 2, "dv", {1, 2, 3, 5})},
                    NO_NAMES,
                    {"u -> v @5"}},
        rounds_case{"below_the_threshold",
                    {fn("u", 1, "du", {1, 2, 3, 4})},
                    {fn("v", 2, "dv", {1, 2, 3, 5})},
                    {.ignore_names = true, .similarity_threshold = 0.7},
                    {}},
        // v is as alike to u as w is: neither is u's partner.
        rounds_case{"tie_for_the_best",
                    {fn("u", 1, "du", {1, 2})},
                    {fn("v", 2, "dv", {1, 2, 3}), fn("w", 3, "dw", {1, 2, 4})},
                    NO_NAMES,
                    {}},
        // u1 and u2 both like v best; v likes u1 best.
        rounds_case{"mutual_best_only",
                    {fn("u1", 1, "d1", {1, 2, 3, 4}), fn("u2", 2, "d2", {1, 2, 3, 9})},
                    {fn("v", 3, "dv", {1, 2, 3, 4, 5})},
                    NO_NAMES,
                    {"u1 -> v @5"}},
        // A pair by similarity anchors the neighbour round in turn.
        rounds_case{"similarity_gives_neighbours",
                    {fn("u", 1, "du", {1, 2, 3, 4}, {1}), fn("b", 2, "db")},
                    {fn("v", 3, "dv", {1, 2, 3, 5}, {1}), fn("c", 4, "dc")},
                    NO_NAMES,
                    {"u -> v @5", "b -> c @4"}}),
    test::case_name{});

}  // namespace
