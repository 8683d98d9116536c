// The explicit-stack walk against a plain recursive walk written straight
// from the algorithm, with linear lists, on many small generated functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/analysis/graph_lists.h"
#include "tests/support/test_host.h"

namespace {

using test::graph_lists;

// Generates small random functions from seeds, analyses each one with function_graph and with a
// recursive reference, and demands the same lists from both. The two read the same database, and
// the reference takes its start and last address from the graph, so those bounds are not
// themselves under test. Counters over all seeds show that the unusual paths were reached; without
// them the comparison could pass on trivial functions.
bool starts_with_folded(const char* text, const char* lower_prefix) {
  for (; *lower_prefix != '\0'; ++text, ++lower_prefix) {
    const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text + 32) : *text;
    if (c != *lower_prefix) return false;
  }
  return true;
}

// Nests on the call stack and searches every list from the front: fine for
// the small functions it is given.
struct reference_analysis {
  addr_t start;
  addr_t last;
  graph_lists lists;

  // Returns whether the entry was new; the walk starts from a target only on true, which is what
  // ends the recursion on loops.
  template <typename T>
  static bool append(std::vector<T>& list, const T& entry) {
    for (const T& present : list) {
      if (present == entry) return false;
    }
    list.push_back(entry);
    return true;
  }

  bool add_node(addr_t ea) { return append(lists.nodes, ea); }
  void add_insn(addr_t ea) { append(lists.insns, ea); }
  void add_edge(addr_t from, addr_t to) { append(lists.edges, test::edge{from, to}); }
  void add_call_site(addr_t ea) {
    for (const test::call_site& present : lists.call_sites) {
      if (present.call == ea) return;
    }
    lists.call_sites.push_back({ea, host_func_number(host_first_code_ref(ea))});
  }
  [[nodiscard]] bool in_body(addr_t ea) const { return ea >= start && ea <= last; }

  // A branch to the start of another function is a tail call: not walked.
  [[nodiscard]] bool walks_to(addr_t ea) const {
    const std::int32_t number = host_func_number(ea);
    const func_record* function = host_func_by_number(number);
    return function == nullptr || function->start == start || function->start != ea;
  }

  void walk(addr_t a) {
    add_node(a);
    if (a == NO_ADDR) return;
    for (;;) {
      add_insn(a);
      char mnemonic[1024] = {};
      host_mnemonic(a, mnemonic, sizeof mnemonic);
      const addr_t t = host_first_code_ref(a);
      const addr_t n = host_next_item(a);
      const bool jump = t != NO_ADDR && mnemonic[0] == 'j';
      if (jump && starts_with_folded(mnemonic, "jmp")) {
        if (!in_body(a) && in_body(t)) {
          add_edge(a, t);
          return;
        }
        add_edge(a, t);
        if (in_body(a) && !in_body(t) && add_node(t) && walks_to(t)) walk(t);
        if (in_body(n) && add_node(n)) walk(n);
        if (add_node(t) && walks_to(t)) walk(t);
        return;
      }
      if (jump) {
        add_edge(a, n);
        add_edge(a, t);
        if (in_body(a) && !in_body(t) && add_node(t) && walks_to(t)) walk(t);
        if (add_node(n) && walks_to(n)) walk(n);
        if (add_node(t) && walks_to(t)) walk(t);
        return;
      }
      if (host_is_call(a)) add_call_site(a);
      if (!in_body(a) && starts_with_folded(mnemonic, "ret")) return;
      if (a == last || n == NO_ADDR) return;
      a = n;
    }
  }

  // What analyze does after its walk from the start.
  void add_edge_destinations() {
    for (std::size_t i = 0; i < lists.edges.size(); ++i) add_node(lists.edges[i].to);
  }
};

// Below the generated items, so that runs through them never reach it.
constexpr addr_t CALLEE = 0x800;

struct generated_function {
  std::vector<kernel::item_record> items;
  addr_t start;
  addr_t end;
  // CALLEE, and now and then a neighbour made of the items after the end.
  std::vector<kernel::function> others;
};

