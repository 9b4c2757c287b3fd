// The pace of a window's backend command while the backend floods every window with events, each
// beside its floor measured in the same run (run under a display: xvfb-run -a build/bench/pace_bench
// [flood ms]):
//   idle:     the main window's backend command (an echo of the fake backend), one at a time, with
//             no flood: the floor of the two rounds below;
//   flooded:  the same command while the backend writes events to both windows for the flood's
//             time (20 a millisecond, over 64 bytes each) and the other window keeps up: what a
//             window's own flood costs its command, against idle;
//   held:     the same flood while the other window is held in alert() (its page runs nothing, its
//             waiting events pass their bound and are left out): what a window that is behind costs
//             another, against flooded, where no window is behind.
//   slow listener: the main window alone flooded for the flood's time with ~300-byte events as
//             fast as the backend writes them, its listener spending nothing, 5 µs and 30 µs
//             on each (the page falls behind its own flood), while it asks the command every 20 ms:
//             its slowest command, against the cheap listener's; also how long after the flood's
//             end its reply came (it waits behind the flood's own events).
// Each round prints the command's median, 95th percentile and slowest wait, the commands answered
// and the events each window had or was told it missed. `pace_bench [flood ms] slow` runs only the
// slow-listener rounds. The display tests judge the same rounds by order and completeness only; the
// figures are here.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_home.hpp"
#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "page_run.hpp"

using json = nlohmann::json;
using namespace velms_display;

namespace {

// It goes on from the page's head (page_with_head).
constexpr const char* kPage = R"(let got = 0;
let missed = 0;
// The backend command, one at a time every 25 ms, until `done()`.
async function pings(done) {
  const waits = [];
  while (!done()) {
    const asked = now();
    await V.invoke('backend_ping', {});
    waits.push(now() - asked);
    await sleep(25);
  }
  return waits;
}
async function round(name) {
  got = 0;
  missed = 0;
  let flooded = null;
  const flood = V.invoke('start_flood', {}).then((r) => { flooded = r.flooded; });
  const waits = await pings(() => flooded !== null);
  await flood;
  return {name, waits, flooded, got, missed};
}
// The slow-listener rounds: the backend floods this window alone (~300-byte events, as fast as
// it writes them) while its listener spends `cost` microseconds on each, so the page falls
// behind its own flood; the window asks the backend command every 20 ms meanwhile.
let cost = 0;
let slowGot = 0;
let slowMissed = 0;
let ordered = true;
let afterReply = 0;
let floodReplied = false;
async function slowRound(name, us) {
  cost = us;
  slowGot = 0;
  slowMissed = 0;
  ordered = true;
  afterReply = 0;
  floodReplied = false;
  let flooded = null;
  const began = now();
  let replyAt = 0;
  const flood = V.invoke('start_slow_flood', {}).then((r) => { flooded = r.flooded; floodReplied = true; replyAt = now(); });
  const waits = [];
  while (flooded === null) {
    const asked = now();
    await V.invoke('backend_ping', {});
    waits.push(now() - asked);
    await sleep(20);
  }
  await flood;
  await sleep(200);
  return {name, waits, flooded, got: slowGot, missed: slowMissed, ordered, afterReply, replyLate: replyAt - began - FLOOD_MS};
}
async function slowRounds() {
  perMicrosecond = calibrate();
  await V.listen('slowflood', (e) => {
    if (floodReplied) afterReply++;
    if (e.payload.i !== slowGot + slowMissed) ordered = false;
    slowGot++;
    spend(cost);
  });
  await V.listen('missed-events', (e) => { slowMissed += e.payload.count; });
  const rounds = [];
  for (const [name, us] of [['cheap', 0], ['5 us', 5], ['30 us', 30]]) rounds.push(await slowRound(name, us));
  return rounds;
}
async function main() {
  if (SLOW_ONLY) {
    await V.invoke('start', {});
    await V.invoke('report', {rounds: [], slow: await slowRounds()});
    return;
  }
  await V.listen('flood', () => got++);
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  await V.invoke('start', {});
  const idle_until = now() + FLOOD_MS / 2;
  const idle = {name: 'idle', waits: await pings(() => now() > idle_until), flooded: 0, got: 0, missed: 0};
  const flooded = await round('flooded');
  await V.invoke('hold_other', {});
  const held = await round('held');
  await V.invoke('release_other', {});
  const slow = await slowRounds();
  await V.invoke('report', {rounds: [idle, flooded, held], slow});
}
async function other() {
  if (SLOW_ONLY) return V.invoke('report', {});
  let got = 0;
  let missed = 0;
  await V.listen('flood', () => got++);
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  await V.invoke('wait_hold', {});
  const before = got;
  alert('held until the flood is over');
  await V.invoke('ping', {});  // what waited for it comes first
  await V.invoke('report', {got, missed, before});
}
(V.windowLabel === 'main' ? main() : other()).catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  const int flood_ms = argc > 1 ? std::atoi(argv[1]) : 8000;
  const bool slow_only = argc > 2 && std::string(argv[2]) == "slow";
  const auto home = std::filesystem::temp_directory_path() / ("velms-pace-bench-" + std::to_string(::getpid()));
  const bridge::Host previous = run_backend_from(home);

