// A window behind its own flood, in a real web view with the backend as the program runs it: the
// backend floods the window for 8 s with ~300-byte events as fast as it writes them, heard by a
// listener that spends 30 µs (then 5 µs) on each, while the page asks a backend command every
// 20 ms (and is busy once for 2.5 s early on, so it is behind on any machine). Judged by what
// arrives and in which order: every command is answered, and one answered while the page is
// behind goes ahead of the thousands of flood events the shell had read before its reply and the
// page had not had yet (behind them, its answer came only after all of them); every event is had or
// told as missed, in its place; none comes after the flood's own reply.

#include "backend_home.hpp"
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "bridge/sidecar.hpp"

#include "platform/serving/delivery.hpp"
#include "page_run.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

// It goes on from the page's head (page_with_head).
constexpr const char* kPage = R"(let cost = 0;
let got = 0;
let missed = 0;
let ordered = true;
let afterReply = 0;
let replied = false;
async function round(us) {
  cost = us;
  got = 0;
  missed = 0;
  ordered = true;
  afterReply = 0;
  replied = false;
  let flooded = null;
  const flood = V.invoke('start_flood', {}).then((r) => { flooded = r.flooded; replied = true; });
  // Busy for a while early in the flood, so the page is behind it however fast the machine is:
  // its queue at its bound, its newest events left out, the rest of the flood to catch up with.
  setTimeout(() => { const until = now() + 2500; while (now() < until) {} }, 500);
  let asked = 0;
  let answered = 0;
  const failed = [];
  // The most flood events the shell had read before a command's reply that the page had neither
  // had nor been told of when the answer reached it.
  let ahead = 0;
  while (flooded === null) {
    asked++;
    try {
      const r = await V.invoke('backend_ping', {});
      if (r && r.echo === 'ping' && typeof r.read === 'number') {
        answered++;
        ahead = Math.max(ahead, r.read + 1 - (got + missed));
      } else {
        failed.push(JSON.stringify(r));
      }
    } catch (e) {
      failed.push(String(e));
    }
    await sleep(20);
  }
  await flood;
  await sleep(300);  // anything still coming after the reply would come meanwhile
  return {us, asked, answered, failed, ahead, flooded, got, missed, ordered, afterReply};
}
async function run() {
  await V.listen('flood', (e) => {
    if (replied) afterReply++;
    if (e.payload.i !== got + missed) ordered = false;
    got++;
    spend(cost);
  });
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  perMicrosecond = calibrate();
  await V.invoke('start', {});
  const rounds = [await round(30), await round(5)];
  await V.invoke('report', {rounds});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

TEST(OwnFlood, AWindowBehindItsOwnFloodHasEveryCommandAnsweredAheadOfItAndEveryEventInOrder) {
  std::atomic<std::int64_t> read{-1};  // outlives the backend, which calls its observer
  BackendRun backend("velms-own-flood");
  PageRun run;
  run.page = page_with_head(kPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(240);
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start_flood") {
      read = -1;  // each flood counts from 0
      BackendRun::send(call, "flood", {"8000", "flood", "256"});
      return true;
    }
    if (call.command == "start") {
      BackendRun::follow_flood(read);
      backend.start(call);
      return true;
    }
    if (call.command == "backend_ping") {
      // The reply is read in its place among the flood's lines: `read` is the last flood event
      // the shell had read before it.
      bridge::send_sidecar_request_async(bridge::SidecarRequest{"echo", {"ping"}, {}, 100, call.app},
                                         [resolver = call.resolver, &read](bridge::SidecarReply r) {
                                           const std::int64_t at = read.load();
                                           if (!r.outcome) return resolver.answer(std::move(r.outcome));
                                           resolver.resolve(json{{"echo", "ping"}, {"read", at}});
                                         });
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  // A flood event's item is some 300 bytes: the window's queue at its bound holds some 14,000 of
  // them. An answer behind them comes after all the shell had read before its reply; one that goes
  // ahead of them leaves most of a queue at its bound still to come.
  const std::int64_t quarter_of_the_queue = static_cast<std::int64_t>(platform::PageDelivery::kMaxWaitingBytes / 4 / 300);
  for (const json& r : out.reports["main"].at("rounds")) {
    const auto us = r.at("us").get<int>();
    const auto flooded = r.at("flooded").get<std::uint64_t>();
    const auto missed = r.at("missed").get<std::uint64_t>();
    std::printf("%d us a event: %llu of %llu events had, %llu told missed; %d commands asked, %d answered; one answered "
                "ahead of %lld flood events read before its reply\n",
                us, static_cast<unsigned long long>(r.at("got").get<std::uint64_t>()),
                static_cast<unsigned long long>(flooded), static_cast<unsigned long long>(missed),
                r.at("asked").get<int>(), r.at("answered").get<int>(),
                static_cast<long long>(r.at("ahead").get<std::int64_t>()));
    EXPECT_EQ(r.at("failed"), json::array()) << us;
    EXPECT_EQ(r.at("answered"), r.at("asked")) << us << ": every command answered";
    EXPECT_GE(r.at("asked").get<int>(), 20) << us << ": the page kept asking while the backend flooded it";
    EXPECT_EQ(r.at("got").get<std::uint64_t>() + missed, flooded) << us << ": every event had or told";
    EXPECT_EQ(r.at("ordered"), true) << us << ": in their order, the notices in their place";
    EXPECT_EQ(r.at("afterReply"), 0) << us << ": none after the flood's reply";
    EXPECT_GE(r.at("ahead").get<std::int64_t>(), quarter_of_the_queue)
        << us << ": every command's answer waited behind the flood that waits for the page";
    EXPECT_GT(missed, 0u) << us << ": the page fell behind its own flood, as the test means it to";
  }
}

}  // namespace
