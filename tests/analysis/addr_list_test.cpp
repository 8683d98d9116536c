// The list rules shared by the record's four lists: positions, no entry
// twice, paired arrays under one count, room, next_insn and the callee
// lookup of a new call site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

enum class list_kind { nodes, insns, edges, call_sites };

// One addition; `to` is used by the edge list only.
struct addition {
  addr_t value;
  addr_t to = 0;
  bool operator==(const addition&) const = default;
};

struct list_case {
  std::string name;
  list_kind kind;
  std::vector<addition> additions;
  std::vector<bool> reported;  // empty: every addition is new
  // Slots expected in every array of the list, counting the unused slot 0.
  std::int32_t room;
};

void PrintTo(const list_case& c, std::ostream* out) { *out << c.name; }

// Addresses run upwards from base without repeats: distinct(3) gives 0x1000, 0x1001 and 0x1002.
// Every entry has the same second address, 0x2000, so edges made from it differ in their first end
// only.
std::vector<addition> distinct(int count, addr_t base = 0x1000) {
  std::vector<addition> made;
  for (int i = 0; i < count; ++i) made.push_back({base + static_cast<addr_t>(i), 0x2000});
  return made;
}

bool add(function_graph& graph, list_kind kind, addition a) {
  switch (kind) {
    case list_kind::nodes: return graph.add_node(a.value);
    case list_kind::insns: return graph.add_insn(a.value);
    case list_kind::edges: return graph.add_edge(a.value, a.to);
    case list_kind::call_sites: return graph.add_call_site(a.value);
  }
  return false;
}

std::int32_t count_of(const function_graph& graph, list_kind kind) {
  switch (kind) {
    case list_kind::nodes: return graph.node_count;
    case list_kind::insns: return graph.insn_count;
    case list_kind::edges: return graph.edge_count;
    case list_kind::call_sites: return graph.call_site_count;
  }
  return -1;
}

// Every array of the list: the paired lists have two.
std::vector<std::int32_t> rooms_of(const function_graph& graph, list_kind kind) {
  switch (kind) {
    case list_kind::nodes: return {graph.nodes.room()};
    case list_kind::insns: return {graph.insns.room()};
    case list_kind::edges: return {graph.edge_from.room(), graph.edge_to.room()};
    case list_kind::call_sites: return {graph.call_sites.room(), graph.callee_numbers.room()};
  }
  return {};
}

// Positions count from 1. A list with one address per entry leaves the second address at 0. For
// call sites the callee number is not returned, so the table checks only the address of the call.
addition entry_at(const function_graph& graph, list_kind kind, std::int32_t position) {
  switch (kind) {
    case list_kind::nodes: return {graph.nodes[position]};
    case list_kind::insns: return {graph.insns[position]};
    case list_kind::edges: return {graph.edge_from[position], graph.edge_to[position]};
    case list_kind::call_sites: return {graph.call_sites[position]};
  }
  return {};
}

// Values that are equal in the list's sense.
bool same_entry(list_kind kind, addition a, addition b) {
  // Ignoring the second address matters for the other lists: distinct() fills it with 0x2000,
  // while entry_at() returns 0 there.
  return kind == list_kind::edges ? a == b : a.value == b.value;
}

// One function at 0x1000 and a second at 0x2000 that calls may reach.
std::vector<kernel::item_record> fixture_items() {
  return {test::code(0x1000, 1, "push"), test::code(0x1001, 5, "call", 0x2000, true),
          test::code(0x1006, 1, "retn"), test::code(0x2000, 1, "retn")};
}

// The functions are numbered 0 and 1 here, so function_graph(0) is the caller, and the call at
// 0x1001 leads to function 1.
std::vector<kernel::function> fixture_functions() {
  return {test::function(0x1000, 0x1007, "caller"), test::function(0x2000, 0x2001, "callee")};
}

// A table of cases, each run with the two functions installed.
template <typename Case>
class on_fixture_database : public testing::TestWithParam<Case> {
 protected:
  // A member of the fixture, so the database is in place before the test body builds its record
  // and stays until the body has finished.
  test::scoped_database db{fixture_items(), fixture_functions()};
};

class addr_list_rules : public on_fixture_database<list_case> {};

