// A window behind its own flood, in a real web view with the backend as the program runs it: the
// backend floods the window for 8 s with ~300-byte events as fast as it writes them, heard by a
// listener that spends 30 µs (then 5 µs) on each, while the page asks a backend command every
// 20 ms (and is busy once for 2.5 s early on, so it is behind on any machine). Judged by what
// arrives and in which order: every command is answered, each with at most a few scripts of the
// flood's events had between its asking and its answer (it goes ahead of the flood that waits for
// the page: behind it, some 14,000 came first); every event is had or told as missed, in its
// place; none comes after the flood's own reply.

#include "backend_home.hpp"
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
let spent = 0;
// The page's clock is coarse: the listener's time is a loop counted beforehand.
let perMicrosecond = 0;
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
  let most = 0;  // the most flood events had (not told) between a command's asking and its answer
  while (flooded === null) {
    const before = got;
    asked++;
    try {
      const r = await V.invoke('backend_ping', {});
      if (r && r.command === 'echo' && r.args[0] === 'ping') answered++;
      else failed.push(JSON.stringify(r));
    } catch (e) {
      failed.push(String(e));
    }
    most = Math.max(most, got - before);
    await sleep(20);
  }
  await flood;
  await sleep(300);  // anything still coming after the reply would come meanwhile
  return {us, asked, answered, failed, most, flooded, got, missed, ordered, afterReply};
}
async function run() {
  await V.listen('flood', (e) => {
    if (replied) afterReply++;
    if (e.payload.i !== got + missed) ordered = false;
    got++;
    for (let k = 0, n = cost * perMicrosecond; k < n; k++) spent += k & 1;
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
  BackendRun backend("velms-own-flood");
  PageRun run;
  run.page = page_with_head(kPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(240);
  run.handle = [&](platform::Invocation& call) {
    if (backend.started_by(call)) return true;
    if (call.command == "start_flood") {
      BackendRun::send(call, "flood", {"8000", "flood", "256"});
      return true;
    }
    if (call.command == "backend_ping") {
      BackendRun::send(call, "echo", {"ping"});
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  ASSERT_EQ(run_failure(out), "");
  // A flood event's item is some 300 bytes: the window's queue at its bound holds some 14,000 of
  // them, and a command whose answer waited behind them had about that many first; one that goes
  // ahead of them has at most the few scripts on their way to the page or parked there.
  const std::size_t half_the_queue = platform::PageDelivery::kMaxWaitingBytes / 2 / 280;
  for (const json& r : out.reports["main"].at("rounds")) {
    const auto us = r.at("us").get<int>();
    const auto flooded = r.at("flooded").get<std::uint64_t>();
    const auto missed = r.at("missed").get<std::uint64_t>();
    std::printf("%d us a event: %llu of %llu events had, %llu told missed; %d commands asked, %d answered; at most %llu "
                "flood events between a command and its answer\n",
                us, static_cast<unsigned long long>(r.at("got").get<std::uint64_t>()),
                static_cast<unsigned long long>(flooded), static_cast<unsigned long long>(missed),
                r.at("asked").get<int>(), r.at("answered").get<int>(),
                static_cast<unsigned long long>(r.at("most").get<std::uint64_t>()));
    EXPECT_EQ(r.at("failed"), json::array()) << us;
    EXPECT_EQ(r.at("answered"), r.at("asked")) << us << ": every command answered";
    EXPECT_GE(r.at("asked").get<int>(), 20) << us << ": the page kept asking while the backend flooded it";
    EXPECT_EQ(r.at("got").get<std::uint64_t>() + missed, flooded) << us << ": every event had or told";
    EXPECT_EQ(r.at("ordered"), true) << us << ": in their order, the notices in their place";
    EXPECT_EQ(r.at("afterReply"), 0) << us << ": none after the flood's reply";
    EXPECT_LE(r.at("most").get<std::uint64_t>(), half_the_queue)
        << us << ": a command's answer waited behind the flood that waits for the page";
    EXPECT_GT(missed, 0u) << us << ": the page fell behind its own flood, as the test means it to";
  }
}

}  // namespace
