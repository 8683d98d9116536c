// When the lists cannot grow, the analysis stops adding, keeps every entry
// within its array's room and says so in out_of_memory; nothing escapes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define QTRELL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTRELL_UNDER_ASAN 1
#endif
#endif

namespace {

// The address space the process holds now, in bytes (0 when unknown).
rlim_t address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  return read == 1 ? static_cast<rlim_t>(pages) * 4096 : 0;
}

enum exit_code { fine = 0, no_limit = 2, memory_lasted = 3, beyond_room = 4, index_wrong = 5 };

// Runs in a child process: the limit leaves no room beyond what is mapped.
[[noreturn]] void walk_with_no_memory_to_spare() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  const rlim_t in_use = address_space_in_use();
  const rlimit limit{in_use, in_use};
  if (in_use == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(no_limit);

  function_graph graph(0);
  graph.walk(graph.start);
  if (!graph.out_of_memory) std::_Exit(memory_lasted);
  const bool within_room = graph.node_count < graph.nodes.room() &&
                           graph.insn_count < graph.insns.room() &&
                           graph.edge_count < graph.edge_from.room() &&
                           graph.edge_count < graph.edge_to.room() &&
                           graph.call_site_count < graph.call_sites.room() &&
                           graph.call_site_count < graph.callee_numbers.room();
  if (!within_room) std::_Exit(beyond_room);
  for (std::int32_t i = 1; i < graph.insn_count; ++i) {
    if (graph.next_insn(graph.insns[i]) != graph.insns[i + 1]) std::_Exit(index_wrong);
  }
  for (std::int32_t i = 1; i <= graph.node_count; ++i) {
    if (!graph.is_node(graph.nodes[i])) std::_Exit(index_wrong);
  }
  // Adding stops for good.
  if (graph.add_node(0x7fff'0000) || graph.add_insn(0x7fff'0000)) std::_Exit(index_wrong);
  graph.release();
  std::_Exit(fine);
}

TEST(out_of_memory, the_walk_stops_adding_and_stays_within_room) {
#if defined(QTRELL_UNDER_ASAN)
  GTEST_SKIP() << "the sanitizer's allocator does not live within an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr addr_t START = 0x1000;
  constexpr std::int32_t ITEMS = 300'000;
  std::vector<kernel::item> items;
  items.reserve(ITEMS);
  for (std::int32_t i = 0; i < ITEMS; ++i) {
    const addr_t ea = START + 2 * static_cast<addr_t>(i);
    items.push_back(i % 3 == 0 ? test::code(ea, 2, "call", START, true)
                               : test::code(ea, 2, "jz", START));
  }
  test::scoped_database db{std::move(items), {test::function(START, START + 2 * ITEMS)}};
  EXPECT_EXIT(walk_with_no_memory_to_spare(), testing::ExitedWithCode(fine), "");
}

}  // namespace