  auto alerts = std::make_shared<HeldAlerts>();
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  std::vector<std::thread> threads;
  PageRun run;
  run.page = page_with_head(kPage);
  replace_all(run.page, "FLOOD_MS", std::to_string(flood_ms));
  replace_all(run.page, "SLOW_ONLY", slow_only ? "true" : "false");
  run.windows = {"main", "visualizer"};
  run.limit = std::chrono::seconds(120 + 12 * flood_ms / 1000);
  run.seams.dialogs = alerts;
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start") {
      threads.emplace_back([app = call.app, resolver = call.resolver] {
        auto started = bridge::start_sidecar(app);
        started ? resolver.resolve(nullptr) : resolver.reject(started.error_text());
      });
      return true;
    }
    if (call.command == "start_flood") {
      BackendRun::send(call, "flood", {std::to_string(flood_ms), "flood", "64", "20"});
      return true;
    }
    if (call.command == "start_slow_flood") {
      BackendRun::send(call, "flood", {std::to_string(flood_ms), "slowflood", "256"});
      return true;
    }
    if (call.command == "backend_ping") {
      BackendRun::send(call, "echo", {});
      return true;
    }
    if (call.command == "wait_hold") {
      threads.emplace_back([&, resolver = call.resolver] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return hold; });
        resolver.resolve(nullptr);
      });
      return true;
    }
    if (call.command == "hold_other") {
      {
        std::lock_guard lock(m);
        hold = true;
      }
      cv.notify_all();
      threads.emplace_back([alerts, resolver = call.resolver] {
        alerts->wait_open(std::chrono::seconds(30)) ? resolver.resolve(nullptr) : resolver.reject("the other window was not held");
      });
      return true;
    }
    if (call.command == "release_other") {
      alerts->close_all();
      call.resolver.resolve(nullptr);
      return true;
    }
    if (call.command == "ping") {
      call.resolver.resolve(nullptr);
      return true;
    }
    return false;
  };
  const PageRunOutcome out = run_pages(std::move(run));
  alerts->close_all();
  for (auto& t : threads) t.join();
  bridge::stop_sidecar();
  bridge::set_host(previous);
  std::filesystem::remove_all(home);
  if (const std::string failed = run_failure(out); !failed.empty()) {
    std::fprintf(stderr, "the run failed: %s\n", failed.c_str());
    return 1;
  }
  std::printf("a backend command of the main window, one at a time, during a flood of %d ms to both windows\n", flood_ms);
  double floor_median = 0;
  double floor_max = 0;
  for (const json& r : out.reports.at("main").at("rounds")) {
    const auto waits = r.at("waits").get<std::vector<double>>();
    const std::string name = r.at("name");
    const double median = percentile(waits, 0.5);
    const double max = percentile(waits, 1.0);
    std::printf("%-8s median %7.1f ms  95th %7.1f ms  max %7.1f ms  (%zu answered; events %llu of %llu, %llu told missed)",
                name.c_str(), median, percentile(waits, 0.95), max, waits.size(),
                static_cast<unsigned long long>(r.at("got").get<std::uint64_t>()),
                static_cast<unsigned long long>(r.at("flooded").get<std::uint64_t>()),
                static_cast<unsigned long long>(r.at("missed").get<std::uint64_t>()));
    if (name != "idle") {
      std::printf("  x%.1f median, x%.1f max against %s", median / std::max(floor_median, 0.01),
                  max / std::max(floor_max, 0.01), name == "flooded" ? "idle" : "flooded");
    }
    std::printf("\n");
    floor_median = median;
    floor_max = max;
  }
  const json& o = out.reports.at("visualizer");
  if (!slow_only) {
  std::printf("the held window: had %llu events before it was held, %llu in all, told it missed %llu\n",
              static_cast<unsigned long long>(o.value("before", 0)), static_cast<unsigned long long>(o.value("got", 0)),
              static_cast<unsigned long long>(o.value("missed", 0)));
  }
  std::printf("the main window alone flooded for %d ms (~300-byte events as fast as the backend writes them), its listener\n"
              "spending the given time on each, while it asks a backend command every 20 ms; goal: the slowest within a few\n"
              "hundred ms\n",
              flood_ms);
  for (const json& r : out.reports.at("main").at("slow")) {
    const auto waits = r.at("waits").get<std::vector<double>>();
    std::printf("%-6s median %7.1f ms  95th %7.1f ms  max %8.1f ms  (%zu answered; events %llu had, %llu told missed of %llu; "
                "in order %s; after the reply %llu; the reply %.0f ms after the flood's end)\n",
                r.at("name").get<std::string>().c_str(), percentile(waits, 0.5), percentile(waits, 0.95),
                percentile(waits, 1.0), waits.size(), static_cast<unsigned long long>(r.at("got").get<std::uint64_t>()),
                static_cast<unsigned long long>(r.at("missed").get<std::uint64_t>()),
                static_cast<unsigned long long>(r.at("flooded").get<std::uint64_t>()),
                r.at("ordered").get<bool>() ? "yes" : "NO", static_cast<unsigned long long>(r.at("afterReply").get<std::uint64_t>()),
                r.at("replyLate").get<double>());
  }
  return 0;
}
