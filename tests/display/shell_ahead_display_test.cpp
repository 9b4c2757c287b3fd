// A window behind a flood of events of no known origin (the shell's own progress, written on a
// thread of its own, as a model pull's or an update's is), in a real web view: the page spends
// 30 µs on each event and is busy once for 2.5 s early on, so it is behind on any machine. While
// the flood runs the page asks a command answered a little later from another thread, and the
// shell asks the window to close (as its close button does). Judged by order, not time: the
// command's answer and the close request reach the page ahead of most of the events written before
// them that the page had neither had nor been told of (behind them, they came only after all of
// those); every event is had or told as missed, in its order.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/event_origin.hpp"
#include "platform/serving/delivery.hpp"
#include "page_run.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

// It goes on from the page's head (page_with_head).
constexpr const char* kPage = R"(let got = 0;
let missed = 0;
let ordered = true;
let closeBehind = null;   // what had been written before the close request and not yet had or told
let ended = null;
async function run() {
  await V.listen('progress', (e) => {
    if (e.payload.i !== got + missed) ordered = false;
    got++;
    spend(30);
  });
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  await V.listen('progress-end', (e) => { ended = e.payload.written; });
  await V.listen('window:close-requested', async () => {
    const written = await V.invoke('written', {});
    closeBehind = written.at_close - (got + missed);
  });
  perMicrosecond = calibrate();
  await V.invoke('start_progress', {});
  // Busy for a while early in the flood, so the page is behind it however fast the machine is;
  // the shell asks the window to close 1 s into it.
  setTimeout(() => V.invoke('close_soon', {}).then(() => { const until = now() + 2500; while (now() < until) {} }), 300);
  let asked = 0;
  let ahead = 0;
  const errors = [];
  while (ended === null) {
    asked++;
    try {
      const r = await V.invoke('late_written', {});
      ahead = Math.max(ahead, r.written - (got + missed));
    } catch (e) {
      errors.push(String(e));
    }
    await sleep(20);
  }
  await sleep(300);
  await V.invoke('report', {asked, ahead, errors, got, missed, ordered, ended, closeBehind});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

TEST(ShellAhead, AWindowBehindEventsOfNoKnownOriginHasItsAnswersAndItsCloseRequestAheadOfThem) {
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> at_close{-1};
  std::atomic<bool> close_soon{false};
  std::vector<std::thread> threads;
  PageRun run;
  run.page = page_with_head(kPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(180);
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start_progress") {
      // Written without an origin, on a thread of its own, for 6 s; the close asked 1 s after the
      // page said it goes busy.
      threads.emplace_back([app = call.app, &written, &at_close, &close_soon] {
        const std::string pad(256, 'p');
        const auto began = std::chrono::steady_clock::now();
        bool closed = false;
        std::optional<std::chrono::steady_clock::time_point> busy;
        while (std::chrono::steady_clock::now() - began < std::chrono::seconds(6)) {
          for (int k = 0; k < 50; ++k) {
            (void)app->emit("progress", json{{"i", written.load()}, {"pad", pad}});
            ++written;
          }
          if (!busy && close_soon) busy = std::chrono::steady_clock::now();
          if (!closed && busy && std::chrono::steady_clock::now() - *busy >= std::chrono::seconds(1)) {
            closed = true;
            at_close = written.load();
            (void)app->close_window("main");
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (void)app->emit("progress-end", json{{"written", written.load()}});
      });
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "close_soon") {
      close_soon = true;
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "written") {
      call.resolver.resolve(json{{"at_close", at_close.load()}});
      return true;
    }
    if (call.command == "late_written") {
      // Answered from another thread a little later, as a backend's reply would be: the events
      // written meanwhile are no one's own.
      threads.emplace_back([resolver = call.resolver, &written] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        resolver.resolve(json{{"written", written.load()}});
      });
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  for (auto& t : threads) t.join();
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  // A progress event's item is some 300 bytes: the window's queue at its bound holds some 14,000.
  const std::int64_t quarter_of_the_queue = static_cast<std::int64_t>(platform::PageDelivery::kMaxWaitingBytes / 4 / 300);
  std::printf("%lld events written, %lld had, %lld told missed; %d commands asked; one answered ahead of %lld; the "
              "close request ahead of %lld\n",
              static_cast<long long>(r.at("ended").get<std::int64_t>()), static_cast<long long>(r.at("got").get<std::int64_t>()),
              static_cast<long long>(r.at("missed").get<std::int64_t>()), r.at("asked").get<int>(),
              static_cast<long long>(r.at("ahead").get<std::int64_t>()),
              static_cast<long long>(r.at("closeBehind").is_number() ? r.at("closeBehind").get<std::int64_t>() : -1));
  EXPECT_EQ(r.at("errors"), json::array());
  EXPECT_EQ(r.at("got").get<std::int64_t>() + r.at("missed").get<std::int64_t>(), r.at("ended").get<std::int64_t>())
      << "every event had or told";
  EXPECT_EQ(r.at("ordered"), true) << "in their order, the notices in their place";
  EXPECT_GT(r.at("missed").get<std::int64_t>(), 0) << "the page fell behind, as the test means it to";
  EXPECT_GE(r.at("ahead").get<std::int64_t>(), quarter_of_the_queue)
      << "every command's answer waited behind the events of no known origin written before it";
  ASSERT_TRUE(r.at("closeBehind").is_number()) << "the close request reached the page";
  EXPECT_GE(r.at("closeBehind").get<std::int64_t>(), quarter_of_the_queue)
      << "the close request waited behind the events written before it";
}

// The resident bytes of this process, the program's own (the web engine runs in processes of
// its own).
std::size_t resident_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr const char* kHeldPage = R"(const got = {tick: 0, tock: 0};
const missed = {tick: 0, tock: 0};
let ordered = true;
let missedAll = 0;
let ended = null;
async function run() {
  for (const name of ['tick', 'tock']) {
    await V.listen(name, (e) => {
      if (e.payload.i !== got.tick + got.tock + missedAll) ordered = false;
      got[name]++;
    });
  }
  await V.listen('missed-events', (e) => {
    missedAll += e.payload.count;
    for (const name of ['tick', 'tock']) missed[name] += (e.payload.events || {})[name] || 0;
  });
  await V.invoke('start_ticks', {});
  alert('The page waits here while the ticks come');
  ended = (await V.invoke('ticks_written', {})).written;
  for (let k = 0; k < 6000 && (ended === null || got.tick + got.tock + missedAll < ended); k++) await sleep(10);
  await V.invoke('report', {got, missed, missedAll, ordered, ended});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// A window held in alert() while events of two names come in turn (two streams interleaved) keeps
// a record of what it missed that does not grow with them: the program's resident size while 1.5
// million of them are left out stays within a few MiB (an entry per change of name took some
// 45 bytes each), and once it runs again the page is told each name's count, in its place.
TEST(ShellAhead, AWindowHeldWhileTwoStreamsAlternateKeepsItsRecordOfWhatItMissedBounded) {
  constexpr std::int64_t kTicks = 1500000;
  auto alerts = std::make_shared<HeldAlerts>();
  std::atomic<std::size_t> grown{0};
  std::atomic<std::int64_t> written{-1};
  std::vector<std::thread> threads;
  PageRun run;
  run.page = page_with_head(kHeldPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(180);
  run.seams.dialogs = alerts;
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "ticks_written") {
      // Asked once the dialog is closed, after the last tick.
      call.resolver.resolve(json{{"written", written.load()}});
      return true;
    }
    if (call.command != "start_ticks") return false;
    threads.emplace_back([app = call.app, alerts, &grown, &written] {
      if (!alerts->wait_open(std::chrono::seconds(60))) return;
      // The window's queue at its bound first, so that what follows is left out.
      const std::string pad(1024, 'p');
      std::int64_t i = 0;
      for (; i < 5000; ++i) (void)app->emit(i % 2 ? "tock" : "tick", json{{"i", i}, {"pad", pad}});
      const std::size_t start = resident_bytes();
      std::size_t peak = start;
      for (; i < kTicks; ++i) {
        (void)app->emit(i % 2 ? "tock" : "tick", json{{"i", i}});
        if (i % 10000 == 0) peak = std::max(peak, resident_bytes());
      }
      peak = std::max(peak, resident_bytes());
      grown = peak - start;
      written = i;
      alerts->close_all();
    });
    call.resolver.resolve(nullptr);
    return true;
  };
  PageRunOutcome out = run_pages(std::move(run));
  for (auto& t : threads) t.join();
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  std::printf("[measured] %lld ticks, %lld told missed; the program grew by %zu KiB while they were left out\n",
              static_cast<long long>(r.at("ended").get<std::int64_t>()),
              static_cast<long long>(r.at("missedAll").get<std::int64_t>()), grown.load() >> 10);
  ASSERT_EQ(r.at("ended").get<std::int64_t>(), kTicks);
  EXPECT_EQ(r.at("ordered"), true) << "in their order, the notices in their place";
  const auto count = [&](const char* what, const char* name) { return r.at(what).at(name).get<std::int64_t>(); };
  EXPECT_EQ(count("got", "tick") + count("missed", "tick"), kTicks / 2) << "every tick had or told by name";
  EXPECT_EQ(count("got", "tock") + count("missed", "tock"), kTicks / 2) << "every tock had or told by name";
  EXPECT_GT(r.at("missedAll").get<std::int64_t>(), kTicks / 2) << "most were left out, as the test means them to be";
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(grown.load(), std::size_t{16} << 20) << "the record of what the window missed grew with the events";
#endif
}

constexpr const char* kNoticePage = R"(const seen = [];
let rEvents = 0;
async function run() {
  await V.listen('fill', () => {});
  await V.listen('r-event', () => { rEvents++; if (seen[seen.length - 1] !== 'e') seen.push('e'); });
  await V.listen('missed-events', (e) => {
    const r = (e.payload.events || {})['r-event'] || 0;
    if (r) { rEvents += r; seen.push('n' + r); }
  });
  const r = V.invoke('request_r', {}).then(() => seen.push('aR'));
  await sleep(50);
  const c = V.invoke('call_c', {}).then(() => seen.push('aC'));
  await sleep(50);
  alert('The page waits here');
  await Promise.all([r, c]);
  await sleep(300);
  await V.invoke('report', {seen, rEvents});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// The page held while its queue is at its bound: a request R whose 500 events are all left out,
// then its answer, then the answer of a call C that began 50 ms after R. The notice of R's events
// reaches the page before R's answer (it once came after it, taken as C's own).
TEST(ShellAhead, ANoticeOfARequestsEventsReachesThePageBeforeItsAnswer) {
  auto alerts = std::make_shared<HeldAlerts>();
  std::mutex m;
  std::optional<platform::Resolver> r_call, c_call;
  std::vector<std::thread> threads;
  PageRun run;
  run.page = page_with_head(kNoticePage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.seams.dialogs = alerts;
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "request_r") {
      std::lock_guard lock(m);
      r_call = call.resolver;
      return true;
    }
    if (call.command != "call_c") return false;
    {
      std::lock_guard lock(m);
      c_call = call.resolver;
    }
    threads.emplace_back([app = call.app, alerts, &m, &r_call, &c_call] {
      if (!alerts->wait_open(std::chrono::seconds(60))) return;
      // Work begun since both calls fills the window's queue to its bound.
      const auto fill = platform::begin_event_origin();
      {
        const platform::EmitOriginScope from(fill);
        const std::string pad(64u << 10, 'p');
        for (int i = 0; i < 80; ++i) (void)app->emit("fill", json{{"i", i}, {"pad", pad}});
        const std::string small(100, 'p');  // to the brim
        for (int i = 0; i < 2000; ++i) (void)app->emit("fill", json{{"i", i}, {"pad", small}});
      }
      // R's own request: its events, all left out, then its answer; then C's.
      const auto r_work = platform::begin_event_origin();
      {
        const platform::EmitOriginScope from(r_work);
        for (int i = 0; i < 500; ++i) (void)app->emit("r-event", json{{"i", i}});
      }
      r_work->open = false;
      std::lock_guard lock(m);
      r_call->resolve("r");
      c_call->resolve("c");
      fill->open = false;
      alerts->close_all();
    });
    return true;
  };
  PageRunOutcome out = run_pages(std::move(run));
  for (auto& t : threads) t.join();
  ASSERT_EQ(run_failure(out), "");
  const json& seen = out.reports["main"].at("seen");
  std::printf("[measured] the page saw %s\n", seen.dump().c_str());
  std::vector<std::string> order;
  for (const auto& s : seen) order.push_back(s.get<std::string>());
  const auto answer = std::find(order.begin(), order.end(), "aR");
  ASSERT_NE(answer, order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), "aC"), order.end());
  // Every one of R's events had or told, all before R's answer.
  EXPECT_EQ(std::find_if(std::next(answer), order.end(), [](const std::string& s) { return s[0] == 'e' || s[0] == 'n'; }),
            order.end())
      << seen.dump();
  EXPECT_EQ(out.reports["main"].at("rEvents"), 500) << "every one of R's events had or told once";
  EXPECT_NE(std::find_if(order.begin(), answer, [](const std::string& s) { return s[0] == 'n'; }), answer)
      << "some of R's events were left out, as the test means them to be";
}

}  // namespace
