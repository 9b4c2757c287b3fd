// Page serving in a real web view: pages of the application origin served from embedded files
// with the security policy, the page bridge's commands (the real command dispatcher) and events,
// the policy refusing foreign style sheets and plain-http fetches, the asset protocol and the
// per-window access table.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "display_support.hpp"
#include "page_run.hpp"
#include "platform/core/log.hpp"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using json = nlohmann::json;
using namespace velms_display;

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
const settle = (p) => p.then((v) => ({ok: true, v}), (e) => ({ok: false, e: typeof e === 'string' ? e : 'not a string: ' + e}));
const img = (src) => new Promise((res) => {
  const i = new Image();
  i.onload = () => res('loaded ' + i.naturalWidth + 'x' + i.naturalHeight);
  i.onerror = () => res('error');
  i.src = src;
});
const waitFor = (pred, ms) => new Promise((res) => {
  const t0 = Date.now();
  const tick = () => { if (pred() || Date.now() - t0 > ms) res(pred()); else setTimeout(tick, 20); };
  tick();
});
async function run() {
  const out = {label: V.windowLabel, origin: location.href};
  if (V.windowLabel === 'visualizer') {
    out.dialog = await settle(V.invoke('plugin:dialog|open', {}));
    out.name = await settle(V.invoke('plugin:app|name'));
    await V.invoke('report', out);
    return;
  }
  out.greet = await settle(V.invoke('greet', {name: 'Ada'}));
  out.unknown = await settle(V.invoke('no_such_command', {}));
  out.missing = await settle(V.invoke('greet', {}));
  out.event = await new Promise((res) => {
    V.listen('shell-ping', (e) => res(e.payload)).then(() => V.invoke('emit_me', {}));
  });
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = 'https://example.invalid/x.css';
  document.head.appendChild(link);
  out.fetch = await settle(fetch('http://127.0.0.1:9/x').then((r) => 'status ' + r.status));
  await waitFor(() => violations.some((v) => v.includes('example.invalid')) &&
                      violations.some((v) => v.includes('127.0.0.1')), 10000);
  out.violations = violations;
  out.asset_in = await img('ASSET_IN');
  out.asset_out = await img('ASSET_OUT');
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {label: V.windowLabel, failed: String(e)}));
</script></head><body>serving test</body></html>)";

TEST(ServingDisplay, PagesCallCommandsGetEventsAndArePolicedInARealWebView) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-serving-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "pics");
  std::filesystem::create_directories(home / ".ssh");
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"></svg>)";
  std::ofstream(home / "pics" / "dot.svg") << svg;
  std::ofstream(home / ".ssh" / "dot.svg") << svg;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  std::string page = kPage;
  replace_all(page, "ASSET_IN", asset_url((home / "pics" / "dot.svg").string()));
  replace_all(page, "ASSET_OUT", asset_url((home / ".ssh" / "dot.svg").string()));
  // The asset protocol answers a path outside its scope with 403 and says so in this line.
  std::mutex log_m;
  std::vector<std::string> log_lines;
  auto previous_sink = platform::log::set_sink([&](std::string_view line) {
    std::lock_guard lock(log_m);
    log_lines.emplace_back(line);
  });
  PageRun run;
  run.page = page;
  run.windows = {"main", "visualizer"};
  run.handle = [](platform::Invocation& call) {
    if (call.command != "emit_me") return false;
    EXPECT_TRUE(call.app->emit("shell-ping", {{"n", 7}}).ok());
    call.resolver.resolve(nullptr);
    return true;
  };
  PageRunOutcome out = run_pages(std::move(run));
  platform::log::set_sink(previous_sink);
  ASSERT_TRUE(out.error.empty()) << out.error;
  auto& reports = out.reports;
  remove_tree(home);
  EXPECT_THAT(log_lines, Contains("[ASSET] refused " + (home / ".ssh" / "dot.svg").string()));

  ASSERT_EQ(out.exit_code, 0) << "timed out; reports: " << json(reports).dump();
  const json& main = reports["main"];
  ASSERT_FALSE(main.contains("failed")) << main.dump();
  EXPECT_EQ(main["origin"], "app://localhost/index.html");
  EXPECT_EQ(main["greet"], (json{{"ok", true}, {"v", "Hello, Ada! You've been greeted from the native shell."}}));
  EXPECT_EQ(main["unknown"], (json{{"ok", false}, {"e", "Command no_such_command not found"}}));
  EXPECT_EQ(main["missing"],
            (json{{"ok", false}, {"e", "invalid args `name` for command `greet`: command greet missing required key name"}}));
  EXPECT_EQ(main["event"], (json{{"n", 7}}));
  EXPECT_EQ(main["fetch"]["ok"], false);
  std::vector<std::string> violations = main["violations"].get<std::vector<std::string>>();
  EXPECT_THAT(violations, Contains(HasSubstr("https://example.invalid/x.css")));
  EXPECT_THAT(violations, Contains(HasSubstr("http://127.0.0.1:9")));
  EXPECT_EQ(main["asset_in"], "loaded 3x2");
  EXPECT_EQ(main["asset_out"], "error");

  const json& vis = reports["visualizer"];
  EXPECT_EQ(vis["dialog"], (json{{"ok", false}, {"e", "Command plugin:dialog|open not allowed by ACL"}}));
  EXPECT_EQ(vis["name"], (json{{"ok", true}, {"v", "Velms"}}));
}

}  // namespace
