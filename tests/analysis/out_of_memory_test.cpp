// When the lists cannot grow, the analysis stops adding, keeps every entry
// within its array's room and says so in out_of_memory; nothing escapes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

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
  const long page_size = sysconf(_SC_PAGESIZE);
  return read == 1 && page_size > 0 ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(page_size) : 0;
}

enum exit_code { fine = 0, no_limit = 2, memory_lasted = 3, beyond_room = 4, index_wrong = 5 };

// What is wrong with a record whose walk ran out of memory: `fine` when it
// says so, keeps every entry within its arrays' room, its indexes agree with
// its lists, and adding stays refused.
exit_code check_walk_out_of_memory(function_graph& graph) {
  if (!graph.out_of_memory) return memory_lasted;
  const bool within_room = graph.node_count < graph.nodes.room() &&
                           graph.insn_count < graph.insns.room() &&
                           graph.edge_count < graph.edge_from.room() &&
                           graph.edge_count < graph.edge_to.room() &&
                           graph.call_site_count < graph.call_sites.room() &&
                           graph.call_site_count < graph.callee_numbers.room();
  // Lists that were never made have no room at all, and hold nothing.
  const bool never_made = !graph.insns.exists() && graph.insn_count == 0 && graph.node_count == 0;
  if (!within_room && !never_made) return beyond_room;
  for (std::int32_t i = 1; i < graph.insn_count; ++i) {
    if (graph.next_insn(graph.insns[i]) != graph.insns[i + 1]) return index_wrong;
  }
  for (std::int32_t i = 1; i <= graph.node_count; ++i) {
    if (!graph.is_node(graph.nodes[i])) return index_wrong;
  }
  if (graph.add_node(0x7fff'0000) || graph.add_insn(0x7fff'0000)) return index_wrong;
  return fine;
}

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
  const exit_code seen = check_walk_out_of_memory(graph);
  graph.release();
  std::_Exit(seen);
}

// A database whose walk grows every list many times: calls, conditional
// jumps and their fall-through, all in one function.
std::vector<kernel::item_record> branching_items(addr_t start, std::int32_t count) {
  std::vector<kernel::item_record> items;
  items.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const addr_t ea = start + 2 * static_cast<addr_t>(i);
    items.push_back(i % 3 == 0 ? test::code(ea, 2, "call", start, true) : test::code(ea, 2, "jz", start));
  }
  return items;
}

TEST(out_of_memory, the_walk_stops_adding_and_stays_within_room) {
#if defined(QTRELL_UNDER_ASAN)
  GTEST_SKIP() << "the sanitizer's allocator does not live within an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr addr_t START = 0x1000;
  constexpr std::int32_t ITEMS = 300'000;
  test::scoped_database db{branching_items(START, ITEMS), {test::function(START, START + 2 * ITEMS)}};
  EXPECT_EXIT(walk_with_no_memory_to_spare(), testing::ExitedWithCode(fine), "");
}

}  // namespace

namespace {

// Slot arrays whose allocations fail from number `refused_at` on (counting
// from 1), as when memory has run out; 0 refuses none.
int allocations_seen = 0;
int refused_at = 0;

void* refuse_one(void* slots, std::size_t bytes) noexcept {
  ++allocations_seen;
  return refused_at != 0 && allocations_seen >= refused_at ? nullptr : std::realloc(slots, bytes);
}

struct refusing_slot_memory {
  explicit refusing_slot_memory(int n) {
    allocations_seen = 0;
    refused_at = n;
    slot_memory::reallocate = refuse_one;
  }
  ~refusing_slot_memory() { slot_memory::reallocate = slot_memory::c_reallocate; }
  refusing_slot_memory(const refusing_slot_memory&) = delete;
  refusing_slot_memory& operator=(const refusing_slot_memory&) = delete;
};

// Memory running out at each allocation the lists make in turn, within the
// record's making and while the walk grows them: under the sanitizers too.
TEST(out_of_memory, lists_that_cannot_grow_at_any_step_stop_the_walk_cleanly) {
  constexpr addr_t START = 0x1000;
  constexpr std::int32_t ITEMS = 3'000;
  test::scoped_database db{branching_items(START, ITEMS), {test::function(START, START + 2 * ITEMS)}};

  int allocations_in_a_full_walk = 0;
  {
    const refusing_slot_memory counting(0);
    function_graph graph(0);
    graph.walk(graph.start);
    ASSERT_FALSE(graph.out_of_memory);
    allocations_in_a_full_walk = allocations_seen;
    graph.release();
  }
  ASSERT_GT(allocations_in_a_full_walk, 12) << "the lists should be made and grown";

  for (int n = 1; n <= allocations_in_a_full_walk; ++n) {
    SCOPED_TRACE(testing::Message() << "allocations from " << n << " of " << allocations_in_a_full_walk << " refused");
    const refusing_slot_memory refusing(n);
    function_graph graph(0);
    graph.walk(graph.start);
    EXPECT_EQ(check_walk_out_of_memory(graph), fine);
    graph.release();
  }
}

}  // namespace
