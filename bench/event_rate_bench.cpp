// Events into a real page, each figure beside its floor (run under a display:
//   xvfb-run -a dbus-run-session -- build/bench/event_rate_bench [rounds] [flood ms];
//   VELMS_BENCH_SPANS=1 also prints how each burst reached the page, script by script):
//   burst:      10,000 events emitted from another thread as fast as it goes, until the page's
//               listener has had the last: events per second (floor: 500k/s, and not below 0.9 of
//               the earlier commit's figure on the same machine);
//   one by one: 2,000 events, each emitted once the page's listener has asked for the next
//               (a command): events per second (floor: 0.9 of the earlier commit's);
//   flood:      the backend floods the one window without pause (10 s unless given); the peak
//               resident memory of the program's own process and of the web engine's processes
//               below it, and the page's trivial command meanwhile (median, max, how many
//               answered), with a page that keeps up and with one whose listener is slower than
//               the flood (floor: the second's peak within 100 MB of the first's, and its command
//               about as prompt).
// The figures of two builds compare when both run on the same machine one after the other, in
// turn (docs/benchmarks.md).

#include "backend_home.hpp"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "page_run.hpp"

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
  }
  return 0;
}

// The resident memory of this process alone, in MB.
double own_rss_mb() { return rss_kb(::getpid()) / 1024; }

// The resident memory of this process and every process below it, in MB, and of those the web
// engine's (the processes WebKit names after itself; the fake backend is below it too).
struct TreeMemory {
  double all_mb = 0;
  double engine_mb = 0;
};

TreeMemory tree_rss() {
  struct Proc {
    int pid;
    int parent;
    bool engine;
  };
  std::vector<Proc> procs;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    procs.push_back(Proc{std::atoi(name.c_str()), parent, line.compare(open + 1, 6, "WebKit") == 0});
  }
  std::vector<std::pair<int, bool>> tree = {{::getpid(), false}};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const Proc& p : procs) {
      if (p.parent == tree[i].first) tree.emplace_back(p.pid, p.engine);
    }
  }
  TreeMemory m;
  for (const auto& [pid, engine] : tree) {
    const double mb = rss_kb(pid) / 1024;
    m.all_mb += mb;
    if (engine) m.engine_mb += mb;
  }
  return m;
}

constexpr const char* kRatePage = R"(<!doctype html><html><head><meta charset="utf-8">
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
let burst = 0, first = 0, tasks = 0, inTask = false, spans = [];
(async () => {
  // What the page had, as [ms from the first event, events] for each task that ran some: how the
  // burst was cut into scripts and how long they waited for each other.
  await V.listen('burst', (e) => {
    const t = performance.now();
    if (burst === 0) { first = t; tasks = 0; spans = []; }
    if (!inTask) { tasks++; inTask = true; spans.push([Math.round(t - first), 0]); queueMicrotask(() => { inTask = false; }); }
    spans[spans.length - 1][1]++;
    burst++;
    if (e.payload.last) { V.invoke('burst_done', {ms: t - first, spans}); burst = 0; }
  });
  await V.listen('one', (e) => { V.invoke('one_next', {i: e.payload}); });
  await V.listen('finish', () => V.invoke('report', {}));
  await V.invoke('ready', {});
})();
</script></head><body></body></html>)";

struct Rates {
  std::vector<double> burst;  // events per second, one figure a round
  std::vector<double> one;
  std::vector<double> emitted;  // the emitting thread's own pace
};

