// Events in a real web view: a burst of 10,000 emitted from another thread reaches the page's
// listener complete and in order; an event emitted alone reaches it before the answer of the call
// that emitted it; a backend that writes events without pause for seconds never keeps a page
// command waiting behind the flood. Only orders, counts and bounds are judged; the paces are the
// benchmarks' figures (bench/floors_bench, bench/pace_bench).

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

#include "backend_home.hpp"
#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "page_run.hpp"
#include "platform/serving/delivery.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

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
  // Beside each, a command's round trip alone on the same idle page (printed).
  const pings = [];
  let lone_before_reply = 0;  // emitted before its call was answered, so had by then
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 40));  // an idle page between the single events
    asked = now();
    await V.invoke('emit_lone', {});
    if (lone.length === i + 1) lone_before_reply++;
    await new Promise((r) => setTimeout(r, 40));
    const t = now();
    await V.invoke('ping', {});
    pings.push(now() - t);
  }
  while (lone.length < 20 && now() < until) await new Promise((r) => setTimeout(r, 10));
  await V.invoke('report', {count: burst.length, ordered, lone, lone_before_reply, pings});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

TEST(EventDelivery, ABurstArrivesCompleteAndInOrderAndALoneEventBeforeItsCallsAnswer) {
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
    return answered_ping(call);
  };
  PageRunOutcome out = run_pages(std::move(run));
  if (emitter.joinable()) emitter.join();
  std::filesystem::remove_all(home);
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  EXPECT_EQ(r.at("count"), 10000);
  EXPECT_EQ(r.at("ordered"), true);
  std::vector<double> lone = r.at("lone").get<std::vector<double>>();
  std::vector<double> pings = r.at("pings").get<std::vector<double>>();
  ASSERT_EQ(lone.size(), 20u);
  std::printf("lone event delays (ms): %s; a command's round trip: %s\n", r.at("lone").dump().c_str(),
              r.at("pings").dump().c_str());
  // Each event alone, emitted before its call was answered, is there when the answer is: never
  // held for a later one. How soon it comes is the benchmarks' figure (bench/floors_bench).
  EXPECT_EQ(r.at("lone_before_reply"), 20) << r.at("lone").dump();
}

