// Page serving in a real web view: pages of the application origin served from embedded files
// with the security policy, the page bridge's commands (the real command dispatcher) and events,
// the policy refusing foreign style sheets and plain-http fetches, the asset protocol and the
// per-window access table.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <atomic>
#include <map>
#include <vector>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "platform/serving/delivery.hpp"
#include "platform/serving/scheme.hpp"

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

// A page shows pictures the asset protocol streams. A tebibyte file is refused at once (nothing of
// it is read) and the page goes on answering; a file just under the bound streams whole with the
// program's memory bounded by what the engine takes, not by the file.
constexpr const char* kHugePage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const img = (src) => new Promise((res) => {
  const i = new Image();
  i.onload = () => res('loaded ' + i.naturalWidth + 'x' + i.naturalHeight);
  i.onerror = () => res('error');
  i.src = src;
  document.documentElement.appendChild(i);
});
async function run() {
  const out = {};
  let t = Date.now();
  out.huge = await img('ASSET_HUGE');
  out.huge_ms = Date.now() - t;
  out.greet_after_huge = await V.invoke('greet', {name: 'Ada'});
  t = Date.now();
  out.big = await img('ASSET_BIG');
  out.big_ms = Date.now() - t;
  out.greet_after_big = await V.invoke('greet', {name: 'Bo'});
  out.dot = await img('ASSET_DOT');
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body>huge assets</body></html>)";

