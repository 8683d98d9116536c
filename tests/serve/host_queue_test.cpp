// The host's queue: every job on the one host thread, one at a time, the
// background work done while no job waits, nothing run once stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "serve/host_queue.h"

namespace {

TEST(HostQueue, RunsEveryJobOnOneThreadOneAtATime) {
  std::atomic<int> inside{0}, most_inside{0};
  server::host_queue queue([] { return false; });
  std::vector<std::thread::id> threads(64);
  std::vector<std::thread> callers;
  for (std::size_t caller = 0; caller < 8; ++caller) {
    callers.emplace_back([&, caller] {
      for (std::size_t job = 0; job < 8; ++job) {
        const std::optional<std::thread::id> ran = queue.run<std::thread::id>([&] {
          most_inside = std::max(most_inside.load(), ++inside);
          const std::thread::id id = std::this_thread::get_id();
          --inside;
          return id;
        });
        threads[caller * 8 + job] = ran.value_or(std::thread::id());
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(most_inside, 1);
  const std::set<std::thread::id> distinct(threads.begin(), threads.end());
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_NE(*distinct.begin(), std::thread::id());
  EXPECT_NE(*distinct.begin(), std::this_thread::get_id());
}

TEST(HostQueue, DoesTheBackgroundWorkToItsEndBesideTheJobs) {
  constexpr int steps = 500;
  int done = 0;  // the host thread's own
  std::promise<int> finished;
  server::host_queue queue([&] {
    if (++done == steps) finished.set_value(done);
    return done < steps;
  });
  for (int job = 0; job < 20; ++job) EXPECT_EQ(queue.run<int>([job] { return job * 2; }), job * 2);
  EXPECT_EQ(finished.get_future().get(), steps);
  EXPECT_EQ(queue.run<int>([&] { return done; }), steps);  // no step after the last
}

TEST(HostQueue, ABackgroundStepThatThrowsEndsOnlyTheBackgroundWork) {
  int steps = 0;  // the host thread's own
  std::promise<void> thrown;
  server::host_queue queue([&]() -> bool {
    ++steps;
    thrown.set_value();
    throw std::runtime_error("out of memory, say");
  });
  thrown.get_future().wait();
  EXPECT_EQ(queue.run<int>([] { return 7; }), 7);
  EXPECT_EQ(queue.run<int>([&] { return steps; }), 1);  // no step after it
  // A job that throws reaches its waiter, and the queue goes on.
  EXPECT_THROW(queue.run<int>([]() -> int { throw std::runtime_error("job"); }), std::runtime_error);
  EXPECT_EQ(queue.run<int>([] { return 8; }), 8);
}

TEST(HostQueue, RunsNothingOnceStopped) {
  server::host_queue queue([] { return false; });
  EXPECT_EQ(queue.run<int>([] { return 1; }), 1);
  queue.stop();
  bool ran = false;
  EXPECT_EQ(queue.run<int>([&] {
    ran = true;
    return 2;
  }), std::nullopt);
  EXPECT_FALSE(ran);
  queue.stop();  // a second stop is harmless
}

}  // namespace
