// Page serving in a real web view: pages of the application origin served from embedded files
// with the security policy, the page bridge's commands (the real command dispatcher) and events,
// the policy refusing foreign style sheets and plain-http fetches, the asset protocol and the
// per-window access table.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <brotli/encode.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/context.hpp"
#include "config/serving_context.hpp"
#include "platform/app.hpp"
#include "platform/gtk_adapter.hpp"
#include "platform/log.hpp"
#include "shell/dispatch/invoke_handler.hpp"
#include "shell/framework.hpp"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using json = nlohmann::json;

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

std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string asset_url(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "asset://localhost/";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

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
  static std::string compressed;
  compressed = brotli(page);
  static config::EmbeddedFile files[1];
  files[0] = config::EmbeddedFile{"/index.html", compressed, page.size()};
  config::EmbeddedTables tables{files, {}, {}, {}};

  platform::Context ctx = config::build_context(&tables);
  std::vector<platform::WindowSettings> windows;
  for (const char* label : {"main", "visualizer"}) {
    platform::WindowSettings w;
    w.label = label;
    w.url = "index.html";
    w.width = 400;
    w.height = 300;
    windows.push_back(w);
  }
  ctx.config.windows = windows;

  std::mutex m;
  std::condition_variable cv;
  // The asset protocol answers a path outside its scope with 403 and says so in this line.
  std::mutex log_m;
  std::vector<std::string> log_lines;
  auto previous_sink = platform::log::set_sink([&](std::string_view line) {
    std::lock_guard lock(log_m);
    log_lines.emplace_back(line);
  });
  std::map<std::string, json> reports;
  auto dispatcher = shell::make_invoke_handler(shell::ShellSeams{});

  platform::AppBuilder builder;
  builder.adapter([] { return platform::make_gtk_adapter(); });
  for (auto& p : shell::framework_plugins()) builder.plugin(std::move(p));
  builder.invoke_handler([&](platform::Invocation&& call) {
    if (call.command == "report") {
      {
        std::lock_guard lock(m);
        reports[call.window] = call.body;
        if (reports.size() == 2) call.app->request_exit(0);
      }
      cv.notify_all();
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "emit_me") {
      EXPECT_TRUE(call.app->emit("shell-ping", {{"n", 7}}).ok());
      call.resolver.resolve(nullptr);
      return true;
    }
    return dispatcher(std::move(call));
  });
  auto built = builder.build(std::move(ctx));
  ASSERT_TRUE(built.ok()) << built.error_text();
  auto app = std::move(built).value();
  platform::AppPtr handle = app->handle();
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(90), [&] { return ended.load() || reports.size() == 2; })) {
      handle->request_exit(3);
    }
  });
  platform::RunOutcome out = app->run([](const platform::AppPtr&, platform::RunEvent&) {});
  ended = true;
  cv.notify_all();
  watchdog.join();
  platform::log::set_sink(previous_sink);
  std::filesystem::remove_all(home);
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
