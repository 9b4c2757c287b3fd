#pragma once
// The fixture of command tests that go through the real table and dispatcher against the fake
// backend: scripted results, one call answered, and the request lines the fake received.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "shell/dispatch/invoke_handler.hpp"

namespace shell::testing {

class CommandTest : public bridge::testing::FakeBackendTest {
 protected:
  // The fake answers these persistent commands with these results (see its README).
  void answer_with(const nlohmann::json& results) {
    const auto path = dir.path() / "results.json";
    std::ofstream(path) << results.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
  }

  // Calls the command through the program's whole table and waits for its answer.
  platform::Answer call(const std::string& command, nlohmann::json body) {
    shell::Dispatcher d(shell::build_command_table(shell::ShellSeams{}), runner);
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

  ManualRunner runner;
};

}  // namespace shell::testing
