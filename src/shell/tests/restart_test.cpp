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

// The restart the page asks for after an update, against the fake backend: it is a road out of the
// program, whose end has stopped the old backend before the new instance is started (it would start
// a backend of its own on the same data); a new instance that cannot be started leaves this
// instance running with its backend, and the page hears why.
class RestartTest : public bridge::testing::FakeBackendTest {};

TEST_F(RestartTest, TheOldBackendHasEndedBeforeTheNewInstanceStarts) {
  struct Case {
    const char* name;
    bool startable;
    std::vector<int> exits;
    std::string answer_prefix;
    bool backend_after;  // the backend still runs once the restart's step is over
  };
  const Case cases[] = {
      {"relaunch started", true, {0}, "window.__BRIDGE__._deliver([[1,true,null", false},
      {"no program to start: no exit, the page hears why", false, {}, "window.__BRIDGE__._deliver([[1,false,", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An owner as the program's (over the bridge's backend), whose end is the test's: it ends no
    // process; its list of running calls is the test's own, which the end keeps holding.
    bridge::RunningCalls calls;
    bridge::BackendLifeSeams life_seams;
    life_seams.calls = &calls;
    std::mutex m;
    std::vector<int> exits;
    std::vector<std::string> scripts;
    std::vector<bool> backend_alive_at_relaunch;
    life_seams.begin_end = [] {};
    life_seams.leave = [&](int code, int) {
      std::lock_guard lock(m);
      exits.push_back(code);
    };
    auto life = std::make_shared<bridge::BackendLife>(life_seams);
    ASSERT_TRUE(life->start(app).ok());
    const int running = request("pid").outcome.value().at("pid").get<int>();
    ASSERT_TRUE(process_alive(running));
    FrameworkSeams seams;
    // Not holding the owner: only the restart's thread does, while it runs.
    seams.restart = [&, owner = life.get()](const std::shared_ptr<platform::AppHandle>&,
                                            std::function<void(platform::Status)> answer) {
      owner->relaunch([&] { return c.startable ? platform::Status{} : platform::make_error("no program"); },
                     [&]() -> platform::Status {
                       std::lock_guard lock(m);
                       backend_alive_at_relaunch.push_back(process_alive(running));
                       return {};
                     },
                     std::move(answer));
    };
    seams.exit_process = [](int) { ADD_FAILURE() << "the restart ends the program on its own road"; };

    platform::CommandPipeline pipeline(config::access_table(), [&](const std::string&, std::string s) {
      std::lock_guard lock(m);
      scripts.push_back(std::move(s));
    });
    platform::ProcessPlugin(process_control(seams)).register_commands(pipeline);
    pipeline.invoke(platform::PageCall{"main", "app://localhost/", 1, "plugin:process|restart", platform::json::object()});

    // The restart's step runs on a thread of its own, which holds the owner until it is done.
    for (int i = 0; i < 1200 && life.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(life.use_count(), 1);
    std::lock_guard lock(m);
    EXPECT_EQ(backend_alive_at_relaunch, std::vector<bool>(c.startable ? 1 : 0, false));
    EXPECT_EQ(bridge::sidecar_ready(), c.backend_after);
    EXPECT_EQ(process_alive(running), c.backend_after);
    EXPECT_EQ(exits, c.exits);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].rfind(c.answer_prefix, 0), 0u) << scripts[0];
    if (c.backend_after) bridge::stop_sidecar();
  }
}

}  // namespace
}  // namespace shell
