/*
 * Runs one test page in real web view windows and hands back what each window reported, along with
 * helpers for building such pages and judging their results. A test builds its page with
 * page_with_head, passes it to run_pages, and checks run_failure before reading the reports. The
 * page talks to the test through commands: "report" ends its window's part, and others go to the
 * test's own handler and then to the shell's. HeldAlerts stands in for the native dialogs, its
 * mutex guarding the state shared between callers and timer threads.
 */
#include "page_run.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/serving/brotli_pack.hpp"
#include "config/context.hpp"
#include "platform/serving/serving_context.hpp"
#include "platform/core/app.hpp"
#include "platform/gtk/gtk_adapter.hpp"
#include "shell/commands/table.hpp"

namespace velms_display {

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

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Empty means no failure. A build error comes first, then a nonzero exit code with the reports so
// far (3 is the watchdog's), then the page's own "failed" report.
std::string run_failure(const PageRunOutcome& out, const std::string& label) {
  if (!out.error.empty()) return out.error;
  if (out.exit_code != 0) return "exit code " + std::to_string(out.exit_code) + ": " + nlohmann::json(out.reports).dump();
  const auto report = out.reports.find(label);
  if (report != out.reports.end() && report->second.contains("failed")) return report->second.dump();
  return {};
}

std::string page_with_head(std::string_view rest) {
  std::string page = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The page's clock is coarse (a millisecond): a listener that must spend a given time does so in a
// loop counted beforehand (calibrate), not by reading the clock.
let perMicrosecond = 0;
let spent = 0;
function calibrate() {
  let n = 1 << 16;
  for (;;) {
    const began = now();
    for (let k = 0; k < n; k++) spent += k & 1;
    const took = now() - began;
    if (took >= 50) return n / (took * 1000);
    n *= 2;
  }
}
function spend(microseconds) {
  for (let k = 0, n = microseconds * perMicrosecond; k < n; k++) spent += k & 1;
}
)";
  // The head leaves its script element open, so the rest must continue the script and close both
  // script and head.
  page += rest;
  return page;
}

bool answered_ping(platform::Invocation& call) {
  if (call.command != "ping") return false;
  call.resolver.resolve(nullptr);
  return true;
}

// Takes the element at index p * n, capped at the last: of 4 values the median is the third, and p
// = 1 gives the maximum. No values give 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The timer threads use this object's members, so they must end before those go.
HeldAlerts::~HeldAlerts() {
  for (auto& t : timed) t.join();
}

void HeldAlerts::open(const platform::OpenDialogRequest&, std::function<void(std::vector<std::string>)> done) {
  done({});
}

void HeldAlerts::save(const platform::SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) {
  done(std::nullopt);
}

// With a delay and an app, a timer thread answers the alert on the main thread; otherwise it is
// held until close_all.
void HeldAlerts::message(const platform::MessageDialogRequest& r, std::function<void(bool)> done) {
  const auto after = close_after ? close_after(r.message) : std::nullopt;
  {
    std::lock_guard lock(m);
    const int number = open_now = ++opened;
    if (after && app) {
      timed.emplace_back([this, number, after, app = app, done = std::move(done)] {
        std::this_thread::sleep_for(*after);
        {
          std::lock_guard closing(m);
          // A later alert may have opened during the sleep: if 2 opened while 1 waited, open_now
          // stays 2.
          if (open_now == number) open_now = 0;
        }
        (void)app->run_on_main_thread([done] { done(true); });
      });
      return;
    }
    open_alerts.push_back(std::move(done));
  }
  cv.notify_all();
}

// Sees only held alerts; those closed by a timer never satisfy it.
bool HeldAlerts::wait_open(std::chrono::seconds limit) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, limit, [&] { return !open_alerts.empty(); });
}

void HeldAlerts::close_all() {
  std::vector<std::function<void(bool)>> done;
  {
    std::lock_guard lock(m);
    done.swap(open_alerts);
    open_now = 0;
  }
  // Called without the lock, since an answer may open another alert, which takes the same mutex.
  for (auto& d : done) d(true);
}

int HeldAlerts::open_dialog() {
  std::lock_guard lock(m);
  return open_now;
}

PageRunOutcome run_pages(PageRun run) {
  // The embedded table must outlive the application: the scheme handler serves from it.
  static std::string compressed;
  static platform::EmbeddedFile files[1];
  compressed = platform::brotli_pack(run.page);
  files[0] = platform::EmbeddedFile{"/index.html", compressed, run.page.size()};
  platform::EmbeddedTables tables{files, {}, {}, {}};

  platform::Context ctx = config::build_context(&tables);
  std::vector<platform::WindowSettings> windows;
  for (const auto& label : run.windows) {
    platform::WindowSettings w;
    w.label = label;
    w.url = "index.html";
    w.width = 400;
    w.height = 300;
    windows.push_back(w);
  }
  ctx.config.windows = windows;

  PageRunOutcome outcome;
  std::mutex m;
  std::condition_variable cv;
  // Reports are keyed by window label, so a second one from the same window replaces the first and
  // does not count twice.
  const std::size_t expected = run.windows.size();
  auto dispatcher = shell::make_invoke_handler(shell::ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});

  platform::AppBuilder builder;
  builder.page_names(config::page_names());
  builder.adapter([] { return platform::make_gtk_adapter(); });
  for (auto& p : shell::framework_plugins(run.seams)) builder.plugin(std::move(p));
  builder.invoke_handler([&](platform::Invocation&& call) {
    if (call.command == "report") {
      {
        std::lock_guard lock(m);
        outcome.reports[call.window] = call.body;
        if (outcome.reports.size() == expected) call.app->request_exit(0);
      }
      cv.notify_all();
      call.resolver.resolve(nullptr);
      return true;
    }
    if (run.handle && run.handle(call)) return true;
    return dispatcher(std::move(call));
  });
  auto built = builder.build(std::move(ctx));
  if (!built.ok()) {
    outcome.error = built.error_text();
    outcome.exit_code = -1;
    return outcome;
  }
  auto app = std::move(built).value();
  platform::AppPtr handle = app->handle();
  std::atomic<bool> ended{false};
  // The limit covers the wait for the reports; once all are in, the watchdog leaves and the exit
  // itself is not timed.
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, run.limit, [&] { return ended.load() || outcome.reports.size() == expected; })) {
      handle->request_exit(3);
    }
  });
  platform::RunOutcome out = app->run([](const platform::AppPtr&, platform::RunEvent&) {});
  {
    std::lock_guard lock(m);  // under the lock, so the watchdog cannot miss it
    ended = true;
  }
  cv.notify_all();
  watchdog.join();
  outcome.exit_code = out.exit_code;
  return outcome;
}

}  // namespace velms_display