Rates measure_rates(int rounds) {
  Rates rates;
  std::mutex m;
  std::condition_variable cv;
  int done_bursts = 0;
  bool ones_done = false;
  constexpr int kBurst = 10000;
  constexpr int kOne = 2000;
  std::thread driver;
  velms_display::PageRun run;
  run.page = kRatePage;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(300);
  Clock::time_point one_started;
  run.handle = [&](platform::Invocation& c) {
    if (c.command == "ready") {
      c.resolver.resolve(nullptr);
      driver = std::thread([&, app = c.app] {
        for (int r = 0; r < rounds; ++r) {
          const auto t = Clock::now();
          for (int i = 0; i < kBurst; ++i) (void)app->emit("burst", json{{"i", i}, {"last", i + 1 == kBurst}});
          rates.emitted.push_back(kBurst / std::chrono::duration<double>(Clock::now() - t).count());
          std::unique_lock lock(m);
          cv.wait_for(lock, std::chrono::seconds(60), [&] { return done_bursts > r; });
          rates.burst.push_back(kBurst / std::chrono::duration<double>(Clock::now() - t).count());
        }
        for (int r = 0; r < rounds; ++r) {
          {
            std::lock_guard lock(m);
            ones_done = false;
            one_started = Clock::now();
          }
          (void)app->emit("one", 0);
          std::unique_lock lock(m);
          cv.wait_for(lock, std::chrono::seconds(60), [&] { return ones_done; });
          rates.one.push_back(kOne / std::chrono::duration<double>(Clock::now() - one_started).count());
        }
        (void)app->emit("finish", nullptr);
      });
      return true;
    }
    if (c.command == "burst_done") {
      if (std::getenv("VELMS_BENCH_SPANS")) {
        std::fprintf(stderr, "burst in the page: %.1f ms from the first event to the last, %s\n", c.body.value("ms", 0.0),
                     c.body["spans"].dump().c_str());
      }
      {
        std::lock_guard lock(m);
        ++done_bursts;
      }
      cv.notify_all();
      c.resolver.resolve(nullptr);
      return true;
    }
    if (c.command == "one_next") {
      const int i = c.body.value("i", 0);
      c.resolver.resolve(nullptr);
      if (i + 1 < kOne) {
        (void)c.app->emit("one", i + 1);
      } else {
        {
          std::lock_guard lock(m);
          ones_done = true;
        }
        cv.notify_all();
      }
      return true;
    }
    return false;
  };
  const auto out = velms_display::run_pages(std::move(run));
  if (driver.joinable()) driver.join();
  if (!out.error.empty()) std::fprintf(stderr, "%s\n", out.error.c_str());
  return rates;
}

constexpr const char* kFloodPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const SLOW = __SLOW__;
const now = () => performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let got = 0, missed = 0, spent = 0;
(async () => {
  await V.listen('flood', () => { got++; if (SLOW) for (let k = 0; k < 20000; k++) spent += k & 1; });
  await V.listen('missed-events', (e) => { missed += e.payload.count; });
  await V.invoke('start', {});
  let flooded = null;
  const flood = V.invoke('start_flood', {}).then((r) => { flooded = r.flooded; });
  const pings = [];
  while (flooded === null) {
    const asked = now();
    await V.invoke('ping', {});
    pings.push(now() - asked);
    await sleep(25);
  }
  await flood;
  await V.invoke('report', {pings, got, missed, flooded});
})().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

struct Flood {
  double before_mb = 0;
  double peak_mb = 0;
  double own_before_mb = 0;
  double own_peak_mb = 0;  // the program's own process, without the engine's
  double engine_before_mb = 0;
  double engine_peak_mb = 0;  // the web engine's processes below it
  json report;
};