constexpr const char* kFloodPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
let got = 0;
let missed = 0;  // told by "missed-events": left out past the page's bound, never silently
let ordered = true;
async function flood(name) {
  got = 0;
  missed = 0;
  ordered = true;
  let flooded = null;
  const begun = now();
  let took = 0;
  const flood = V.invoke('start_flood', {name}).then((r) => {
    flooded = r.flooded;
    took = now() - begun;
    return got + missed;  // the events the page had, or was told of, when the reply came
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
  return {name, flooded, got, missed, before_reply, ordered, pings, took: Math.round(took)};
}
async function run() {
  await V.listen('flood', (e) => {
    if (e.payload.i !== got + missed) ordered = false;
    got++;
  });
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  // Events the page listens to, and events no page listens to.
  const rounds = [await flood('flood'), await flood('unheard')];
  // Then a hundred calls whose replies the backend writes in one write, and nothing after.
  const burst = await V.invoke('burst_calls', {});
  await V.invoke('report', {rounds, burst});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// The backend runs as the program runs it (read on the main loop, its stream lines emitted to the
// page) and writes events for 4 s without pause, once of a name the page listens to and once of one
// no page listens to. The page keeps having its commands answered all along, and every event arrives
// (or, past the page's bound, is counted in a "missed-events" notice), in order, before the reply
// of the call that streamed them. A reading that ran ahead of the page, or a loop that served the
// pipe before the page's messages, kept such a command waiting until the flood was over. Then a
// hundred calls whose replies come in one write, and nothing after, all settle (their far time
// limit would tell otherwise).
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
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  EXPECT_EQ(r.at("burst"), 100) << "every reply of the burst reached its call";
  ASSERT_EQ(r.at("rounds").size(), 2u);
  for (const json& round : r.at("rounds")) {
    const std::string name = round.at("name");
    SCOPED_TRACE(name);
    const auto flooded = round.at("flooded").get<std::uint64_t>();
    const std::uint64_t heard = name == "flood" ? flooded : 0;
    EXPECT_GT(flooded, 1000u) << "the backend wrote its events";
    // Each event had, or counted as missed should the page not have kept up with its bound.
    EXPECT_EQ(round.at("got").get<std::uint64_t>() + round.at("missed").get<std::uint64_t>(), heard);
    EXPECT_EQ(round.at("before_reply").get<std::uint64_t>(), heard) << "every event came before the reply";
    EXPECT_EQ(round.at("ordered"), true);
    std::vector<double> pings = round.at("pings").get<std::vector<double>>();
    // Twenty commands asked one after another and answered before the flood's reply: one that
    // waited for the pipe to be drained, or for the page to catch up, is answered only at the
    // flood's end, and the page asks once or twice.
    ASSERT_GE(pings.size(), 20u) << "the page kept asking while the backend flooded";
    const double took = round.at("took").get<double>();
    std::printf("%s: flood of %llu events in %.0f ms; page command waits (ms): median %.0f, 95th %.0f, max %.0f\n",
                name.c_str(), static_cast<unsigned long long>(flooded), took, percentile(pings, 0.5),
                percentile(pings, 0.95), percentile(pings, 1.0));
  }
}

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
  BackendRun backend("velms-order");
  PageRun run;
  run.page = kOrderPage;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.handle = [&](platform::Invocation& call) {
    if (backend.started_by(call)) return true;
    if (call.command == "lone_stream" || call.command == "hold_stream") {
      BackendRun::send(call, "hold", {std::to_string(call.body.value("n", 0))});
      if (call.command == "lone_stream") {
        bridge::send_sidecar_request_async(bridge::SidecarRequest{"release-together", {}, {}, 100, call.app},
                                           [](bridge::SidecarReply) {});
      }
      return true;
    }
    if (call.command == "release_together") {
      BackendRun::send(call, "release-together", {});
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  ASSERT_EQ(r.at("results").size(), 8u + 5u * 8u);
  for (const json& result : r.at("results")) {
    EXPECT_EQ(result.at("got"), result.at("n")) << result.dump();
    EXPECT_EQ(result.at("ordered"), true) << result.dump();
  }
}

constexpr const char* kAroundPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seen = new Map();  // the backend's request id -> its events as they came: [after, i]
async function run() {
  await V.listen('around-event', (e) => {
    if (!seen.has(e.payload.id)) seen.set(e.payload.id, []);
    seen.get(e.payload.id).push([e.payload.after, e.payload.i]);
  });
  await V.invoke('start', {});
  const results = [];
  for (const [before, after] of [[0, 1], [0, 300], [3, 3], [300, 300], [300, 0]]) {
    for (let round = 0; round < 10; round++) {
      const r = await V.invoke('around', {before, after});
      const at_reply = (seen.get(r.around) || []).slice();
      // Then every event it wrote after the reply comes too (a generous bound).
      for (let k = 0; k < 1000 && (seen.get(r.around) || []).length < before + after; k++) await sleep(10);
      const all = seen.get(r.around) || [];
      const expected = [];
      for (let i = 0; i < before; i++) expected.push([false, i]);
      for (let i = 0; i < after; i++) expected.push([true, i]);
      results.push({before, after, at_reply_before: at_reply.filter((x) => !x[0]).length,
                    at_reply_after: at_reply.filter((x) => x[0]).length,
                    in_order: JSON.stringify(all) === JSON.stringify(expected)});
    }
  }
  await V.invoke('report', {results});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// What the backend writes for a call reaches the page in the order written, around the call's
// reply too: the events written before the reply are all there when the answer comes, none of
// those written after it is, and they all follow. A reply, its events before and after it in one
// write of the backend's, for a table of counts.
TEST(EventDelivery, WhatTheBackendWroteAfterAReplyReachesThePageAfterIt) {
  BackendRun backend("velms-order");
  PageRun run;
  run.page = kAroundPage;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(150);
  run.handle = [&](platform::Invocation& call) {
    if (backend.started_by(call)) return true;
    if (call.command == "around") {
      BackendRun::send(call, "around",
                       {std::to_string(call.body.value("before", 0)), std::to_string(call.body.value("after", 0))});
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  ASSERT_EQ(r.at("results").size(), 50u);
  for (const json& result : r.at("results")) {
    EXPECT_EQ(result.at("at_reply_before"), result.at("before")) << result.dump();
    EXPECT_EQ(result.at("at_reply_after"), 0) << result.dump();
    EXPECT_EQ(result.at("in_order"), true) << result.dump();
  }
}

constexpr const char* kSlowPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const KIND = '__KIND__';
const now = () => performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The same flood twice: first while the other window keeps up (the control), then while it is slow.
async function flood(name) {
  let flooded = null;
  const flood = V.invoke('start_flood', {name}).then((r) => { flooded = r.flooded; });
  // A trivial command of the backend's, one at a time, for as long as the backend floods; those
  // asked while the other window is held in a dialog, and of them those answered before that very
  // dialog closed.
  const pings = [];
  let asked_held = 0;
  let answered_held = 0;
  while (flooded === null) {
    const held = (await V.invoke('open_dialog', {})).open;
    const asked = now();
    await V.invoke('backend_ping', {});
    pings.push(Math.round(now() - asked));
    if (held !== 0) {
      asked_held++;
      if ((await V.invoke('open_dialog', {})).open === held) answered_held++;
    }
    await sleep(25);
  }
  await flood;
  return {flooded, pings, asked_held, answered_held};
}
async function main() {
  const got = {control: 0, flood: 0};
  let control_missed = 0;
  await V.listen('control', () => got.control++);
  await V.listen('flood', () => got.flood++);
  await V.listen('missed-events', (e) => { control_missed += e.payload.count; });
  await V.invoke('start', {});
  await V.invoke('wait_listening', {});  // the other window hears both floods from their start
  const control = await flood('control');
  control.missed = control_missed;
  await V.invoke('control_over', {flooded: control.flooded});
  await V.invoke('wait_slow', {});  // the other window is slow from now on
  const slow = await flood('flood');
  await V.invoke('close_alert', {});
  await V.invoke('report', {got, control, slow});
}
async function second() {
  let got = 0;
  let control = 0;
  let control_missed = 0;
  let slow = false;
  let last = -1;
  let ordered = true;
  const missed = [];  // [count, events before the notice], once slow
  await V.listen('control', () => control++);
  await V.listen('flood', (e) => {
    if (e.payload.i <= last) ordered = false;
    last = e.payload.i;
    got++;
  });
  await V.listen('missed-events', (e) => {
    if (slow) missed.push([e.payload.count, got]);
    else control_missed += e.payload.count;
  });
  // The control flood, while this window is not slow: each of its events had, or told missed
  // should the page not have kept up on a loaded machine, before it gets slow.
  const control_over = V.invoke('wait_control_over', {});
  await V.invoke('listening', {});
  const {flooded} = await control_over;
  for (let k = 0; k < 3000 && control + control_missed < flooded; k++) await sleep(10);
  if (control + control_missed !== flooded) throw new Error(`the control flood: ${control} and ${control_missed} missed of ${flooded} events`);
  slow = true;
  let over = false;
  const flood_over = V.invoke('flood_over', {}).then(() => { over = true; });
  await V.invoke('slow_now', {});
  // The page's script does not return while a dialog of its is open: the test closes it (see
  // HeldAlerts). So the page is held as a busy one is, without taking a core of a small machine
  // from the others.
  if (KIND === 'alert') {
    alert('The page waits here until the dialog is closed');  // until the flood is over
  } else if (KIND === 'busy') {
    // Busy 2.5 s of every 2.7 s: each delivery is run within its stall bound, never at once.
    while (!over) {
      confirm('busy for 2.5 s');
      await sleep(200);
    }
  } else {
    alert('stalls for 4.5 s');  // past its stall bound once, then it runs again as usual
  }
  await flood_over;
  // It runs: what waited for it comes first, then this call's answer.
  await V.invoke('ping', {});
  await V.invoke('report', {got, control, control_missed, ordered, missed});
}
(V.windowLabel === 'main' ? main() : second()).catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// The second window's page is slow in one of three ways while the backend floods every window: it
// is busy 2.5 s of every 2.7 s (each delivery run within the stall bound), stuck in alert() until
// the flood is over, or stalls once for 4.5 s and then runs again (held in a dialog the test closes
// on time, so that its page takes no core from the others on a small machine). The other window's
// backend commands asked while the second window is held are answered before it runs again: the
// pipe once waited for the slow page, reads of 2.2 s, one of 2.8 s after an alert(). Every event
// reaches that window; the slow page is handed nothing new while it runs its
// script, keeps what fits its bound in order, and is told how many it missed: nothing is lost
// without a word. The waits' figures are pace_bench's (bench/).
class SlowWindow : public ::testing::TestWithParam<const char*> {};
// The padding of each flood event, in bytes.
constexpr std::size_t kSlowFloodPad = 320;

TEST_P(SlowWindow, HoldsUpOnlyItselfAndIsToldWhatItMissed) {
  const std::string kind = GetParam();
  BackendRun backend("velms-order");
  auto alerts = std::make_shared<HeldAlerts>();
  std::mutex m;
  std::condition_variable cv;
  bool slow = false;
  std::optional<platform::Resolver> over;
  bool flood_done = false;
  bool listening = false;
  std::optional<platform::Resolver> listening_waiter;
  std::uint64_t control_flooded = 0;
  std::optional<platform::Resolver> control_waiter;
  std::vector<std::thread> waiters;
  PageRun run;
  run.page = kSlowPage;
  replace_all(run.page, "__KIND__", kind);
  run.windows = {"main", "visualizer"};  // a window the access table grants the event commands
  run.limit = std::chrono::seconds(150);
  run.seams.dialogs = alerts;
  alerts->close_after = [](const std::string& text) -> std::optional<std::chrono::milliseconds> {
    if (text.starts_with("busy")) return std::chrono::milliseconds(2500);
    if (text.starts_with("stalls")) return std::chrono::milliseconds(4500);
    return std::nullopt;
  };
  auto tell_over = [&] {
    std::optional<platform::Resolver> r;
    {
      std::lock_guard lock(m);
      flood_done = true;
      r = std::exchange(over, std::nullopt);
    }
    if (r) r->resolve(nullptr);
  };
  run.handle = [&](platform::Invocation& call) {
    if (backend.started_by(call)) return true;
    if (call.command == "slow_now") {
      {
        std::lock_guard lock(alerts->m);
        alerts->app = call.app;
      }
      {
        std::lock_guard lock(m);
        slow = true;
      }
      cv.notify_all();
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "wait_slow") {
      waiters.emplace_back([&, kind, resolver = call.resolver] {
        bool ready = false;
        {
          std::unique_lock lock(m);
          ready = cv.wait_for(lock, std::chrono::seconds(60), [&] { return slow; });
        }
        // The slow page has had its answer; it is slow a moment later (its dialog open).
        if (ready && kind == "alert") ready = alerts->wait_open(std::chrono::seconds(60));
        if (ready && kind != "alert") std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ready ? resolver.resolve(nullptr) : resolver.reject("the other window did not get slow");
      });
      return true;
    }
    if (call.command == "listening" || call.command == "wait_listening") {
      std::lock_guard lock(m);
      if (call.command == "listening") {
        listening = true;
        if (listening_waiter) listening_waiter->resolve(nullptr);
        listening_waiter.reset();
        call.resolver.resolve(nullptr);
      } else if (listening) {
        call.resolver.resolve(nullptr);
      } else {
        listening_waiter = call.resolver;
      }
      return true;
    }
    if (call.command == "control_over" || call.command == "wait_control_over") {
      std::lock_guard lock(m);
      if (call.command == "control_over") {
        control_flooded = call.body.value("flooded", std::uint64_t{0});
        if (control_waiter) control_waiter->resolve(json{{"flooded", control_flooded}});
        control_waiter.reset();
        call.resolver.resolve(nullptr);
      } else if (control_flooded != 0) {
        call.resolver.resolve(json{{"flooded", control_flooded}});
      } else {
        control_waiter = call.resolver;
      }
      return true;
    }
    if (call.command == "flood_over") {
      std::lock_guard lock(m);
      if (flood_done) {
        call.resolver.resolve(nullptr);
      } else {
        over = call.resolver;
      }
      return true;
    }
    if (call.command == "start_flood") {
      // 20,000 events a second of over kSlowFloodPad bytes: the slow window's bound (4 MiB) is
      // passed within one busy turn of 2.5 s even where a loaded machine writes a quarter of them
      // (the verdict must not hang on the pace), while the loop that reads them has time for the
      // other window's calls.
      const std::string name = call.body.value("name", "flood");
      bridge::SidecarRequest flood{"flood", {"6000", name, std::to_string(kSlowFloodPad), "20"}, {}, 100, call.app};
      bridge::send_sidecar_request_async(std::move(flood), [resolver = call.resolver, tell_over, name](bridge::SidecarReply r) {
        resolver.answer(std::move(r.outcome));
        if (name == "flood") tell_over();
      });
      return true;
    }
    if (call.command == "backend_ping") {
      BackendRun::send(call, "echo", {});
      return true;
    }
    if (call.command == "open_dialog") {
      call.resolver.resolve(json{{"open", alerts->open_dialog()}});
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
  for (auto& w : waiters) w.join();
  alerts->close_all();
  ASSERT_EQ(run_failure(out), "");
  ASSERT_EQ(run_failure(out, "visualizer"), "");
  const json& main = out.reports["main"];
  const json& s = out.reports["visualizer"];
  const auto flooded = main.at("slow").at("flooded").get<std::uint64_t>();
  const auto flooded_before = main.at("control").at("flooded").get<std::uint64_t>();
  std::vector<double> pings = main.at("slow").at("pings").get<std::vector<double>>();
  std::vector<double> control = main.at("control").at("pings").get<std::vector<double>>();
  std::printf("%s: floods of %llu and %llu events; the other window's backend command (ms): median %.0f, max %.0f "
              "(control: %.0f, %.0f), %d of %d asked while the slow one was held answered before it ran again; "
              "the slow window: got %llu, missed %s\n",
              kind.c_str(), static_cast<unsigned long long>(flooded_before), static_cast<unsigned long long>(flooded),
              percentile(pings, 0.5), percentile(pings, 1.0), percentile(control, 0.5), percentile(control, 1.0),
              main.at("slow").value("answered_held", 0), main.at("slow").value("asked_held", 0),
              static_cast<unsigned long long>(s.at("got").get<std::uint64_t>()), s.at("missed").dump().c_str());
  EXPECT_GT(flooded, 1000u);
  EXPECT_EQ(main.at("got").at("flood").get<std::uint64_t>(), flooded) << "the other window has every event";
  EXPECT_EQ(main.at("got").at("control").get<std::uint64_t>() + main.at("control").at("missed").get<std::uint64_t>(),
            flooded_before);
  EXPECT_EQ(s.at("control").get<std::uint64_t>() + s.at("control_missed").get<std::uint64_t>(), flooded_before);
  ASSERT_GE(pings.size(), 20u) << "the other window kept asking while the backend flooded";
  ASSERT_GE(control.size(), 20u);
  // The other window's commands go on while the slow page is held: of those it asked while the
  // slow page sat in a dialog (its whole stall, a busy turn of 2.5 s, or the alert's whole flood),
  // most were answered before that same dialog closed. A read that waits for the slow page keeps
  // each of them until the page runs again. Only an order is judged, not how long each took.
  const auto asked_held = main.at("slow").at("asked_held").get<int>();
  const auto answered_held = main.at("slow").at("answered_held").get<int>();
  ASSERT_GE(asked_held, 1) << "the other window asked while the slow one was held";
  EXPECT_GE(answered_held, 1) << main.at("slow").dump();
  EXPECT_GE(2 * answered_held, asked_held) << main.at("slow").dump();

  // The slow page: in order, each event either had or counted in a notice.
  EXPECT_EQ(s.at("ordered"), true);
  std::uint64_t missed = 0;
  for (const json& notice : s.at("missed")) missed += notice.at(0).get<std::uint64_t>();
  EXPECT_EQ(s.at("got").get<std::uint64_t>() + missed, flooded);
  ASSERT_FALSE(s.at("missed").empty()) << "the flood passed the slow window's bound";
  // What a page stuck from the start kept stayed within its bound (an item of this flood takes
  // over kSlowFloodPad bytes).
  if (kind == "alert") {
    EXPECT_LE(s.at("missed").at(0).at(1).get<std::uint64_t>() * kSlowFloodPad, platform::PageDelivery::kMaxWaitingBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EventDelivery, SlowWindow, ::testing::Values("busy", "alert", "stall"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
