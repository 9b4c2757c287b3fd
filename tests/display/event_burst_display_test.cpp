// Events in a real web view: a burst of 10,000 emitted from another thread reaches the page's
// listener complete and in order; an event emitted alone reaches it within one frame; a backend
// that writes events without pause for seconds never keeps a page command waiting long.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <filesystem>
#include <thread>
#include <vector>

#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "page_run.hpp"
#include "platform/plugins/plugin_dialog.hpp"
#include "platform/serving/delivery.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

// "ping", the page's own command that the backend never sees, answered at once; false for another.
bool answered_ping(platform::Invocation& call) {
  if (call.command != "ping") return false;
  call.resolver.resolve(nullptr);
  return true;
}

// The program as if installed in `home`: the fake backend in its backend folder, its data and cache
// within it. Returns the host this one replaces.
bridge::Host run_backend_from(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "velms-backend");
  std::filesystem::create_symlink(VELMS_FAKE_BACKEND, home / "velms-backend" / "velms-backend");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  bridge::Host host;
  host.program_path = [p = home / "velms"]() -> std::optional<std::filesystem::path> { return p; };
  return bridge::set_host(host);
}

// The pages ran to their end: no error of the run, and their exit code 0.
::testing::AssertionResult ran_whole(const PageRunOutcome& out) {
  if (!out.error.empty()) return ::testing::AssertionFailure() << out.error;
  if (out.exit_code != 0) return ::testing::AssertionFailure() << "exit code " << out.exit_code << ": " << json(out.reports).dump();
  return ::testing::AssertionSuccess();
}

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
let burst = [];
let lone = [];
async function run() {
  await V.listen('burst', (e) => burst.push(e.payload));
  // From the call that has the shell emit it to its arrival: the event's delay, and then some.
  let asked = 0;
  await V.listen('lone', () => lone.push(now() - asked));
  await V.invoke('start_burst', {});
  const until = now() + 20000;
  while (burst.length < 10000 && now() < until) await new Promise((r) => setTimeout(r, 10));
  let ordered = burst.every((v, i) => v === i);
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 40));  // an idle page between the single events
    asked = now();
    await V.invoke('emit_lone', {});
  }
  while (lone.length < 20 && now() < until) await new Promise((r) => setTimeout(r, 10));
  await V.invoke('report', {count: burst.length, ordered, lone});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

TEST(EventDelivery, ABurstArrivesCompleteAndInOrderAndALoneEventWithinAFrame) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-burst-" + std::to_string(::getpid()));
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  std::thread emitter;
  PageRun run;
  run.page = kPage;
  run.windows = {"main"};
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start_burst") {
      // From another thread, as the backend's reader emits stream events.
      emitter = std::thread([app = call.app, resolver = call.resolver] {
        for (int i = 0; i < 10000; ++i) ASSERT_TRUE(app->emit("burst", i).ok());
        resolver.resolve(nullptr);
      });
      return true;
    }
    if (call.command == "emit_lone") {
      EXPECT_TRUE(call.app->emit("lone", nullptr).ok());
      call.resolver.resolve(nullptr);
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  if (emitter.joinable()) emitter.join();
  std::filesystem::remove_all(home);
  ASSERT_TRUE(ran_whole(out));
  const json& r = out.reports["main"];
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r.at("count"), 10000);
  EXPECT_EQ(r.at("ordered"), true);
  std::vector<double> lone = r.at("lone").get<std::vector<double>>();
  ASSERT_EQ(lone.size(), 20u);
  // One frame at 60 Hz; the median, so one slow moment of a loaded machine does not decide.
  EXPECT_LT(median(lone), 1000.0 / 60) << r.at("lone").dump();
  std::printf("lone event delays (ms): %s\n", r.at("lone").dump().c_str());
}