Flood measure_flood(bool slow, int flood_ms) {
  Flood f;
  std::thread starter;
  std::atomic<bool> sampling{true};
  std::atomic<double> peak{0};
  std::atomic<double> own_peak{0};
  std::atomic<double> engine_peak{0};
  const TreeMemory before = tree_rss();
  f.before_mb = before.all_mb;
  f.engine_before_mb = before.engine_mb;
  f.own_before_mb = own_rss_mb();
  std::thread sampler([&] {
    while (sampling) {
      const TreeMemory now = tree_rss();
      if (now.all_mb > peak) peak = now.all_mb;
      if (now.engine_mb > engine_peak) engine_peak = now.engine_mb;
      const double own = own_rss_mb();
      if (own > own_peak) own_peak = own;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  velms_display::PageRun run;
  run.page = kFloodPage;
  velms_display::replace_all(run.page, "__SLOW__", slow ? "true" : "false");
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120 + 4 * flood_ms / 1000);
  run.handle = [&](platform::Invocation& c) {
    if (c.command == "start") {
      starter = std::thread([app = c.app, resolver = c.resolver] {
        auto started = bridge::start_sidecar(app);
        started ? resolver.resolve(nullptr) : resolver.reject(started.error_text());
      });
      return true;
    }
    if (c.command == "start_flood") {
      bridge::send_sidecar_request_async(bridge::SidecarRequest{"flood", {std::to_string(flood_ms), "flood", "64"}, {}, 100, c.app},
                                         [resolver = c.resolver](bridge::SidecarReply r) { resolver.answer(std::move(r.outcome)); });
      return true;
    }
    if (c.command == "ping") {
      c.resolver.resolve(nullptr);
      return true;
    }
    return false;
  };
  auto out = velms_display::run_pages(std::move(run));
  if (starter.joinable()) starter.join();
  bridge::stop_sidecar();
  sampling = false;
  sampler.join();
  f.peak_mb = peak;
  f.own_peak_mb = own_peak;
  f.engine_peak_mb = engine_peak;
  f.report = out.reports["main"];
  if (!out.error.empty()) std::fprintf(stderr, "%s\n", out.error.c_str());
  return f;
}

void print_flood(const char* what, const Flood& f) {
  if (!f.report.contains("pings")) {
    std::printf("%-28s did not finish: %s\n", what, f.report.dump().c_str());
    return;
  }
  auto pings = f.report.at("pings").get<std::vector<double>>();
  std::sort(pings.begin(), pings.end());
  std::printf("%-28s peak %6.0f MB (%+.0f MB): the program's own process %5.0f MB (%+.0f MB), the web engine %5.0f MB (%+.0f MB)\n",
              what, f.peak_mb, f.peak_mb - f.before_mb, f.own_peak_mb, f.own_peak_mb - f.own_before_mb, f.engine_peak_mb,
              f.engine_peak_mb - f.engine_before_mb);
  std::printf("%-28s its own command: median %6.1f ms, max %7.1f ms, %3zu answered; %llu events, %llu missed\n", "",
              median(pings), pings.empty() ? 0 : pings.back(), pings.size(),
              static_cast<unsigned long long>(f.report.value("flooded", 0ull)),
              static_cast<unsigned long long>(f.report.value("missed", 0ull)));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int flood_ms = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
  const std::filesystem::path home = "/tmp/velms-event-bench-" + std::to_string(::getpid());
  const bridge::Host previous = velms_display::run_backend_from(home);

  const Rates rates = measure_rates(rounds);
  const Flood keeps_up = measure_flood(false, flood_ms);
  const Flood behind = measure_flood(true, flood_ms);
  bridge::set_host(previous);
  std::filesystem::remove_all(home);

  std::printf("events into a real page, %d rounds (medians)\n", rounds);
  std::printf("%-28s %10.0f events/s   (floor 500000/s; emitted at %.0f/s)\n", "burst of 10,000", median(rates.burst),
              median(rates.emitted));
  std::printf("%-28s %10.0f events/s\n", "one by one, 2,000", median(rates.one));
  std::printf("a backend flood of %d ms to the one window\n", flood_ms);
  print_flood("flood, page keeps up", keeps_up);
  print_flood("flood, page behind", behind);
  std::printf("%-28s %+7.0f MB   (floor +100 MB)\n", "behind against keeping up", behind.peak_mb - keeps_up.peak_mb);
  return rates.burst.empty() || !behind.report.contains("pings") ? 1 : 0;
}
