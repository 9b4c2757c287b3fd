#pragma once
// The fixture of command tests that go through the real table and dispatcher against the fake
// backend: scripted results, one call answered, and the request lines the fake received.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "shell/commands/table.hpp"
#include "shell/dispatch/guards.hpp"

namespace shell::testing {

// One call that a check refuses, for tables of refused calls.
struct RefusedCase {
  std::string name;
  std::string command;
  nlohmann::json body;
  std::string error;
};

inline void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The backend's name of a command: the command's own with dashes for its underscores.
inline std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// The body with these keys added or replaced.
inline nlohmann::json with(nlohmann::json body, const nlohmann::json& extra) {
  body.update(extra);
  return body;
}

class CommandTest : public bridge::testing::FakeBackendTest {
 protected:
  // The fake answers these persistent commands with these results (see its README).
  void answer_with(const nlohmann::json& results) {
    const auto path = dir.path() / "results.json";
    std::ofstream(path) << results.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
  }

  // Calls the command through a dispatcher over `table` (the program's whole table when none) and
  // waits for its answer. With wait_out_rate_limits, a call of a rate-limited row first waits out
  // the interval since the previous call of its key.
  platform::Answer call(const std::string& command, nlohmann::json body, shell::CommandTable table = {}) {
    if (table.empty()) table = shell::build_command_table(shell::ShellSeams{});
    if (wait_out_rate_limits) wait_out_rate_limit(table, command);
    shell::Dispatcher d(std::move(table), runner);
    CallProbe probe;
    auto inv = probe.call(command, std::move(body));
    inv.app = app;
    EXPECT_TRUE(d.invoke(std::move(inv)));
    runner.run_all();
    auto answer = probe.wait();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(platform::Answer{false, nullptr, "<unanswered>", std::nullopt});
  }

  // The request lines the fake received, as JSON, without their ids.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    for (const auto& line : backend_log()) {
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

  // The call is answered without an error and sends exactly one request line, this one; the answer
  // for the case's own checks.
  platform::Answer expect_line(const std::string& command, const nlohmann::json& body, const nlohmann::json& expected) {
    SCOPED_TRACE(command + " " + body.dump());
    const std::size_t before = requests().size();
    auto answer = call(command, body);
    EXPECT_TRUE(answer.ok) << answer.error;
    const auto lines = requests();
    EXPECT_EQ(lines.size(), before + 1);
    if (lines.size() == before + 1) {
      EXPECT_EQ(lines.back(), expected);
    }
    return answer;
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
  bool wait_out_rate_limits = false;

 protected:
  void wait_out_rate_limit(const shell::CommandTable& table, const std::string& command) {
    for (const auto& spec : table) {
      if (spec.name != command) continue;
      const std::string key(spec.rate_key());
      if (key.empty()) return;
      if (auto last = last_call_.find(key); last != last_call_.end()) {
        std::this_thread::sleep_until(last->second + shell::rate_limit_interval(key) + std::chrono::milliseconds(50));
      }
      last_call_[key] = std::chrono::steady_clock::now();
      return;
    }
  }

  // As the process-wide rate limiter, this outlives each test.
  static inline std::map<std::string, std::chrono::steady_clock::time_point> last_call_;
};

}  // namespace shell::testing