constexpr const char* kFloodPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
let got = 0;
let ordered = true;
async function flood(name) {
  got = 0;
  ordered = true;
  let flooded = null;
  const flood = V.invoke('start_flood', {name}).then((r) => {
    flooded = r.flooded;
    return got;  // the events the page had when the reply came
  });
  // A trivial command, one at a time, for as long as the backend floods.
  const pings = [];
  while (flooded === null) {
    const asked = now();
    await V.invoke('ping', {});
    pings.push(Math.round(now() - asked));
    await new Promise((r) => setTimeout(r, 25));
  }
  const before_reply = await flood;
  return {name, flooded, got, before_reply, ordered, pings};
}
async function run() {
  await V.listen('flood', (e) => {
    if (e.payload.i !== got) ordered = false;
    got++;
  });
  // Events the page listens to, and events no page listens to.
  const rounds = [await flood('flood'), await flood('unheard')];
  // Then a hundred calls whose replies the backend writes in one write, and nothing after.
  const burst = await V.invoke('burst_calls', {});
  await V.invoke('report', {rounds, burst});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The backend runs as the program runs it (read on the main loop, its stream lines emitted to the
// page) and writes events for 4 s without pause, once of a name the page listens to and once of one
// no page listens to. The page's command is answered promptly all along, and every event arrives,
// in order, before the reply of the call that streamed them. A reading that ran ahead of the page,
// or a loop that served the pipe before the page's messages, kept such a command waiting seconds;
// the bounds here are generous for a loaded machine. Then a hundred calls whose replies come in one
// write, and nothing after, all settle (their far time limit would tell otherwise).
TEST(EventDelivery, ABackendWritingEventsWithoutPauseNeverKeepsAPageCommandWaiting) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-flood-" + std::to_string(::getpid()));
  const bridge::Host previous = run_backend_from(home);
  std::thread starter;
  PageRun run;
  run.page = kFloodPage;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start_flood") {
      // From another thread, as the program starts its backend: its output is then read by the loop.
      if (starter.joinable()) starter.join();
      starter = std::thread([app = call.app, resolver = call.resolver, name = call.body.value("name", "")] {
        if (auto started = bridge::start_sidecar(app); !started) return resolver.reject(started.error_text());
        bridge::send_sidecar_request_async(bridge::SidecarRequest{"flood", {"4000", name}, {}, 100, app},
                                           [resolver](bridge::SidecarReply r) { resolver.answer(std::move(r.outcome)); });
      });
      return true;
    }
    if (call.command == "burst_calls") {
      // Answered once every call has settled; the backend's clock for them is far away.
      auto settled = std::make_shared<std::atomic<int>>(0);
      static constexpr int kCalls = 100;
      for (int i = 0; i < kCalls; ++i) {
        bridge::send_sidecar_request_async(bridge::SidecarRequest{"hold", {}, {}, 100, call.app},
                                           [settled, resolver = call.resolver](bridge::SidecarReply r) {
                                             if (!r.outcome.ok()) return resolver.reject(r.outcome.error_text());
                                             if (++*settled == kCalls) resolver.resolve(kCalls);
                                           });
      }
      bridge::send_sidecar_request_async(bridge::SidecarRequest{"release-together", {}, {}, 100, call.app},
                                         [](bridge::SidecarReply) {});
      return true;
    }
    return answered_ping(call);
  };
  PageRunOutcome out = run_pages(std::move(run));
  if (starter.joinable()) starter.join();
  bridge::stop_sidecar();
  bridge::set_host(previous);
  std::filesystem::remove_all(home);
  ASSERT_TRUE(ran_whole(out));
  const json& r = out.reports["main"];
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r.at("burst"), 100) << "every reply of the burst reached its call";
  ASSERT_EQ(r.at("rounds").size(), 2u);
  for (const json& round : r.at("rounds")) {
    const std::string name = round.at("name");
    SCOPED_TRACE(name);
    const auto flooded = round.at("flooded").get<std::uint64_t>();
    const std::uint64_t heard = name == "flood" ? flooded : 0;
    EXPECT_GT(flooded, 1000u) << "the backend wrote its events";
    EXPECT_EQ(round.at("got").get<std::uint64_t>(), heard);
    EXPECT_EQ(round.at("before_reply").get<std::uint64_t>(), heard) << "every event came before the reply";
    EXPECT_EQ(round.at("ordered"), true);
    std::vector<double> pings = round.at("pings").get<std::vector<double>>();
    ASSERT_GE(pings.size(), 20u) << "the page kept asking while the backend flooded";
    std::printf("%s: flood of %llu events; page command waits (ms): median %.0f, 95th %.0f, max %.0f\n", name.c_str(),
                static_cast<unsigned long long>(flooded), percentile(pings, 0.5), percentile(pings, 0.95),
                percentile(pings, 1.0));
    EXPECT_LT(percentile(pings, 0.5), 200.0) << round.at("pings").dump();
    EXPECT_LT(percentile(pings, 1.0), 2000.0) << round.at("pings").dump();
  }
}