// Keeps a plain vector as a model of the list: each addition is compared with the entries already
// in the model, and the record must give the same answer. Counts, rooms and stored positions are
// then checked against that model.
TEST_P(addr_list_rules, keeps_each_entry_once_in_order_with_room_to_spare) {
  const list_case& c = GetParam();
  function_graph graph(0);
  ASSERT_TRUE(graph.has_function());

  std::vector<addition> expected_entries;
  for (std::size_t i = 0; i < c.additions.size(); ++i) {
    const addition a = c.additions[i];
    bool is_new = true;
    for (const addition& present : expected_entries) is_new = is_new && !same_entry(c.kind, a, present);
    if (!c.reported.empty()) {
      // Checks the table, not the record: a wrongly written flag stops the case here. With an
      // empty flag list this check is skipped and the model alone decides what is new, as in
      // repeats_do_not_grow.
      ASSERT_EQ(c.reported[i], is_new) << "case table, addition " << i;
    }
    EXPECT_EQ(add(graph, c.kind, a), is_new) << "addition " << i;
    if (is_new) expected_entries.push_back(a);
  }

  const auto count = static_cast<std::int32_t>(expected_entries.size());
  EXPECT_EQ(count_of(graph, c.kind), count);
  for (std::int32_t room : rooms_of(graph, c.kind)) EXPECT_EQ(room, c.room);
  for (std::int32_t position = 1; position <= count; ++position) {
    const addition stored = entry_at(graph, c.kind, position);
    const addition wanted = expected_entries[static_cast<std::size_t>(position - 1)];
    EXPECT_TRUE(same_entry(c.kind, stored, wanted)) << "position " << position;
  }
  // Slot 0 is never written: it stays as created, zero.
  EXPECT_EQ(entry_at(graph, c.kind, 0), (addition{0, 0}));
  graph.release();
}

// The three instructions of the caller in fixture_items: push, call and retn.
constexpr addr_t P = 0x1000, Q = 0x1001, R = 0x1006;

// Each address comes twice in a row: with_repeats(9) makes 18 additions of which nine are new, so
// the list must stay at room 10 although more additions than slots were made.
std::vector<addition> with_repeats(int count) {
  std::vector<addition> made;
  for (const addition& a : distinct(count)) {
    made.push_back(a);
    made.push_back(a);
  }
  return made;
}

// Room grows in steps of ten and includes slot 0. Nine entries fill the first ten slots, the tenth
// needs an eleventh slot and brings 20, nineteen still fit, and twenty-five need 26 slots and so
// get 30. A refused repeat takes no slot. NO_ADDR and 0 are stored like other addresses, so
// neither may serve as an empty mark, and 0 must be reported as new although slot 0 already holds
// zero.
INSTANTIATE_TEST_SUITE_P(
    lists, addr_list_rules,
    testing::Values(
        list_case{"empty_node_list", list_kind::nodes, {}, {}, 10},
        list_case{"node_twice", list_kind::nodes, {{P}, {P}}, {true, false}, 10},
        list_case{"no_addr_is_an_ordinary_node", list_kind::nodes,
                  {{NO_ADDR}, {0}, {NO_ADDR}}, {true, true, false}, 10},
        list_case{"insn_twice_among_others", list_kind::insns,
                  {{P}, {Q}, {P}, {R}, {Q}}, {true, true, false, true, false}, 10},
        list_case{"no_addr_is_an_ordinary_insn", list_kind::insns, {{NO_ADDR}, {NO_ADDR}},
                  {true, false}, 10},
        list_case{"edges_equal_only_in_both_ends", list_kind::edges,
                  {{P, Q}, {P, R}, {R, Q}, {P, Q}, {Q, P}}, {true, true, true, false, true}, 10},
        list_case{"edge_to_no_addr", list_kind::edges, {{P, NO_ADDR}, {P, NO_ADDR}, {NO_ADDR, P}},
                  {true, false, true}, 10},
        list_case{"call_site_twice", list_kind::call_sites, {{Q}, {Q}, {P}}, {true, false, true},
                  10},
        list_case{"nine_nodes_need_no_growth", list_kind::nodes, distinct(9), {}, 10},
        list_case{"tenth_node_grows_to_20", list_kind::nodes, distinct(10), {}, 20},
        list_case{"nineteen_insns_stay_at_20", list_kind::insns, distinct(19), {}, 20},
        list_case{"twenty_five_insns_in_30", list_kind::insns, distinct(25), {}, 30},
        list_case{"repeats_do_not_grow", list_kind::nodes, with_repeats(9), {}, 10},
        list_case{"tenth_edge_grows_both_arrays", list_kind::edges, distinct(10), {}, 20},
        list_case{"twenty_five_edges_in_30", list_kind::edges, distinct(25), {}, 30},
        list_case{"twenty_five_call_sites_in_30", list_kind::call_sites, distinct(25), {}, 30}),
    test::case_name{});

struct next_insn_case {
  std::string name;
  std::vector<addr_t> insns;
  addr_t asked;
  addr_t expected;
};

void PrintTo(const next_insn_case& c, std::ostream* out) { *out << c.name; }

class next_insn_order : public on_fixture_database<next_insn_case> {};

TEST_P(next_insn_order, follows_the_list_not_the_addresses) {
  const next_insn_case& c = GetParam();
  function_graph graph(0);
  for (addr_t ea : c.insns) graph.add_insn(ea);
  EXPECT_EQ(graph.next_insn(c.asked), c.expected);
}

