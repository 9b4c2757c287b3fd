#pragma once
// The fixture of command tests that go through the real table and dispatcher against the fake
// backend: scripted results, one call answered, and the request lines the fake received.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "dispatch/guards.hpp"
#include "manual_clock.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace shell::testing {

using dispatch::testing::CallProbe;
using dispatch::testing::ManualRunner;

// One call that a check refuses, for tables of refused calls.
struct RefusedCase {
  std::string name;
  std::string command;
  nlohmann::json body;
  std::string error;
};

inline void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// A refused call named by its command and body, for tables whose failures print both.
struct RefusedCall {
  const char* command;
  nlohmann::json body;
  std::string error;
};

// What a row gives the runner besides the request line: its own time limit (none: the runner's
// 60 s), whether a line that may have reached the backend is sent again, whether the call may fall
// back to a one-shot run; and the row's rate limiter key (empty: none).
struct Marks {
  std::optional<int> limit;
  bool resendable = true;
  bool oneshot = true;
  std::string_view rate_key = "";
  bool finished_before_exit = false;  // the program's end waits for it though it may be sent again
};

// The row and the runner's call for this body carry these marks.
inline void expect_marks(std::string_view command, const nlohmann::json& body, const Marks& marks) {
  SCOPED_TRACE(std::string(command) + " " + body.dump());
  EXPECT_EQ(row(command).timeout_s, marks.limit);
  EXPECT_EQ(row(command).rate_key(), marks.rate_key);
  const bridge::BackendCall rc = runner_call(command, body);
  EXPECT_EQ(rc.timeout_secs, marks.limit ? std::optional<std::uint64_t>(*marks.limit) : std::nullopt);
  EXPECT_EQ(rc.resendable, marks.resendable);
  EXPECT_EQ(rc.oneshot_fallback, marks.oneshot);
  EXPECT_EQ(rc.finish_before_exit, marks.finished_before_exit);
}

// The backend's name of a command: the command's own with dashes for its underscores.
inline std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// One case of a request-line table: the call of `command` with `body` sends one line, of the
// backend's command `sub` (empty: the command's own name, dashed) with these positional values
// and flags and these secrets, and carries these marks.
struct LineCase {
  std::string command;
  nlohmann::json body;
  nlohmann::json args;
  nlohmann::json secrets = nlohmann::json::object();
  Marks marks = {};
  std::string sub = {};
};

inline void PrintTo(const LineCase& c, std::ostream* os) { *os << c.command << " " << c.body.dump(); }

// The body with these keys added or replaced.
inline nlohmann::json with(nlohmann::json body, const nlohmann::json& extra) {
  body.update(extra);
  return body;
}

// The bodies most feature calls start from, and a call without secrets.
inline const nlohmann::json kUV = {{"userId", "u1"}, {"velmId", "v1"}};
inline const nlohmann::json kUvp = {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}};
inline const nlohmann::json kNoSecrets = nlohmann::json::object();

// A clock for rate limiters that moves only when the test moves it.
using ManualClock = velms::testing::ManualClock;

// Calls the command through a dispatcher over `table` for the application `app`, with this rate
// limiter, and waits for its answer.
inline platform::Answer call_through(dispatch::CommandTable table, ManualRunner& runner, dispatch::RateLimiter& limiter,
                                     std::shared_ptr<platform::AppHandle> app, const std::string& command,
                                     nlohmann::json body) {
  dispatch::Dispatcher d(std::move(table), runner, limiter);
  CallProbe probe;
  auto inv = probe.call(command, std::move(body));
  inv.app = std::move(app);
  EXPECT_TRUE(d.invoke(std::move(inv)));
  runner.run_all();
  auto answer = probe.wait();
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(platform::Answer{false, nullptr, "<unanswered>", std::nullopt});
}

class CommandTest : public bridge::testing::FakeBackendTest {
 protected:
  // The fake answers these persistent commands with these results (see its README).
  void answer_with(const nlohmann::json& results) {
    const auto path = dir.path() / "results.json";
    std::ofstream(path) << results.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
  }

  // Calls the command through a dispatcher over `table` (own_table when none, the program's whole
  // table when that is empty too) and waits for its answer. The dispatcher's rate limiter is the
  // test's own, on the test's clock; with calls_far_apart the clock first moves an hour on, so that
  // no call meets the rate limit of an earlier one.
  platform::Answer call(const std::string& command, nlohmann::json body = nlohmann::json::object(),
                        dispatch::CommandTable table = {}) {
    if (table.empty()) table = own_table.empty() ? shell::build_command_table(shell::ShellSeams{.backend = std::make_shared<bridge::BackendLife>()}) : own_table;
    if (calls_far_apart) clock.advance(std::chrono::hours(1));
    return call_through(std::move(table), runner, limiter, app, command, std::move(body));
  }