// The backend as the program runs it, for the tests below: from the fake backend's folder, read on
// the main loop; started (and started again) on a thread of its own, as the program does.
struct FakeBackend {
  std::filesystem::path home = std::filesystem::temp_directory_path() / ("velms-order-" + std::to_string(::getpid()));
  bridge::Host previous;
  std::thread starter;
  FakeBackend() {
    previous = run_backend_from(home);
  }
  ~FakeBackend() {
    if (starter.joinable()) starter.join();
    bridge::stop_sidecar();
    bridge::set_host(previous);
    std::filesystem::remove_all(home);
  }
  // Starts it (after killing the running one, with `again`) and then answers the call.
  void start(const platform::Invocation& call, bool again) {
    if (starter.joinable()) starter.join();
    starter = std::thread([app = call.app, resolver = call.resolver, again] {
      if (again) bridge::stop_sidecar();
      auto started = bridge::start_sidecar(app);
      if (!started) return resolver.reject(started.error_text());
      resolver.resolve(nullptr);
    });
  }
  static void send(const platform::Invocation& call, std::string command, std::vector<std::string> args) {
    bridge::send_sidecar_request_async(bridge::SidecarRequest{std::move(command), std::move(args), {}, 100, call.app},
                                       [resolver = call.resolver](bridge::SidecarReply r) {
                                         resolver.answer(std::move(r.outcome));
                                       });
  }
};

constexpr const char* kOrderPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const events = new Map();  // the backend's request id -> the "i" of its events, as they came
// What the page had of a call's events when its answer came.
function check(how, n, r) {
  const got = events.get(r.released) || [];
  return {how, n, got: got.length, ordered: got.every((v, k) => v === k)};
}
async function run() {
  await V.listen('held-event', (e) => {
    if (!events.has(e.payload.id)) events.set(e.payload.id, []);
    events.get(e.payload.id).push(e.payload.i);
  });
  await V.invoke('start', {});
  const results = [];
  // A call on its own (its answer by the message's reply): its events and then its answer in
  // one write of the backend's.
  for (const n of [300, 3000]) {
    for (let round = 0; round < 4; round++) results.push(check('alone', n, await V.invoke('lone_stream', {n})));
  }
  // Calls made together, in one message, on the first instance and on instances started again
  // after the last was killed.
  for (let round = 0; round < 5; round++) {
    const calls = [];
    for (let k = 0; k < 8; k++) calls.push(V.invoke('hold_stream', {n: 300}).then((r) => check('together', 300, r)));
    calls.push(V.invoke('release_together', {}));
    const settled = await Promise.all(calls);
    settled.pop();
    results.push(...settled);
    await V.invoke('restart', {});
  }
  await V.invoke('report', {results});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// Every event a call streamed reaches the page before the call's answer, in order: a call alone
// (answered through its message's reply, which once went past the events still waiting for the
// page) and calls made together, on the first instance of the backend and on restarted ones.
TEST(EventDelivery, EveryEventOfACallReachesThePageBeforeItsAnswer) {
  FakeBackend backend;
  PageRun run;
  run.page = kOrderPage;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start" || call.command == "restart") {
      backend.start(call, call.command == "restart");
      return true;
    }
    if (call.command == "lone_stream" || call.command == "hold_stream") {
      FakeBackend::send(call, "hold", {std::to_string(call.body.value("n", 0))});
      if (call.command == "lone_stream") {
        bridge::send_sidecar_request_async(bridge::SidecarRequest{"release-together", {}, {}, 100, call.app},
                                           [](bridge::SidecarReply) {});
      }
      return true;
    }
    if (call.command == "release_together") {
      FakeBackend::send(call, "release-together", {});
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_TRUE(ran_whole(out));
  const json& r = out.reports["main"];
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  ASSERT_EQ(r.at("results").size(), 8u + 5u * 8u);
  for (const json& result : r.at("results")) {
    EXPECT_EQ(result.at("got"), result.at("n")) << result.dump();
    EXPECT_EQ(result.at("ordered"), true) << result.dump();
  }
}

constexpr const char* kStuckPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function main() {
  let got = 0;
  await V.listen('flood', () => got++);
  await V.invoke('start', {});
  await V.invoke('wait_stuck', {});  // the other window's alert() is open
  let flooded = null;
  const flood = V.invoke('start_flood', {}).then((r) => { flooded = r.flooded; });
  // A trivial command of the backend's, one at a time, for as long as the backend floods.
  const pings = [];
  while (flooded === null) {
    const asked = now();
    await V.invoke('backend_ping', {});
    pings.push(Math.round(now() - asked));
    await sleep(25);
  }
  await flood;
  await V.invoke('close_alert', {});
  await V.invoke('report', {got, flooded, pings});
}
async function second() {
  let got = 0;
  let last = -1;
  let ordered = true;
  const missed = [];  // [count, events before the notice]
  await V.listen('flood', (e) => {
    if (e.payload.i <= last) ordered = false;
    last = e.payload.i;
    got++;
  });
  await V.listen('missed-events', (e) => missed.push([e.payload.count, got]));
  await V.invoke('ping', {});
  alert('The page waits here until the dialog is closed');
  // It runs again: what waited for it comes first, then this call's answer.
  await V.invoke('ping', {});
  await V.invoke('report', {got, ordered, missed});
}
(V.windowLabel === 'main' ? main() : second()).catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// The page's alert() as a dialog that stays open until the test closes it.
struct HeldAlerts final : platform::DialogBackend {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void(bool)>> open_alerts;
  void open(const platform::OpenDialogRequest&, std::function<void(std::vector<std::string>)> done) override { done({}); }
  void save(const platform::SaveDialogRequest&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void message(const platform::MessageDialogRequest&, std::function<void(bool)> done) override {
    {
      std::lock_guard lock(m);
      open_alerts.push_back(std::move(done));
    }
    cv.notify_all();
  }
  bool wait_open(std::chrono::seconds limit) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limit, [&] { return !open_alerts.empty(); });
  }
  void close_all() {
    std::vector<std::function<void(bool)>> done;
    {
      std::lock_guard lock(m);
      done.swap(open_alerts);
    }
    for (auto& d : done) d(true);
  }
};