// NO_ADDR is the answer when the asked address is last or not in the list, but also when the next
// entry is NO_ADDR itself; the result alone does not tell these apart. The case far_past_growth
// asks for the tenth of twelve entries, which lies in the first slot added by growth.
INSTANTIATE_TEST_SUITE_P(
    lists, next_insn_order,
    testing::Values(next_insn_case{"first_to_second", {0x30, 0x10, 0x20}, 0x30, 0x10},
                    next_insn_case{"middle_to_last", {0x30, 0x10, 0x20}, 0x10, 0x20},
                    next_insn_case{"last_has_none", {0x30, 0x10, 0x20}, 0x20, NO_ADDR},
                    next_insn_case{"absent_has_none", {0x30, 0x10, 0x20}, 0x11, NO_ADDR},
                    next_insn_case{"single_entry_has_none", {0x30}, 0x30, NO_ADDR},
                    next_insn_case{"empty_list", {}, 0x30, NO_ADDR},
                    next_insn_case{"no_addr_as_an_entry", {0x30, NO_ADDR, 0x20}, NO_ADDR, 0x20},
                    next_insn_case{"entry_before_no_addr", {0x30, NO_ADDR, 0x20}, 0x30, NO_ADDR},
                    next_insn_case{"far_past_growth", {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8,
                                                       0x9, 0xa, 0xb, 0xc},
                                   0xa, 0xb}),
    test::case_name{});

// The callee number comes from the call's target and the function that holds it. 0x2000 lies in
// function 1; a missing target and 0x3000, which has an item but no function, both give
// NO_FUNCTION, and the call site is still added.
TEST(call_sites, a_new_call_gets_its_callee_number_from_the_host) {
  test::scoped_database db{
      {test::code(0x1000, 5, "call", 0x2000, true), test::code(0x1005, 5, "call", NO_ADDR, true),
       test::code(0x100a, 5, "call", 0x3000, true), test::code(0x100f, 1, "retn"),
       test::code(0x2000, 1, "retn"), test::code(0x3000, 1, "retn")},
      {test::function(0x1000, 0x1010), test::function(0x2000, 0x2001)}};
  function_graph graph(0);
  EXPECT_TRUE(graph.add_call_site(0x1000));
  EXPECT_TRUE(graph.add_call_site(0x1005));  // no code reference
  EXPECT_TRUE(graph.add_call_site(0x100a));  // target in no function
  ASSERT_EQ(graph.call_site_count, 3);
  EXPECT_EQ(graph.callee_numbers[1], 1);
  EXPECT_EQ(graph.callee_numbers[2], NO_FUNCTION);
  EXPECT_EQ(graph.callee_numbers[3], NO_FUNCTION);
}

TEST(call_sites, a_present_call_does_not_ask_the_host_again) {
  test::scoped_database db{fixture_items(), fixture_functions()};
  function_graph graph(0);
  ASSERT_TRUE(graph.add_call_site(0x1001));
  ASSERT_EQ(graph.callee_numbers[1], 1);

  // The host now answers differently for the same call: a new lookup would
  // show in callee_numbers.
  kernel::install_database(
      kernel::database::from_items({test::code(0x1001, 5, "call", 0x5000, true),
                                    test::code(0x1006, 5, "call", 0x5000, true)},
                                   {test::function(0x1000, 0x1007)}),
      test::quiet_ui());
  EXPECT_FALSE(graph.add_call_site(0x1001));
  // Shows that the second database is in force: this call also goes to 0x5000, which lies in no
  // function, so a fresh lookup gives NO_FUNCTION while 0x1001 keeps the 1 it got earlier.
  EXPECT_TRUE(graph.add_call_site(0x1006));
  ASSERT_EQ(graph.call_site_count, 2);
  EXPECT_EQ(graph.callee_numbers[1], 1);
  EXPECT_EQ(graph.callee_numbers[2], NO_FUNCTION);
}

TEST(lookups, is_node_sees_exactly_the_added_nodes) {
  test::scoped_database db{fixture_items(), fixture_functions()};
  function_graph graph(0);
  EXPECT_FALSE(graph.is_node(0x1000));
  EXPECT_FALSE(graph.is_node(NO_ADDR));
  for (const addition& a : distinct(25)) graph.add_node(a.value);
  graph.add_node(NO_ADDR);
  EXPECT_TRUE(graph.is_node(0x1000));
  // distinct(25) ends at 0x1000 + 24 = 0x1018; 0x1019 below is the first address past it.
  EXPECT_TRUE(graph.is_node(0x1018));
  EXPECT_TRUE(graph.is_node(NO_ADDR));
  EXPECT_FALSE(graph.is_node(0x1019));
  // The unused slot 0 holds zero, so a search that began there instead of at position 1 would
  // wrongly find address 0.
  EXPECT_FALSE(graph.is_node(0));
  // An instruction or an edge end is no node.
  graph.add_insn(0x3000);
  graph.add_edge(0x3001, 0x3002);
  EXPECT_FALSE(graph.is_node(0x3000));
  EXPECT_FALSE(graph.is_node(0x3002));
}

}  // namespace
