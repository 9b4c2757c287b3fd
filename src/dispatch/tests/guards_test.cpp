/*
 * Checks the tests a call must pass before its handler runs: identifier rules, minimum intervals
 * between calls, fixed value lists, and the packaging check. check_guards takes the guards of a
 * CommandSpec in order, reads the values from Args and stops at the first failure. The limiter
 * tests inject a clock that moves only when told to, so waits are exact and nothing sleeps. Small
 * helpers turn each result into "ok" or its error text. The limiter remembers the time of the last
 * accepted call for a key, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/guards.hpp"
#include "manual_clock.hpp"

namespace dispatch {
namespace {

using namespace std::chrono_literals;
using velms::testing::ManualClock;

// The name is used only in the error text; the rules do not depend on it.
std::string check_id(const std::string& value, const char* name = "user_id") {
  auto r = validate_input(value, name);
  return r.ok() ? "ok" : r.error_text();
}

TEST(ValidateInput, TestsInOrderAndCountsBytes) {
  const std::string traversal = "user_id contains invalid characters (path traversal attempt)";
  const std::string control = "user_id contains invalid control characters";
  const std::string too_long = "user_id is too long (max 256 characters)";
  // 128 two-byte characters make 256 bytes, exactly the limit, and 129 make 258. The second is
  // refused although it has far fewer than 256 characters.
  std::string two_byte_128, two_byte_129;
  for (int i = 0; i < 128; ++i) two_byte_128 += "\xc3\xa9";
  two_byte_129 = two_byte_128 + "\xc3\xa9";
  // The order is empty, traversal, control characters, length, and the last rows break two rules
  // at once to pin it. Two dots in a row or either slash is refused anywhere; single dots pass.
  // Control characters are found by decoded character and not by byte: the accepted Chinese text
  // contains the bytes 0x96 and 0x87, which would look like controls on their own. The value with
  // a zero byte needs its length given, or it would end after "a".
  struct Case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"", "user_id cannot be empty"},
      {"..", traversal},
      {"...", traversal},
      {"a..b", traversal},
      {"velm/1", traversal},
      {"velm\\1", traversal},
      {"/", traversal},
      {".", "ok"},
      {"a.b.c", "ok"},
      {"velm 1", "ok"},
      {"a\tb", control},
      {std::string("a\0b", 3), control},
      {"a\x7f", control},
      {"a\xc2\x85", control},     // U+0085
      {"a\xc2\x9f", control},     // U+009F
      {"a\xc2\xa0", "ok"},        // U+00A0 no-break space
      {"\xe4\xb8\xad\xe6\x96\x87", "ok"},
      {std::string(256, 'a'), "ok"},
      {std::string(257, 'a'), too_long},
      {two_byte_128, "ok"},
      {two_byte_129, too_long},
      {std::string(150, 'a') + ".." + std::string(148, 'a'), traversal},  // 300 bytes: traversal first
      {std::string(299, 'a') + "\n", control},                              // control before length
      {"../\n", traversal},
  };
  // Prints the size and not the value, since values may hold control characters.
  for (const auto& c : cases) EXPECT_EQ(check_id(c.value), c.expected) << "value of " << c.value.size() << " bytes";
  EXPECT_EQ(check_id("", "velm_id"), "velm_id cannot be empty");
  EXPECT_EQ(check_id("a/b", "entity_id"), "entity_id contains invalid characters (path traversal attempt)");
}

// Each use is a real attempt: an accepted one stores the time and starts a new interval for the
// key.
std::string rate(RateLimiter& l, const char* key) {
  auto r = l.check(key);
  return r.ok() ? "ok" : r.error_text();
}

TEST(RateLimiter, RefusesWithinTheIntervalAndKeepsTheStoredTime) {
  ManualClock clock;
  RateLimiter limiter(clock.reader());
  const auto t = clock.now();
  // Offsets from the start, not from the step before. The interval is 5000 ms, so 1200 ms leaves
  // 3800. The refusals at 1200 and 4999 do not move the stored time, or 5000 would be refused too.
  // From 5000 on the count starts again: 5001 leaves 4999.
  struct Step {
    std::chrono::milliseconds at;
    const char* expected;
  } steps[] = {
      {0ms, "ok"},
      {1200ms, "Please wait 3800 ms before retrying this action"},
      {4999ms, "Please wait 1 ms before retrying this action"},
      {5000ms, "ok"},  // a new interval starts here
      {5001ms, "Please wait 4999 ms before retrying this action"},
      {10000ms, "ok"},
  };
  for (const auto& s : steps) {
    clock.set(t + s.at);
    EXPECT_EQ(rate(limiter, "create_velm"), s.expected) << s.at.count() << " ms";
  }
}

TEST(RateLimiter, TruncatesElapsedTimeToWholeMilliseconds) {
  ManualClock clock;
  RateLimiter limiter(clock.reader());
  const auto t = clock.now();
  ASSERT_EQ(rate(limiter, "send_message"), "ok");
  // 499.9 ms count as 499, so 1 ms of the 500 is left. Rounding up would let the call through too
  // early.
  clock.set(t + 499900us);
  EXPECT_EQ(rate(limiter, "send_message"), "Please wait 1 ms before retrying this action");
  // The clock goes back, but not before the accepted call: 0.1 ms counts as 0, which leaves the
  // full 500.
  clock.set(t + 100us);
  EXPECT_EQ(rate(limiter, "send_message"), "Please wait 500 ms before retrying this action");
  // Exactly the interval is enough; only a shorter time is refused.
  clock.set(t + 500ms);
  EXPECT_EQ(rate(limiter, "send_message"), "ok");
}

TEST(RateLimiter, AClockThatReadsEarlierCountsAsNoTimeElapsed) {
  ManualClock clock;
  RateLimiter limiter(clock.reader());
  ASSERT_EQ(rate(limiter, "anchor_session"), "ok");
  // The clock now reads 10 s before the accepted call. The elapsed time is held at 0, so the wait
  // is the 2000 ms interval and not 12000.
  clock.advance(-10s);
  EXPECT_EQ(rate(limiter, "anchor_session"), "Please wait 2000 ms before retrying this action");
}

TEST(RateLimiter, KeysAreIndependentAndKeysWithoutAnEntryAreUnlimited) {
  // The clock never moves in this test, so the wait in each refusal is the whole interval of that
  // key.
  ManualClock clock;
  RateLimiter limiter(clock.reader());
  EXPECT_EQ(rate(limiter, "save_api_key"), "ok");
  EXPECT_EQ(rate(limiter, "analyze_image"), "ok");
  EXPECT_EQ(rate(limiter, "generate_speech"), "ok");
  EXPECT_EQ(rate(limiter, "mint_velm"), "ok");
  EXPECT_EQ(rate(limiter, "save_api_key"), "Please wait 1000 ms before retrying this action");
  EXPECT_EQ(rate(limiter, "generate_speech"), "Please wait 100 ms before retrying this action");
  EXPECT_EQ(rate(limiter, "mint_velm"), "Please wait 5000 ms before retrying this action");
  // None of these has an interval, including names that resemble mint_velm and the empty key, so
  // three calls at the same instant all pass.
  for (const char* key : {"prepare_velm_mint", "finalize_velm_mint", "import_seed_phrase", "save_owner_key", ""}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rate(limiter, key), "ok") << key;
  }
}

TEST(RateLimiter, OfConcurrentCallsWithinTheIntervalExactlyOneIsAccepted) {
  ManualClock clock;  // the time stands still: every call lands inside the interval
  RateLimiter limiter(clock.reader());
  std::atomic<int> accepted{0};
  // Holds the threads back until all are started, so their checks meet in the limiter instead of
  // running one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (limiter.check("send_message").ok()) ++accepted;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  // Holds only if looking up the stored time and replacing it are one step under concurrency;
  // otherwise two threads could both find no earlier call.
  EXPECT_EQ(accepted.load(), 1);
}

TEST(RateLimiter, TheProcessLimiterReadsTheMonotonicClock) {
  // Two calls in a row are far closer than 5 s.
  (void)check_rate_limit("create_velm");
  // The first result is ignored because this limiter is shared by the whole process and may
  // already have the key recorded.
  EXPECT_EQ(check_rate_limit("create_velm").ok(), false);
}

}  // namespace
}  // namespace dispatch

namespace dispatch {
namespace {

TEST(CheckGuards, RateLimiterFirstThenTheIdentifiersInTheirOrder) {
  CommandSpec spec;
  spec.name = "send_message";
  spec.guards = {{Guard::Kind::rate_limit, "send_message", {}},
                 {Guard::Kind::identifier, "userId", "user_id"},
                 {Guard::Kind::identifier, "velmId", "velm_id"}};
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // Reads now by reference, so adding to the variable below moves the limiter's clock.
  RateLimiter limiter([&] { return now; });
  auto args = [](const char* user, const char* velm) {
    Args a;
    a.add("userId", std::string(user));
    a.add("velmId", std::string(velm));
    return a;
  };
  auto text = [](const platform::Status& s) { return s.ok() ? std::string("ok") : s.error_text(); };

  // The call passes the limiter (and is recorded) before its ids are checked.
  EXPECT_EQ(text(check_guards(spec, args("", "a/b"), limiter)), "user_id cannot be empty");
  // The failed call above was still recorded, so 100 ms later 400 of the 500 ms remain. Both of
  // its ids were bad, and user_id was reported because its guard is listed first.
  now += std::chrono::milliseconds(100);
  EXPECT_EQ(text(check_guards(spec, args("u", "v"), limiter)), "Please wait 400 ms before retrying this action");
  now += std::chrono::milliseconds(400);
  // 500 ms after the recorded call the limiter accepts again and stores the new time, and only
  // then is velm_id refused. The next call therefore has to wait another 500 ms.
  EXPECT_EQ(text(check_guards(spec, args("u", "a/b"), limiter)),
            "velm_id contains invalid characters (path traversal attempt)");
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(text(check_guards(spec, args("u", "v"), limiter)), "ok");

  // Removes the rate_limit guard. The next call comes at the same instant as an accepted one and
  // passes, since the limiter is consulted only through that guard.
  spec.guards.erase(spec.guards.begin());
  EXPECT_EQ(text(check_guards(spec, args("u", "v"), limiter)), "ok");  // no key: never limited
}

TEST(CheckGuards, AValueCheckTakesOnlyTheExactTextsAndComesAfterTheIdentifiers) {
  CommandSpec spec;
  spec.name = "set_mode";
  // The last field of the one_of guard holds the accepted texts; the refusal lists them in this
  // order.
  spec.guards = {{Guard::Kind::identifier, "userId", "user_id"},
                 {Guard::Kind::one_of, "mode", "mode", {"fast", "slow", "Mixed"}}};
  RateLimiter limiter;
  auto text = [&](const char* user, const std::string& mode) {
    Args a;
    a.add("userId", std::string(user));
    a.add("mode", mode);
    auto s = check_guards(spec, a, limiter);
    return s.ok() ? std::string("ok") : s.error_text();
  };
  const std::string refused = ". Must be one of: fast, slow, Mixed";
  EXPECT_EQ(text("u", "fast"), "ok");
  EXPECT_EQ(text("u", "Mixed"), "ok");
  EXPECT_EQ(text("u", "Fast"), "Invalid mode: Fast" + refused);
  EXPECT_EQ(text("u", "mixed"), "Invalid mode: mixed" + refused);
  EXPECT_EQ(text("u", "slow "), "Invalid mode: slow " + refused);
  EXPECT_EQ(text("u", ""), "Invalid mode: " + refused);
  // The explicit length keeps the zero byte. The value is compared over its full length, so it is
  // not equal to "fast", and the message carries the byte along.
  EXPECT_EQ(text("u", std::string("fast\0", 5)), "Invalid mode: " + std::string("fast\0", 5) + refused);
  EXPECT_EQ(text("", "Fast"), "user_id cannot be empty");  // the identifier first
}

TEST(CheckGuards, AnOptionalIdentifierIsCheckedOnlyWhenGivenAndNotEmpty) {
  CommandSpec spec;
  spec.name = "get_log";
  // The kind of the parameter, not the guard, decides whether an identifier may be absent or
  // empty.
  spec.params = {{"userId", Kind::text}, {"entityFilter", Kind::opt_text}};
  spec.guards = {{Guard::Kind::identifier, "userId", "user_id"},
                 {Guard::Kind::identifier, "entityFilter", "entity_filter"}};
  RateLimiter limiter;
  auto text = [&](const char* user, ArgValue filter) {
    Args a;
    a.add("userId", std::string(user));
    a.add("entityFilter", std::move(filter));
    auto s = check_guards(spec, a, limiter);
    return s.ok() ? std::string("ok") : s.error_text();
  };
  // The empty variant stands for a value that was not given. It passes like the empty text below,
  // while a text with content gets the full set of checks.
  EXPECT_EQ(text("u", std::monostate{}), "ok");
  EXPECT_EQ(text("u", std::string()), "ok");
  EXPECT_EQ(text("u", std::string("velm-2")), "ok");
  EXPECT_EQ(text("u", std::string("a/b")), "entity_filter contains invalid characters (path traversal attempt)");
  EXPECT_EQ(text("u", std::string(257, 'e')), "entity_filter is too long (max 256 characters)");
  EXPECT_EQ(text("", std::string("a/b")), "user_id cannot be empty");
  // A required identifier is checked also when empty.
  spec.params[1].kind = Kind::text;
  // The helper refers to spec, so the kind changed above applies to this call: the same empty text
  // that passed as optional is now refused.
  EXPECT_EQ(text("u", std::string()), "entity_filter cannot be empty");
}

TEST(CheckPackaging, RunFromAnAppImageWithoutItsBackend) {
  // No packaged backend beside this test program.
  const char* before = std::getenv("APPIMAGE");
  // Copied before the variable is changed, because the pointer from getenv may not stay valid
  // after setenv or unsetenv.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::unsetenv("APPIMAGE");
  EXPECT_TRUE(check_packaging().ok());
  ::setenv("APPIMAGE", "", 1);  // the empty text counts as set
  ASSERT_FALSE(check_packaging().ok());
  EXPECT_EQ(check_packaging().error_text(), "APPIMAGE_NO_BACKEND");
  ::setenv("APPIMAGE", "\xff", 1);  // not valid text: the check is skipped
  EXPECT_TRUE(check_packaging().ok());
  // The environment belongs to the whole process, so the earlier state is put back for the tests
  // that follow, including the case where the variable was not set.
  if (saved) {
    ::setenv("APPIMAGE", saved->c_str(), 1);
  } else {
    ::unsetenv("APPIMAGE");
  }
}

}  // namespace
}  // namespace dispatch
