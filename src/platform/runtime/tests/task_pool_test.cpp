/*
 * Checks how a task pool grows, shrinks and shuts down, using real threads. Promises keep tasks
 * blocked until the test lets them go. The test thread's own waits for a result end after five
 * seconds, so a missed one shows as a failed expectation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/task_pool.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, BlockedTasksDoNotHoldUpOthers) {
  TaskPool pool(TaskPool::Options{2, 30s});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  for (int i = 0; i < 12; ++i) {
    pool.post([&, released] {
      ++blocked;
      released.wait();
    });
  }
  std::promise<void> quick;
  auto quick_done = quick.get_future();
  pool.post([&] { quick.set_value(); });
  EXPECT_EQ(quick_done.wait_for(5s), std::future_status::ready);
  // Twelve workers still sit in their tasks and another ran the quick one, hence 13, although the
  // pool was given 2.
  EXPECT_GE(pool.thread_count(), 13u);
  // Reached even when an EXPECT above failed; the blocked tasks cannot end before it.
  release.set_value();
}

TEST(TaskPool, IdleWorkersBeyondTheMinimumLeave) {
  TaskPool pool(TaskPool::Options{1, 20ms});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 4; ++i) pool.post([released] { released.wait(); });
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.thread_count(), 1u);
  // The pool still runs work afterwards.
  std::promise<void> again;
  auto done = again.get_future();
  pool.post([&] { again.set_value(); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(TaskPool, DestructionRunsWhatWasQueuedAndSurvivesAThrowingTask) {
  std::atomic<int> ran{0};
  {
    // The inner scope destroys the pool before the count is read.
    TaskPool pool(TaskPool::Options{1, 30s});
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace platform