// One window stuck in alert() while the backend floods every window: the other window's backend
// command is answered promptly throughout (it once took the 3 s bound each time, the pipe held
// for the stuck page), every event reaches it; the stuck page is handed nothing new while it
// waits, keeps what fits its bound in order, and once it runs again is told how many it missed:
// nothing is lost without a word.
TEST(EventDelivery, AWindowStuckInAnAlertHoldsUpOnlyItselfAndIsToldWhatItMissed) {
  FakeBackend backend;
  auto alerts = std::make_shared<HeldAlerts>();
  std::thread waiter;
  PageRun run;
  run.page = kStuckPage;
  run.windows = {"main", "visualizer"};  // a window the access table grants the event commands
  run.limit = std::chrono::seconds(150);
  run.seams.dialogs = alerts;
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start") {
      backend.start(call, false);
      return true;
    }
    if (call.command == "wait_stuck") {
      waiter = std::thread([alerts, resolver = call.resolver] {
        alerts->wait_open(std::chrono::seconds(60)) ? resolver.resolve(nullptr) : resolver.reject("no alert");
      });
      return true;
    }
    if (call.command == "start_flood") {
      // Events of 300 bytes: the stuck window's bound is passed on a slow machine too.
      FakeBackend::send(call, "flood", {"8000", "flood", "300"});
      return true;
    }
    if (call.command == "backend_ping") {
      FakeBackend::send(call, "echo", {});
      return true;
    }
    if (call.command == "close_alert") {
      alerts->close_all();
      call.resolver.resolve(nullptr);
      return true;
    }
    return answered_ping(call);
  };
  PageRunOutcome out = run_pages(std::move(run));
  if (waiter.joinable()) waiter.join();
  alerts->close_all();
  ASSERT_TRUE(ran_whole(out));
  const json& m = out.reports["main"];
  const json& s = out.reports["visualizer"];
  ASSERT_FALSE(m.contains("failed")) << m.dump();
  ASSERT_FALSE(s.contains("failed")) << s.dump();
  const auto flooded = m.at("flooded").get<std::uint64_t>();
  std::vector<double> pings = m.at("pings").get<std::vector<double>>();
  std::printf("flood of %llu events; the main window's backend command (ms): median %.0f, 95th %.0f, max %.0f; "
              "the stuck window: %s\n",
              static_cast<unsigned long long>(flooded), percentile(pings, 0.5), percentile(pings, 0.95),
              percentile(pings, 1.0), s.dump().c_str());
  EXPECT_GT(flooded, 1000u);
  EXPECT_EQ(m.at("got").get<std::uint64_t>(), flooded) << "the main window has every event";
  ASSERT_GE(pings.size(), 20u);
  EXPECT_LT(percentile(pings, 0.5), 200.0) << m.at("pings").dump();

  // The stuck page: in order, each event either had or counted in a notice.
  EXPECT_EQ(s.at("ordered"), true);
  std::uint64_t missed = 0;
  for (const json& notice : s.at("missed")) missed += notice.at(0).get<std::uint64_t>();
  EXPECT_EQ(s.at("got").get<std::uint64_t>() + missed, flooded);
  ASSERT_FALSE(s.at("missed").empty()) << "the flood passed the stuck window's bound";
  // What it kept while stuck stayed within its bound (an item of this flood takes over 300 bytes).
  const auto kept = s.at("missed").at(0).at(1).get<std::uint64_t>();
  EXPECT_LE(kept * 300, platform::PageDelivery::kMaxWaitingBytes + platform::PageDelivery::kBehindBytes);
}

}  // namespace
