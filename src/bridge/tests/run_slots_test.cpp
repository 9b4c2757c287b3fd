// The one-shot run slots: handed out in arrival order, a caller that gives up leaves the queue.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/run_slots.hpp"

namespace bridge {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds, for at most ten seconds.
template <class F>
bool eventually(F condition) {
  const auto until = FifoSlots::Clock::now() + 10s;
  while (!condition()) {
    if (FifoSlots::Clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(FifoSlots, WaitersAreServedInTheOrderTheyAsked) {
  FifoSlots slots(2);
  ASSERT_TRUE(slots.acquire(FifoSlots::Clock::now()));
  ASSERT_TRUE(slots.acquire(FifoSlots::Clock::now()));
  EXPECT_FALSE(slots.acquire(FifoSlots::Clock::now() + 10ms)) << "a third slot";
  EXPECT_EQ(slots.waiting(), 0u) << "the caller that gave up is still queued";

  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      ASSERT_TRUE(slots.acquire(FifoSlots::Clock::now() + 60s));
      {
        std::lock_guard lock(m);
        order.push_back(i);
      }
      slots.release();
    });
    // The next one asks only once this one waits.
    ASSERT_TRUE(eventually([&] { return slots.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  slots.release();  // one slot free at a time: each waiter in turn
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  slots.release();
  EXPECT_EQ(slots.running(), 0u);
}

TEST(FifoSlots, ANewcomerDoesNotPassTheQueueAndOneWhoGivesUpLetsTheNextMoveUp) {
  FifoSlots slots(1);
  ASSERT_TRUE(slots.acquire(FifoSlots::Clock::now()));
  std::vector<std::string> events;
  std::mutex m;
  auto note = [&](std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  };
  // First in line, with a short deadline it will miss.
  std::thread impatient([&] { note(slots.acquire(FifoSlots::Clock::now() + 200ms) ? "impatient got one" : "impatient gave up"); });
  ASSERT_TRUE(eventually([&] { return slots.waiting() == 1; }));
  std::thread patient([&] {
    if (slots.acquire(FifoSlots::Clock::now() + 60s)) {
      note("patient got one");
      slots.release();
    }
  });
  ASSERT_TRUE(eventually([&] { return slots.waiting() == 2; }));
  impatient.join();
  EXPECT_EQ(slots.waiting(), 1u);
  // A free slot goes to the one waiting, not to a caller that finds the queue non-empty.
  EXPECT_FALSE(slots.acquire(FifoSlots::Clock::now())) << "a newcomer passed the queue";
  slots.release();
  patient.join();
  EXPECT_EQ(events, (std::vector<std::string>{"impatient gave up", "patient got one"}));
  EXPECT_EQ(slots.running(), 0u);
}

// A bound raised lets the one waiting go at once; a bound lowered holds newcomers until fewer run.
TEST(FifoSlots, ANewBoundCountsForTheCallersFromThenOn) {
  FifoSlots slots(1);
  ASSERT_TRUE(slots.acquire(FifoSlots::Clock::now()));
  std::atomic<bool> got{false};
  std::thread waiting([&] { got = slots.acquire(FifoSlots::Clock::now() + 60s); });
  ASSERT_TRUE(eventually([&] { return slots.waiting() == 1; }));
  slots.set_limit(2);
  waiting.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(slots.running(), 2u);
  slots.set_limit(1);
  EXPECT_FALSE(slots.acquire(FifoSlots::Clock::now() + 10ms)) << "two run, the bound is one";
  slots.release();
  EXPECT_FALSE(slots.acquire(FifoSlots::Clock::now() + 10ms)) << "one runs, the bound is one";
  slots.release();
  EXPECT_TRUE(slots.acquire(FifoSlots::Clock::now()));
  slots.release();
}

}  // namespace
}  // namespace bridge
