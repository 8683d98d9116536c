// Work spread over threads: every index once, failures carried back, and a
// large region's texts, formatted on several threads, equal to those
// formatted one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/helper_threads.h"
#include "loader/work_queue.h"
#include "loader/work_spread.h"
#include "tests/loader/code_fixture.h"

namespace {

using kernel::binary::spread_over_threads;
using kernel::binary::threads_for;
using kernel::binary::work_queue;

TEST(WorkSpread, RunsEveryIndexOnce) {
  for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
    for (const std::size_t per_take : {1u, 3u, 64u, 5000u}) {
      SCOPED_TRACE(testing::Message() << count << " items, " << per_take << " a take");
      std::vector<std::atomic<int>> runs(count);
      spread_over_threads(count, 8, [&runs](std::size_t i) { ++runs[i]; }, per_take);
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
  }
  EXPECT_EQ(kernel::binary::per_take_for(1000, 4, 10), 25u);
  EXPECT_EQ(kernel::binary::per_take_for(10, 4), 1u);
}

// Each copy of a task that started has finished when run returns, and
// helpers started once serve every later run.
TEST(HelperThreads, RunReturnsOnceEveryStartedCopyIsDoneAndReusesItsHelpers) {
  kernel::binary::helper_threads& helpers = kernel::binary::helper_threads::of_this_run();
  for (const std::size_t wanted : {3u, 3u, 1u, 5u}) {
    SCOPED_TRACE(testing::Message() << wanted << " helpers wanted");
    const std::size_t before = helpers.started();
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> left{1000};
    helpers.run(wanted, [&] {
      ++started;
      while (left.fetch_sub(1) > 0) std::this_thread::yield();
      ++finished;
    });
    EXPECT_EQ(finished.load(), started.load());
    EXPECT_GE(started.load(), 1) << "the caller runs its own copy";
    EXPECT_LE(started.load(), static_cast<int>(wanted) + 1);
    EXPECT_EQ(helpers.started(), std::max(before, wanted)) << "no helper is started twice";
  }
}

// A copy that throws, the caller's or a helper's, reaches the caller once
// every copy that started is done, and leaves no job behind for the
// helpers to find after the caller's frame is gone.
TEST(HelperThreads, AFailingCopyReachesTheCallerAndLeavesNoJobBehind) {
  kernel::binary::helper_threads& helpers = kernel::binary::helper_threads::of_this_run();
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool caller_fails : {true, false}) {
    SCOPED_TRACE(caller_fails ? "the caller's copy fails" : "a helper's copy fails");
    std::mutex lock;
    std::condition_variable helper_began;
    bool began = false;
    bool helpers_there = true;
    const auto task = [&] {
      if (std::this_thread::get_id() == caller) {
        if (caller_fails) throw std::runtime_error("caller");
        // Waits for a helper's copy, which fails, unless no helper could start.
        helpers_there = helpers.started() > 0;
        std::unique_lock hold(lock);
        helper_began.wait(hold, [&] { return began || !helpers_there; });
        return;
      }
      {
        const std::lock_guard hold(lock);
        began = true;
      }
      helper_began.notify_all();
      if (!caller_fails) throw std::runtime_error("helper");
    };
    std::string thrown;
    try {
      helpers.run(3, task);
    } catch (const std::runtime_error& failure) {
      thrown = failure.what();
    }
    if (!helpers_there) GTEST_SKIP() << "the system started no helper thread";
    EXPECT_EQ(thrown, caller_fails ? "caller" : "helper");
    EXPECT_EQ(helpers.jobs_waiting(), 0u);
  }
}

// Two callers at once share the helpers, and neither waits on the other's
// work nor leaves any of its own undone.
TEST(WorkSpread, CallersOnSeveralThreadsEachGetAllTheirWorkDone) {
  constexpr std::size_t CALLERS = 4;
  constexpr std::size_t ITEMS = 5000;
  std::vector<std::vector<std::atomic<int>>> runs(CALLERS);
  for (auto& r : runs) r = std::vector<std::atomic<int>>(ITEMS);
  {
    std::vector<std::jthread> callers;
    for (std::size_t c = 0; c < CALLERS; ++c) {
      callers.emplace_back([&runs, c] {
        for (int round = 0; round < 20; ++round) {
          spread_over_threads(ITEMS, 8, [&runs, c](std::size_t i) { ++runs[c][i]; }, 16);
        }
      });
    }
  }
  for (std::size_t c = 0; c < CALLERS; ++c) {
    for (std::size_t i = 0; i < ITEMS; ++i) ASSERT_EQ(runs[c][i].load(), 20) << c << " " << i;
  }
}

