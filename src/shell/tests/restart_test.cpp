#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "config/access.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/serving/pipeline.hpp"
#include "shell/framework.hpp"

namespace shell {
namespace {

using bridge::testing::process_alive;

// The restart the page asks for after an update, against the fake backend: the old backend has
// ended before the new instance is started (it would start a backend of its own on the same data).
class RestartTest : public bridge::testing::FakeBackendTest {};

TEST_F(RestartTest, TheOldBackendHasEndedBeforeTheNewInstanceStarts) {
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const auto pid = request("pid");
  ASSERT_TRUE(pid.outcome.ok()) << pid.outcome.error_text();
  const int backend = pid.outcome.value().at("pid").get<int>();
  ASSERT_TRUE(process_alive(backend));

  struct Case {
    const char* name;
    bool relaunch_ok;
    std::vector<int> exits;
    std::string answer_prefix;
  };
  const Case cases[] = {
      {"relaunch started", true, {0}, "window.__BRIDGE__._deliver([[1,true,null"},
      {"relaunch failed: no exit, the page hears why", false, {}, "window.__BRIDGE__._deliver([[1,false,"},
  };
  for (const auto& c : cases) {
    if (!bridge::sidecar_ready()) {
      ASSERT_TRUE(bridge::start_sidecar(app).ok()) << c.name;
    }
    const int running = request("pid").outcome.value().at("pid").get<int>();
    std::vector<bool> backend_alive_at_relaunch;
    std::vector<int> exits;
    FrameworkSeams seams;
    seams.stop_backend = [] { bridge::stop_sidecar(); };
    seams.relaunch = [&]() -> platform::Status {
      backend_alive_at_relaunch.push_back(process_alive(running));
      if (!c.relaunch_ok) return platform::make_error("no program");
      return {};
    };
    seams.exit_process = [&](int code) { exits.push_back(code); };

    std::vector<std::string> scripts;
    platform::CommandPipeline pipeline(config::access_table(),
                                       [&](const std::string&, std::string s) { scripts.push_back(std::move(s)); });
    platform::ProcessPlugin(process_control(seams)).register_commands(pipeline);
    pipeline.invoke(platform::PageCall{"main", "app://localhost/", 1, "plugin:process|restart", platform::json::object()});

    ASSERT_EQ(backend_alive_at_relaunch.size(), 1u) << c.name;
    EXPECT_FALSE(backend_alive_at_relaunch[0]) << c.name;
    EXPECT_FALSE(bridge::sidecar_ready()) << c.name;
    EXPECT_EQ(exits, c.exits) << c.name;
    ASSERT_EQ(scripts.size(), 1u) << c.name;
    EXPECT_EQ(scripts[0].rfind(c.answer_prefix, 0), 0u) << c.name << ": " << scripts[0];
  }
}

}  // namespace
}  // namespace shell