// Items from 0x1000 with small gaps; a few may lie before the function's
// start and any number after its end, which may form another function.
// Targets mostly hit item heads, some miss every item, some are absent.
generated_function generate(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  static const char* const mnemonics[] = {"push", "mov",  "nop",  "retn", "ret", "RETF",
                                          "jmp",  "jMp",  "jz",   "jnz",  "j",   "JZ",
                                          "Jmp",  "loop", "call", "call", "xor", ""};

  const std::uint32_t count = 1 + pick(24);
  std::vector<addr_t> heads;
  std::vector<std::uint32_t> sizes;
  addr_t ea = 0x1000;
  for (std::uint32_t i = 0; i < count; ++i) {
    heads.push_back(ea);
    sizes.push_back(1 + pick(4));
    ea += sizes.back() + (pick(4) == 0 ? pick(3) : 0);
  }

  generated_function made;
  const std::uint32_t first = pick(count < 3 ? count : 3);
  const std::uint32_t final = first + pick(count - first);
  made.start = heads[first];
  made.end = heads[final] + 1 + pick(sizes[final]);  // its last item is `final`

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string mnemonic = mnemonics[pick(std::size(mnemonics))];
    addr_t target = NO_ADDR;
    switch (pick(10)) {
      case 0: case 1: case 2: break;
      case 3: target = CALLEE; break;
      case 4: target = heads[i] + 1; break;  // mostly inside an item
      default: target = heads[pick(count)]; break;
    }
    const bool call = mnemonic == "call" || pick(20) == 0;
    made.items.push_back(test::code(heads[i], sizes[i], mnemonic, target, call));
  }
  made.items.push_back(test::code(CALLEE, 1, "retn"));
  made.others.push_back(test::function(CALLEE, CALLEE + 1));
  // Drawn last, so that the items of a seed stay as they were without it.
  if (final + 1 < count && pick(2) == 0) {
    made.others.push_back(test::function(heads[final + 1], heads[count - 1] + sizes[count - 1]));
  }
  return made;
}

// A tail call left unwalked: an edge to another function's start that no
// run visited.
bool has_unwalked_tail_call(const graph_lists& lists, const std::vector<kernel::function>& others) {
  for (const test::edge& e : lists.edges) {
    for (const kernel::function& other : others) {
      if (e.to == other.start && std::find(lists.insns.begin(), lists.insns.end(), e.to) == lists.insns.end()) {
        return true;
      }
    }
  }
  return false;
}

// Another function's code walked from its middle, as outlying code.
bool walks_into_another_function(const graph_lists& lists, const std::vector<kernel::function>& others) {
  for (addr_t insn : lists.insns) {
    for (const kernel::function& other : others) {
      if (insn > other.start && insn < other.end) return true;
    }
  }
  return false;
}

TEST(reference_walk, explicit_stack_makes_the_same_additions_as_nested_walks) {
  int with_no_addr_node = 0;
  int with_outlying_node = 0;
  int with_call_sites = 0;
  int with_analyze_nodes = 0;
  int with_tail_call = 0;
  int with_walk_into_another_function = 0;
  constexpr std::uint32_t FUNCTIONS = 3000;
  for (std::uint32_t seed = 1; seed <= FUNCTIONS; ++seed) {
    generated_function f = generate(seed);
    std::vector<kernel::function> functions = f.others;
    functions.push_back(test::function(f.start, f.end));
    test::scoped_database db{std::move(f.items), std::move(functions)};
    function_graph graph(host_func_number(f.start));
    ASSERT_TRUE(graph.has_function());
    graph.analyze();
    const graph_lists lists = test::lists_of(graph);

    reference_analysis reference{graph.start, graph.last, {}};
    reference.walk(reference.start);
    const std::size_t walked_nodes = reference.lists.nodes.size();
    reference.add_edge_destinations();
    ASSERT_EQ(lists, reference.lists) << "seed " << seed;
    with_no_addr_node += graph.is_node(NO_ADDR) ? 1 : 0;
    graph.release();

    for (addr_t node : lists.nodes) {
      if (node != NO_ADDR && (node < reference.start || node > reference.last)) {
        ++with_outlying_node;
        break;
      }
    }
    with_call_sites += lists.call_sites.empty() ? 0 : 1;
    with_analyze_nodes += reference.lists.nodes.size() > walked_nodes ? 1 : 0;
    with_tail_call += has_unwalked_tail_call(lists, f.others) ? 1 : 0;
    with_walk_into_another_function += walks_into_another_function(lists, f.others) ? 1 : 0;
  }
  // The generated functions reach the walk's rarer paths.
  EXPECT_GT(with_no_addr_node, 0);
  EXPECT_GT(with_outlying_node, 0);
  EXPECT_GT(with_call_sites, 0);
  EXPECT_GT(with_analyze_nodes, 0);
  EXPECT_GT(with_tail_call, 0);
  EXPECT_GT(with_walk_into_another_function, 0);
}

}  // namespace