TEST(WorkQueue, HandsOutEveryIndexInOrderUntilOneFails) {
  work_queue queue(10, 4);
  std::vector<std::pair<std::size_t, std::size_t>> takes;
  while (const auto taken = queue.next()) takes.emplace_back(taken->first, taken->end);
  EXPECT_EQ(takes, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {4, 8}, {8, 10}}));
  EXPECT_FALSE(queue.failed());
  EXPECT_FALSE(queue.failure());

  work_queue failing(10, 1);
  ASSERT_TRUE(failing.next());
  failing.fail(std::make_exception_ptr(std::runtime_error("first")));
  failing.fail(std::make_exception_ptr(std::logic_error("second")));
  EXPECT_TRUE(failing.failed());
  EXPECT_FALSE(failing.next()) << "nothing is handed out once an item failed";
  EXPECT_THROW(std::rethrow_exception(failing.failure()), std::runtime_error) << "the first failure is kept";
}

TEST(WorkSpread, ThrowsTheFailureOnTheCallingThreadAndStartsNoItemAfterIt) {
  // One take holds every index, so one thread runs them in order: the item
  // after the failing one would start if a take ignored the failure.
  for (const std::size_t threads : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<std::atomic<int>> runs(10000);
    EXPECT_THROW(spread_over_threads(runs.size(), threads,
                                     [&](std::size_t i) {
                                       ++runs[i];
                                       if (i == 50) throw std::runtime_error("item 50");
                                     },
                                     runs.size()),
                 std::runtime_error);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), i <= 50 ? 1 : 0) << i;
  }
}

TEST(WorkSpread, DoesNotSpreadAgainFromItsOwnThreads) {
  std::atomic<int> inner_threads_wanted{0};
  std::atomic<int> mismatched{0};
  spread_over_threads(4, 4, [&](std::size_t) {
    inner_threads_wanted += static_cast<int>(threads_for(1000000, 1));
    const std::thread::id outer = std::this_thread::get_id();
    spread_over_threads(100, 8, [&](std::size_t) {
      if (std::this_thread::get_id() != outer) ++mismatched;
    });
  });
  EXPECT_EQ(inner_threads_wanted.load(), 4);
  EXPECT_EQ(mismatched.load(), 0);
  // Back on the calling thread, the work spreads again.
  EXPECT_EQ(threads_for(10, 100), 1u);
  EXPECT_EQ(threads_for(1000000, 1), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(WorkSpread, ALimitCapsTheThreadsWanted) {
  if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "one processor: no more than one thread to cap";
  kernel::binary::limit_threads(1);
  const std::size_t limited = threads_for(1000000, 1);
  kernel::binary::limit_threads(std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(limited, 1u);
  EXPECT_EQ(threads_for(1000000, 1), std::max(1u, std::thread::hardware_concurrency()));
}

// A function of about 70,000 bytes, enough for its texts to be formatted
// on more than one thread: calls, branches, memory operands, references
// to data and returns, over and over.
std::string large_function() {
  const std::string block =
      "55 89 e5 8b 45 08 "           // push ebp; mov ebp, esp; mov eax, [ebp+8]
      "68 00 20 40 00 "              // push offset "Hello\n"
      "e8 f2 ff ff ff "              // call back into the function
      "a1 10 20 40 00 "              // mov eax, [0x402010]
      "85 c0 74 02 31 c0 "           // test eax, eax; jz +2; xor eax, eax
      "8d 44 24 04 c3 ";             // lea eax, [esp+4]; ret
  std::string code;
  for (int i = 0; i < 2200; ++i) code += block;  // 32 bytes each
  return test::hex_bytes(code);
}

// Threads that analyse functions together ask for the texts of one
// region's items at once: whichever thread makes an item's texts, they are
// published once, and are what one thread alone makes.
TEST(WorkSpread, TextsAskedForOnSeveralThreadsArePublishedOnce) {
  test::elf_file file = test::x86_code(large_function());
  file.symbols[0].size = file.sections[0].bytes.size();
  kernel::database together = test::load_image(file);
  kernel::database alone = test::load_image(file);
  together.decode_all();
  alone.decode_all();
  ASSERT_FALSE(together.regions.empty());
  const std::vector<kernel::item>& items = together.regions.front().items;
  ASSERT_GT(items.size(), 16384u);
  constexpr std::size_t THREADS = 4;
  std::vector<std::vector<const kernel::item_detail*>> seen(THREADS, std::vector<const kernel::item_detail*>(items.size()));
  spread_over_threads(THREADS, THREADS, [&](std::size_t thread) {
    for (std::size_t i = 0; i < items.size(); ++i) seen[thread][i] = &together.texts_of(items[i]);
  });
  for (std::size_t thread = 1; thread < THREADS; ++thread) EXPECT_EQ(seen[thread], seen[0]);
  const std::vector<kernel::item>& alone_items = alone.regions.front().items;
  ASSERT_EQ(alone_items.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(seen[0][i]->line().empty());
    EXPECT_EQ(*seen[0][i], alone.texts_of(alone_items[i]));
  }
}

}  // namespace
