#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/backend_life.hpp"
#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"
#include "config/access.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/serving/pipeline.hpp"
#include "shell/framework.hpp"

namespace shell {
namespace {

using bridge::testing::process_alive;

// The restart the page asks for after an update, against the fake backend: the owner of the
// backend's life has stopped the old backend before the new instance is started (it would start a
// backend of its own on the same data); a relaunch that fails leaves this instance running with
// its backend started again.
class RestartTest : public bridge::testing::FakeBackendTest {};

TEST_F(RestartTest, TheOldBackendHasEndedBeforeTheNewInstanceStarts) {
  ASSERT_TRUE(std::make_shared<bridge::BackendLife>()->start(app).ok());
  const auto pid = request("pid");
  ASSERT_TRUE(pid.outcome.ok()) << pid.outcome.error_text();
  const int backend = pid.outcome.value().at("pid").get<int>();
  ASSERT_TRUE(process_alive(backend));

  struct Case {
    const char* name;
    bool relaunch_ok;
    std::vector<int> exits;
    std::string answer_prefix;
    bool backend_after;  // a backend runs once the restart's step is over
  };
  const Case cases[] = {
      {"relaunch started", true, {0}, "window.__BRIDGE__._deliver([[1,true,null", false},
      {"relaunch failed: no exit, the page hears why", false, {}, "window.__BRIDGE__._deliver([[1,false,", true},
  };
  for (const auto& c : cases) {
    // An owner as the program's (over the bridge's backend), whose exit ends the program as main's
    // does; its list of running calls is the test's own, which the end keeps holding.
    bridge::RunningCalls calls;
    bridge::BackendLifeSeams life_seams;
    life_seams.calls = &calls;
    const auto life = std::make_shared<bridge::BackendLife>(life_seams);
    if (!bridge::sidecar_ready()) {
      ASSERT_TRUE(life->start(app).ok()) << c.name;
    }
    const int running = request("pid").outcome.value().at("pid").get<int>();
    std::mutex m;
    std::vector<bool> backend_alive_at_relaunch;
    std::vector<int> exits;
    std::vector<std::string> scripts;
    FrameworkSeams seams;
    seams.before_relaunch = [life](const std::shared_ptr<platform::AppHandle>& a, std::function<void(platform::Status)> go) {
      life->before_relaunch(a, std::move(go));
    };
    seams.relaunch = [&]() -> platform::Status {
      std::lock_guard lock(m);
      backend_alive_at_relaunch.push_back(process_alive(running));
      if (!c.relaunch_ok) return platform::make_error("no program");
      return {};
    };
    seams.exit_process = [&, life](int code) {
      life->end();
      std::lock_guard lock(m);
      exits.push_back(code);
    };

    platform::CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string s) {
      std::lock_guard lock(m);
      scripts.push_back(std::move(s));
    });
    platform::ProcessPlugin(process_control(seams)).register_commands(pipeline);
    pipeline.invoke(platform::PageCall{"main", "app://localhost/", 1, "plugin:process|restart", platform::json::object()});

    // The restart's step runs on a thread of its own: its end is the starts let go again.
    auto settled = [&] {
      std::lock_guard lock(m);
      return !scripts.empty() && !bridge::sidecar_starts_held();
    };
    for (int i = 0; i < 1200 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(settled()) << c.name;
    std::lock_guard lock(m);
    ASSERT_EQ(backend_alive_at_relaunch.size(), 1u) << c.name;
    EXPECT_FALSE(backend_alive_at_relaunch[0]) << c.name;
    EXPECT_EQ(bridge::sidecar_ready(), c.backend_after) << c.name;
    EXPECT_EQ(exits, c.exits) << c.name;
    ASSERT_EQ(scripts.size(), 1u) << c.name;
    EXPECT_EQ(scripts[0].rfind(c.answer_prefix, 0), 0u) << c.name << ": " << scripts[0];
  }
}

}  // namespace
}  // namespace shell