// The resident set of a process in bytes (0 once it is gone).
std::size_t resident_bytes(const std::string& pid = "self") {
  std::ifstream f("/proc/" + pid + "/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The resident set of this process's descendants (the web engine's processes) in bytes.
std::size_t descendants_resident_bytes() {
  std::size_t total = 0;
  for (const pid_t pid : descendant_processes(::getpid())) total += resident_bytes(std::to_string(pid));
  return total;
}

// The program's peak resident set, sampled every 2 ms from the last begin() until it is destroyed.
class PeakSampler {
 public:
  PeakSampler()
      : thread_([this] {
          while (!done_.load()) {
            if (start_.load() != 0) peak_.store(std::max(peak_.load(), resident_bytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~PeakSampler() { stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;

  // Measures from now on, over what the program holds now.
  void begin() {
    const std::size_t now = resident_bytes();
    peak_.store(now);
    start_.store(now);
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool begun() const { return start_.load() != 0; }
  std::size_t start() const { return start_.load(); }
  std::size_t peak() const { return peak_.load(); }
  // The peak over what the program held at the last begin().
  std::size_t grown() const { return peak() - std::min(peak(), start()); }

 private:
  std::atomic<std::size_t> start_{0};
  std::atomic<std::size_t> peak_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ServingDisplay, AHugePictureIsRefusedAndTheProgramsMemoryStaysBounded) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-huge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "pics");
  const auto huge = home / "pics" / "huge.png";
  const auto big = home / "pics" / "big.png";
  std::ofstream(huge) << "\x89PNG";
  std::ofstream(big) << "\x89PNG";
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0) << "no sparse file of 1 TiB here";
  const std::uint64_t big_size = platform::kMaxAssetAnswer - 1;
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(big_size)), 0);
  std::ofstream(home / "pics" / "dot.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"></svg>)";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  std::string page = kHugePage;
  replace_all(page, "ASSET_HUGE", asset_url(huge.string()));
  replace_all(page, "ASSET_BIG", asset_url(big.string()));
  replace_all(page, "ASSET_DOT", asset_url((home / "pics" / "dot.svg").string()));
  std::mutex log_m;
  std::vector<std::string> log_lines;
  auto previous_sink = platform::log::set_sink([&](std::string_view line) {
    std::lock_guard lock(log_m);
    log_lines.emplace_back(line);
  });
  const std::size_t start = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{start};
  std::atomic<std::size_t> engine_peak{0};
  std::thread sampler([&] {
    for (int round = 0; !done.load(); ++round) {
      peak.store(std::max(peak.load(), resident_bytes()));
      if (round % 10 == 0) engine_peak.store(std::max(engine_peak.load(), descendants_resident_bytes()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  PageRun run;
  run.page = page;
  run.windows = {"main"};
  PageRunOutcome out = run_pages(std::move(run));
  done = true;
  sampler.join();
  platform::log::set_sink(previous_sink);
  remove_tree(home);
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << "timed out; reports: " << json(out.reports).dump();
  const json& main = out.reports["main"];
  ASSERT_FALSE(main.contains("failed")) << main.dump();
  EXPECT_EQ(main["huge"], "error");
  EXPECT_THAT(log_lines, Contains("[ASSET] refused " + huge.string() + ": 1099511627776 bytes, more than 64 MiB without a range"));
  EXPECT_EQ(main["greet_after_huge"], "Hello, Ada! You've been greeted from the native shell.");
  EXPECT_EQ(main["big"], "error");  // zeros are no picture; what matters is that it came through
  EXPECT_EQ(main["greet_after_big"], "Hello, Bo! You've been greeted from the native shell.");
  EXPECT_EQ(main["dot"], "loaded 3x2");
  const std::size_t grown = peak.load() - std::min(peak.load(), start);
  std::printf("[measured] program start %zu MiB, peak %zu MiB (+%zu MiB), web engine processes peak %zu MiB; "
              "huge refused in %d ms, %llu-byte picture in %d ms\n",
              start >> 20, peak.load() >> 20, grown >> 20, engine_peak.load() >> 20, main["huge_ms"].get<int>(),
              static_cast<unsigned long long>(big_size), main["big_ms"].get<int>());
#ifndef __SANITIZE_ADDRESS__
  // The engine holds what it is given, about twice over: the bound on one answer bounds it.
  EXPECT_LT(grown, std::size_t{256} << 20) << "the program grew with the file";
#endif
}

// Floods of large calls from the page: 1,000 removals of 1 MiB keys kept by the storage keeper and
// 1,000 greetings of a 1 MiB name keep the program within 64 MiB and a little of its size when the
// page began, not growing with the floods (the engine holds what a page posts a few times over
// until its collector runs, and the keeper what it keeps); the calls past the window's bound are
// refused at once, told with the bound; one of 300 MiB is refused.
const std::string kFloodPage = page_with_head(R"(
const settle = (p) => p.then((v) => ({ok: true, v}), (e) => ({ok: false, e: String(e)}));
const tally = (outcomes) => {
  const t = {ok: 0, refused: {}};
  for (const o of outcomes) {
    if (o.ok) t.ok++;
    else t.refused[o.e] = (t.refused[o.e] ?? 0) + 1;
  }
  return t;
};
async function run() {
  const key = 'k'.repeat(1 << 20);
  const out = {};
  await V.invoke('started', {});
  out.removals = tally(await Promise.all(Array.from({length: 1000}, (_, i) =>
    settle(V.invoke('keep_storage_value', {key: i + key})))));
  out.greets = tally(await Promise.all(Array.from({length: 1000}, () => settle(V.invoke('greet', {name: key})))));
  out.huge = await settle(V.invoke('greet', {name: 'x'.repeat(300 << 20)}));
  out.after = await settle(V.invoke('greet', {name: 'Ada'}));
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body>floods</body></html>)");

TEST(ServingDisplay, FloodsOfLargeCallsKeepTheProgramWithinTheBoundOfCallsInFlight) {
  // Measured from the moment the page, loaded, begins.
  PeakSampler sampled;
  PageRun run;
  run.page = kFloodPage;
  run.windows = {"main"};
  run.handle = [&](platform::Invocation& call) {
    if (call.command != "started") return false;
    sampled.begin();
    call.resolver.resolve(nullptr);
    return true;
  };
  run.limit = std::chrono::seconds(240);
  PageRunOutcome out = run_pages(std::move(run));
  sampled.stop();
  ASSERT_EQ(run_failure(out), "");
  const json& main = out.reports["main"];
  const std::string full =
      "this window's calls in flight already hold close to 8 MiB, the most they may hold at once; try again once they "
      "are answered";
  for (const char* flood : {"removals", "greets"}) {
    SCOPED_TRACE(flood);
    const json& t = main[flood];
    const std::string command = std::string(flood) == "greets" ? "greet" : "keep_storage_value";
    EXPECT_GT(t["ok"].get<int>(), 0);
    int refused = 0;
    for (const auto& [text, count] : t["refused"].items()) {
      EXPECT_EQ(text, "Command " + command + " refused: " + full);
      refused += count.get<int>();
    }
    EXPECT_EQ(t["ok"].get<int>() + refused, 1000);
  }
  EXPECT_EQ(main["huge"]["ok"], false);
  EXPECT_THAT(main["huge"]["e"].get<std::string>(), HasSubstr("more than the 64 MiB one call may carry"));
  EXPECT_EQ(main["after"]["v"], "Hello, Ada! You've been greeted from the native shell.");
  ASSERT_TRUE(sampled.begun()) << "the page never began";
  const std::size_t grown = sampled.grown();
  std::printf("[measured] program at the page's start %zu MiB, peak %zu MiB (+%zu MiB); removals %d answered, greets %d answered\n",
              sampled.start() >> 20, sampled.peak() >> 20, grown >> 20, main["removals"]["ok"].get<int>(),
              main["greets"]["ok"].get<int>());
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(grown, std::size_t{64 + 8} << 20) << "the program grew with the floods";
#endif
}

// Calls whose text is within the bounds but would hold many times their size once read: 57 MiB of
// "[0,0,...]" through invoke, and one raw message that is a JSON array of 70 calls of 1 MiB (more
// than one message may carry): each refused with its bound named, the program's peak within a few
// times the bound over its size when the page began (it grew past 1 GB when the text was counted),
// and the page answered after them.
const std::string kHeldOnceReadPage = page_with_head(R"(
const settle = (p) => p.then((v) => ({ok: true, v}), (e) => ({ok: false, e: String(e)}));
async function run() {
  const out = {};
  await V.invoke('started', {});
  out.zeros = await settle(V.invoke('greet', {name: new Array(29 << 20).fill(0)}));
  await V.invoke('started', {});
  const name = 'n'.repeat(1 << 20);
  const calls = Array.from({length: 70}, (_, i) => JSON.stringify({id: 900000 + i, cmd: 'greet', args: {name}}));
  // The web view brings the answer as a rejection whose text is the answer mark and the answer.
  const reply = await window.webkit.messageHandlers.velms.postMessage('[' + calls.join(',') + ']').then(
    (v) => v, (e) => { const m = String(e && e.message !== undefined ? e.message : e); if (m.charAt(0) !== '\u0001') throw e; return m.slice(1); });
  const items = JSON.parse(reply);
  out.raw = {answers: items.length, refused: items.filter((a) => a[1] === false).length, first: items[0][2]};
  await V.invoke('started', {});
  out.after = await settle(V.invoke('greet', {name: 'Ada'}));
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body>held once read</body></html>)");

TEST(ServingDisplay, ACallCountsWhatItHoldsOnceReadAndARawMessageOfManyCallsAsAll) {
  PeakSampler sampled;
  PageRun run;
  run.page = kHeldOnceReadPage;
  run.windows = {"main"};
  // Each case measured from its own start: the peak over what the program held when it began.
  std::vector<std::size_t> grown;
  run.handle = [&](platform::Invocation& call) {
    if (call.command != "started") return false;
    if (sampled.begun()) grown.push_back(sampled.grown());
    sampled.begin();
    call.resolver.resolve(nullptr);
    return true;
  };
  run.limit = std::chrono::seconds(240);
  PageRunOutcome out = run_pages(std::move(run));
  sampled.stop();
  ASSERT_EQ(run_failure(out), "");
  const json& main = out.reports["main"];
  ASSERT_EQ(grown.size(), 2u) << "the page never began";
  std::printf("[measured] 57 MiB of zeros: peak +%zu MiB; a raw message of 70 calls of 1 MiB: peak +%zu MiB\n",
              grown[0] >> 20, grown[1] >> 20);
#ifndef __SANITIZE_ADDRESS__
  // The message's text is held by the engine and the shell a few times over; what it holds once
  // read stays within the bound.
  for (const std::size_t g : grown) EXPECT_LT(g, std::size_t{6 * 64} << 20) << "the program grew with what the call holds once read";
#endif
  EXPECT_EQ(main["zeros"]["ok"], false);
  EXPECT_EQ(main["zeros"]["e"], "Command greet refused: once read, its message holds more than the 64 MiB one call may carry");
  EXPECT_EQ(main["raw"]["answers"], 70);
  EXPECT_EQ(main["raw"]["refused"], 70);
  EXPECT_THAT(main["raw"]["first"].get<std::string>(), HasSubstr("more than the 64 MiB one call may carry"));
  EXPECT_EQ(main["after"]["v"], "Hello, Ada! You've been greeted from the native shell.");
}

// An answer above the page's bound is rejected with its size instead of being handed to the engine;
// the page goes on answering.
constexpr const char* kBigAnswerPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
async function run() {
  const out = {};
  out.big = await V.invoke('big_answer', {}).then((v) => 'ok ' + v.length, (e) => 'error ' + e);
  out.after = await V.invoke('big_answer', {small: true}).then((v) => 'ok ' + v, (e) => 'error ' + e);
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body>big answer</body></html>)";

TEST(ServingDisplay, AnAnswerAboveTheBoundIsRejectedAndThePageGoesOn) {
  const std::size_t size = platform::kMaxPageAnswerBytes;  // with its quotes, two bytes above
  PageRun run;
  run.page = kBigAnswerPage;
  run.windows = {"main"};
  run.handle = [size](platform::Invocation& call) {
    if (call.command != "big_answer") return false;
    const bool small = call.body.contains("small");
    std::thread([resolver = call.resolver, size, small] {
      resolver.resolve(small ? json("fine") : json(std::string(size, 'a')));
    }).detach();
    return true;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << "timed out; reports: " << json(out.reports).dump();
  const json& main = out.reports["main"];
  EXPECT_EQ(main["big"], "error The answer is too large for the page (" + std::to_string(size + 2) +
                             " bytes; at most 128 MiB)");
  EXPECT_EQ(main["after"], "ok fine");
}

// The calls a page makes in one task travel together. Of 64 such calls some are answered while
// their message is handled, some from another thread; some emit an event first, which the page
// sees before the answer.
constexpr const char* kManyCallsPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
async function run() {
  const seen = [];
  await V.listen('tick', (e) => seen.push('event ' + e.payload));
  const calls = [];
  for (let i = 0; i < 64; i++) {
    calls.push(V.invoke('many', {i}).then((v) => { seen.push('answer ' + i); return v; }));
  }
  const values = await Promise.all(calls);
  await V.invoke('report', {values, seen});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body>many calls</body></html>)";

TEST(ServingDisplay, SixtyFourCallsOfOneTaskSettleEachWithItsOwnValueAndAfterTheirEvents) {
  std::vector<std::thread> workers;
  PageRun run;
  run.page = kManyCallsPage;
  run.windows = {"main"};
  run.handle = [&workers](platform::Invocation& call) {
    if (call.command != "many") return false;
    const int i = call.body.at("i").get<int>();
    const bool emits = i % 4 == 1 || i % 4 == 3;
    auto answer = [app = call.app, resolver = call.resolver, i, emits] {
      if (emits) {
        EXPECT_TRUE(app->emit("tick", i).ok());
      }
      resolver.resolve(json{{"i", i}, {"twice", 2 * i}});
    };
    if (i % 4 < 2) {
      answer();  // at once, on the main thread
    } else {
      workers.emplace_back(answer);
    }
    return true;
  };
  PageRunOutcome out = run_pages(std::move(run));
  for (auto& w : workers) w.join();
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << "timed out; reports: " << json(out.reports).dump();
  const json& main = out.reports["main"];
  ASSERT_FALSE(main.contains("failed")) << main.dump();
  ASSERT_EQ(main["values"].size(), 64u);
  std::map<std::string, std::size_t> at;  // where each line stands in what the page saw
  const auto& seen = main["seen"];
  for (std::size_t k = 0; k < seen.size(); ++k) at[seen[k].get<std::string>()] = k;
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(main["values"][i], (json{{"i", i}, {"twice", 2 * i}})) << i;
    const std::string answer = "answer " + std::to_string(i), event = "event " + std::to_string(i);
    ASSERT_TRUE(at.count(answer)) << seen.dump();
    if (i % 4 == 1 || i % 4 == 3) {
      ASSERT_TRUE(at.count(event)) << seen.dump();
      EXPECT_LT(at[event], at[answer]) << seen.dump();
    }
  }
  EXPECT_EQ(seen.size(), 64u + 32u) << seen.dump();
}

}  // namespace
