/*
 * Checks which event names are valid, and that a resolver hands its callback a single answer
 * however many copies and threads compete to give it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/ipc.hpp"

namespace platform {
namespace {

TEST(EventName, AcceptsOnlyTheAllowedCharacters) {
  struct Case { const char* name; bool valid; };
  const Case cases[] = {
      {"app-exit-requested", true}, {"tts_text_token", true}, {"ns/sub:evt", true}, {"A9", true},
      {"", false}, {"has space", false}, {"dot.name", false}, {"caf\xc3\xa9", false}, {"semi;", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(Resolver, AnswersExactlyOnceAcrossCopiesAndThreads) {
  std::atomic<int> delivered{0};
  // Not atomic, unlike the counter: one answer at most reaches the callback, so a single thread
  // writes it.
  Answer last;
  Resolver r([&](Answer a) { ++delivered; last = std::move(a); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread holds its own copy; odd i resolves and even i rejects, so both kinds of answer
    // race.
    threads.emplace_back([copy = r, i] {
      if (i % 2) copy.resolve(i); else copy.reject("no");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  // The original gave no answer itself, so this holds only if copies share their state.
  EXPECT_TRUE(r.answered());
}

TEST(Resolver, AnswerFromResult) {
  Answer got;
  Resolver ok([&](Answer a) { got = std::move(a); });
  ok.answer(Result<std::string>("hi"));
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.value, "hi");

  Resolver bad([&](Answer a) { got = std::move(a); });
  bad.answer(Result<int>(make_error("broken")));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "broken");
}

}  // namespace
}  // namespace platform