  // A call on a thread of its own; its answer comes later.
  class CallInFlight {
   public:
    explicit CallInFlight(std::function<platform::Answer()> call)
        : answer_(done_.get_future()), thread_([this, call = std::move(call)] { done_.set_value(call()); }) {}
    ~CallInFlight() { thread_.join(); }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;
    bool answered_within(std::chrono::milliseconds limit) const {
      return answer_.wait_for(limit) == std::future_status::ready;
    }
    // Waits for the answer.
    platform::Answer get() { return answer_.get(); }

   private:
    std::promise<platform::Answer> done_;
    std::future<platform::Answer> answer_;
    std::thread thread_;
  };
  // Starts the call (as call() makes it) on a thread of its own.
  std::unique_ptr<CallInFlight> call_in_flight(const std::string& command, nlohmann::json body) {
    return std::make_unique<CallInFlight>([this, command, body = std::move(body)] { return call(command, body); });
  }

  // Waits, polling, until the fake has received a line of this subcommand; false when it does not
  // within a generous bound.
  bool wait_for_line(std::string_view subcommand) const {
    const std::string marker = "\"command\":\"" + std::string(subcommand) + "\"";
    const auto received = [&] {
      const auto lines = backend_log();
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(marker) != std::string::npos; });
    };
    for (int i = 0; i < 3000 && !received(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return received();
  }

  // Calls the command with the persistent backend's request limits on the test's clock
  // (request_timer): once the fake has received the line of `subcommand`, the clock moves on by
  // `after`; then the call's answer. No real time passes for a limit.
  platform::Answer call_with_time_passing(const std::string& command, nlohmann::json body, std::string_view subcommand,
                                          std::chrono::seconds after) {
    const bridge::testing::RequestTimerInstalled installed(request_timer);
    auto in_flight = call_in_flight(command, std::move(body));
    EXPECT_TRUE(wait_for_line(subcommand)) << subcommand;
    request_timer->advance(after);
    return in_flight->get();
  }

  // The request lines the fake received, as JSON, without their ids; without with_warm_up, less
  // the warm-up the bridge sends after a sign-in. What the fake logs of its one-shot runs
  // ("argv: ", "secrets: ", "sample: ") is no request line.
  std::vector<nlohmann::json> requests(bool with_warm_up = true) const {
    std::vector<nlohmann::json> out;
    for (const auto& line : backend_log()) {
      if (line.starts_with("argv: ") || line.starts_with("secrets: ") || line.starts_with("sample: ")) continue;
      if (!with_warm_up && line.find(R"("command":"warm-up")") != std::string::npos) continue;
      nlohmann::json r = nlohmann::json::parse(line);
      r.erase("id");
      out.push_back(std::move(r));
    }
    return out;
  }

  // A request line as the fake logs it, without its id.
  static nlohmann::json line(nlohmann::json subcommand, nlohmann::json args, nlohmann::json secrets) {
    return {{"command", std::move(subcommand)}, {"args", std::move(args)}, {"secrets", std::move(secrets)}};
  }

  // The call is answered without an error and sends exactly one request line, this one (a warm-up
  // the bridge adds after a sign-in aside); the answer for the case's own checks.
  platform::Answer expect_line(const std::string& command, const nlohmann::json& body, const nlohmann::json& expected) {
    SCOPED_TRACE(command + " " + body.dump());
    const std::size_t before = requests(false).size();
    auto answer = call(command, body);
    EXPECT_TRUE(answer.ok) << answer.error;
    const auto lines = requests(false);
    EXPECT_EQ(lines.size(), before + 1);
    if (lines.size() == before + 1) {
      EXPECT_EQ(lines.back(), expected);
    }
    return answer;
  }

  // Each case's call sends exactly its line and carries its marks.
  void expect_lines(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
      expect_line(c.command, c.body, line(c.sub.empty() ? dashed(c.command) : c.sub, c.args, c.secrets));
      expect_marks(c.command, c.body, c.marks);
    }
  }

  // The call fails with exactly this text and nothing reaches the backend.
  void expect_refused(const std::string& command, nlohmann::json body, const std::string& error) {
    const auto answer = call(command, std::move(body));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, error);
    EXPECT_TRUE(backend_log().empty());
  }

  // Each call fails with its case's text, and none of them reaches the backend.
  void expect_each_refused(std::span<const RefusedCase> cases) {
    for (const auto& c : cases) {
      const auto answer = call(c.command, c.body);
      EXPECT_FALSE(answer.ok) << c.name;
      EXPECT_EQ(answer.error, c.error) << c.name;
    }
    EXPECT_TRUE(backend_log().empty());
  }

  ManualRunner runner;
  // The clock of the test's rate limiter, and the limiter its dispatchers use.
  ManualClock clock;
  dispatch::RateLimiter limiter{clock.reader()};
  bool calls_far_apart = false;
  // The table of a test whose commands use seams of its own; empty: the program's.
  dispatch::CommandTable own_table;
  // The clock of the request limits in call_with_time_passing.
  std::shared_ptr<bridge::testing::ManualRequestTimer> request_timer = std::make_shared<bridge::testing::ManualRequestTimer>();
};

}  // namespace shell::testing
