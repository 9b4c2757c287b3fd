// A window at its own pace, in a real web view with the backend as the program runs it: a page
// that is behind with a flood of the backend's events still has its own commands answered ahead
// of the events waiting for it (judged by the events it runs meanwhile), and a page that
// replaces one behind with its events gets only the events written for it.

#include "backend_home.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "page_run.hpp"
#include "platform/serving/delivery.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

// Both pages go on from the page's head (page_with_head).
constexpr const char* kFloodedPage = R"(let got = 0;
let missed = 0;
let ordered = true;
// The page's trivial command, one at a time, 25 ms apart, while `going()`: how long each waited,
// and how many events the page ran meanwhile.
async function pings(going) {
  const waits = [];
  const passed = [];
  while (going()) {
    const asked = now();
    const before = got;
    await V.invoke('ping', {});
    waits.push(now() - asked);
    passed.push(got - before);
    await sleep(25);
  }
  return {waits, passed};
}
async function run() {
  // A listener slower than the flood: the page falls behind and stays there.
  await V.listen('flood', (e) => {
    if (e.payload.i !== got + missed) ordered = false;
    got++;
    for (let k = 0; k < 100000; k++) spent += k & 1;
  });
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  await V.invoke('start', {});
  let n = 0;
  const control = (await pings(() => n++ < 60)).waits;
  let flooded = null;
  const flood = V.invoke('start_flood', {}).then((r) => { flooded = r.flooded; });
  await sleep(500);  // the page is behind by then
  const {waits: during, passed} = await pings(() => flooded === null);
  await flood;
  await V.invoke('report', {control, during, passed, flooded, got, missed, ordered});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// The backend floods the one window faster than its page takes the events (4 s without pause):
// the window is behind all along, with its queue at its bound (over 10,000 of these events). Its
// own trivial command, asked one at a time, waits at most for the script the page is running and
// the one handed over next, never behind the flood that waits for the page: the page runs no more
// than a script's items while it waits (once the whole queue, a median of 32-194 ms against 2 ms
// with no flood). Every event is had or told as missed, in order. The waits are pace_bench's.
TEST(OwnPace, AWindowBehindWithAFloodHasItsOwnCommandAnsweredPromptly) {
  BackendRun backend("velms-pace");
  PageRun run;
  run.page = page_with_head(kFloodedPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.handle = [&](platform::Invocation& call) {
    if (backend.started_by(call)) return true;
    if (call.command == "start_flood") {
      BackendRun::send(call, "flood", {"4000", "flood", "256"});
      return true;
    }
    return answered_ping(call);
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  const auto control = r.at("control").get<std::vector<double>>();
  const auto during = r.at("during").get<std::vector<double>>();
  const auto flooded = r.at("flooded").get<std::uint64_t>();
  const auto missed = r.at("missed").get<std::uint64_t>();
  std::printf("the page's command (ms): without a flood median %.1f, 95th %.1f; behind a flood of %llu events (%llu missed) "
              "median %.1f, 95th %.1f, max %.1f (%zu asked)\n",
              percentile(control, 0.5), percentile(control, 0.95), static_cast<unsigned long long>(flooded),
              static_cast<unsigned long long>(missed), percentile(during, 0.5), percentile(during, 0.95),
              percentile(during, 1.0), during.size());
  EXPECT_EQ(r.at("got").get<std::uint64_t>() + missed, flooded) << "every event had or told";
  EXPECT_EQ(r.at("ordered"), true);
  ASSERT_GT(missed, 0u) << "the page fell behind its bound, as the test means it to";
  ASSERT_GE(during.size(), 20u) << "the page kept asking while the backend flooded";
  // What the page ran while its command waited: behind the flood's 4 MiB the whole queue; behind
  // the script it runs that one and the next, together at most twice the largest script's items
  // and most often far fewer. The median, against the largest script: counted, not timed.
  const auto passed = r.at("passed").get<std::vector<double>>();
  ASSERT_EQ(passed.size(), during.size());
  std::printf("events the page ran while its command waited: median %.0f, max %.0f\n", percentile(passed, 0.5),
              percentile(passed, 1.0));
  EXPECT_LE(percentile(passed, 0.5), static_cast<double>(platform::PageDelivery::kMaxScriptItems))
      << r.at("passed").dump();
}

constexpr const char* kReloadPage = R"(async function first() {
  await V.listen('flood', () => {});
  await V.invoke('start', {});
  V.invoke('start_flood', {});
  await sleep(300);
  // Busy while the flood goes on: its events wait for it, one script handed over and not run.
  const until = now() + 1500;
  while (now() < until) {}
  location.reload();
}
async function second(read_before) {
  // Its listener has the id the first page's had: an event meant for that one would reach it.
  const events = [];
  let missed = 0;
  await V.listen('flood', (e) => events.push(e.payload.i));
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  while (events.length < 100) await sleep(10);
  await V.invoke('report', {read_before, first: events[0], missed});
}
V.invoke('hello', {}).then((h) => (h.load === 1 ? first() : second(h.read)))
  .catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

// A page busy during a flood reloads: what was queued or on its way for the page that went is
// never run by the new one, whose first events are those the backend wrote after it began (a
// script handed to the busy page once ran in the new one, with events seconds old).
TEST(OwnPace, APageThatReplacedOneBehindGetsOnlyTheEventsWrittenForIt) {
  BackendRun backend("velms-pace");
  std::atomic<std::int64_t> read{-1};  // the last flood event the shell read from the backend
  std::atomic<int> loads{0};
  PageRun run;
  run.page = page_with_head(kReloadPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "hello") {
      call.resolver.resolve(json{{"load", ++loads}, {"read", read.load()}});
      return true;
    }
    if (call.command == "start") {
      BackendRun::follow_flood(read);
      backend.start(call);
      return true;
    }
    if (call.command == "start_flood") {
      BackendRun::send(call, "flood", {"6000", "flood", "64"});
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  const json& r = out.reports["main"];
  EXPECT_EQ(loads.load(), 2);
  std::printf("the new page began with %lld events read; its first event: %lld (missed %lld)\n",
              static_cast<long long>(r.at("read_before").get<std::int64_t>()),
              static_cast<long long>(r.at("first").get<std::int64_t>()),
              static_cast<long long>(r.at("missed").get<std::int64_t>()));
  ASSERT_GT(r.at("read_before").get<std::int64_t>(), 0) << "the flood ran before the reload";
  EXPECT_GT(r.at("first").get<std::int64_t>(), r.at("read_before").get<std::int64_t>())
      << "the new page got an event written for the page it replaced";
}

}  // namespace
