// Start-up benchmark, run by hand on a display (for example under xvfb-run):
//   build/bench/velms_startup_bench [runs]
// Prints, per run and as medians, the time from the program's start until the splash window is
// mapped and until "main" is shown, beside floors started in the same run, alternating: a plain GTK
// window (against the splash) and a bare WebKit window with a trivial page (against the main
// window; its page's load is timed too). Goal: splash mapped within 150 ms.

#include <algorithm>
#include <string>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "display_support.hpp"

using namespace std::chrono;
using namespace velms_display;

namespace {

double ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The one-minute load average, printed beside each figure.
double load_now() {
  double l[1] = {0};
  return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

// Starts a program and times, from its start, the mapping of the window with this role; -1 when
// it did not appear. The program is closed afterwards.
double time_mapped(XSession& x, Process::Options opts, const std::string& role, std::string* err = nullptr) {
  auto app = Process::start(opts);
  if (!app) return -1;
  steady_clock::time_point at{};
  const bool mapped = wait_until(
      [&] {
        if (!x.find_viewable(app->pid(), role)) return false;
        at = steady_clock::now();
        return true;
      },
      seconds(20), milliseconds(1));
  if (auto w = x.find_viewable(app->pid(), role)) x.send_close(w->id);
  if (!app->wait_for_exit(seconds(10))) app->kill_now();
  if (err) *err = app->stderr_text();
  return mapped ? ms(at - app->started_at()) : -1;
}

// The bare WebKit window: mapped, and its trivial page's load finished (which it prints).
std::pair<double, double> time_webkit_floor(XSession& x) {
  Process::Options opts;
  opts.program = STARTUP_FLOOR_EXE;
  opts.args = {"webkit"};
  auto app = Process::start(opts);
  if (!app) return {-1, -1};
  steady_clock::time_point mapped_at{};
  double loaded = -1;
  (void)wait_until(
      [&] {
        if (mapped_at == steady_clock::time_point{} && x.find_viewable(app->pid(), "main")) mapped_at = steady_clock::now();
        const std::string err = app->stderr_text();
        if (const auto at = err.find("loaded "); at != std::string::npos && err.find('\n', at) != std::string::npos) {
          const steady_clock::time_point t{nanoseconds(std::stoll(err.substr(at + 7)))};
          loaded = ms(t - app->started_at());
        }
        return loaded >= 0 && mapped_at != steady_clock::time_point{};
      },
      seconds(20), milliseconds(1));
  if (auto w = x.find_viewable(app->pid(), "main")) x.send_close(w->id);
  if (!app->wait_for_exit(seconds(10))) app->kill_now();
  return {mapped_at == steady_clock::time_point{} ? -1 : ms(mapped_at - app->started_at()), loaded};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto x = XSession::open();
  if (!x) {
    std::fprintf(stderr, "no display: run under a desktop session or xvfb-run\n");
    return 2;
  }
  const auto home = std::filesystem::temp_directory_path() / "velms-startup-bench";
  std::vector<double> splash_ms, main_ms, window_ms, webkit_ms, loaded_ms, loads;
  for (int i = 0; i < runs; ++i) {  // floors and program alternating
    Process::Options plain;
    plain.program = STARTUP_FLOOR_EXE;
    plain.args = {"window"};
    window_ms.push_back(time_mapped(*x, plain, "splashscreen"));
    const auto [webkit, loaded] = time_webkit_floor(*x);
    webkit_ms.push_back(webkit);
    loaded_ms.push_back(loaded);

    Process::Options opts;
    opts.set_env = {{"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()}};
    auto app = Process::start(opts);
    if (!app) {
      std::fprintf(stderr, "cannot start %s\n", opts.program.c_str());
      return 2;
    }
    steady_clock::time_point splash_at{}, main_at{};
    const bool splash = wait_until(
        [&] {
          if (!x->find_viewable(app->pid(), "splashscreen")) return false;
          splash_at = steady_clock::now();
          return true;
        },
        seconds(20), milliseconds(1));
    const bool main = splash && wait_until(
                                    [&] {
                                      if (!x->find_viewable(app->pid(), "main")) return false;
                                      main_at = steady_clock::now();
                                      return true;
                                    },
                                    seconds(20), milliseconds(1));
    if (!splash || !main) {
      std::fprintf(stderr, "run %d: windows did not appear\n%s", i + 1, app->stderr_text().c_str());
      return 1;
    }
    splash_ms.push_back(ms(splash_at - app->started_at()));
    main_ms.push_back(ms(main_at - app->started_at()));
    loads.push_back(load_now());
    std::printf("run %d (load %.2f): splash mapped %.1f ms (plain GTK window %.1f ms), main shown %.1f ms "
                "(WebKit window %.1f ms, its page loaded %.1f ms)\n",
                i + 1, loads.back(), splash_ms.back(), window_ms.back(), main_ms.back(), webkit_ms.back(), loaded_ms.back());
    if (auto w = x->find_viewable(app->pid(), "main")) x->send_close(w->id);
    app->wait_for_exit(seconds(10));
  }
  const double s = median(splash_ms), w = median(window_ms);
  std::printf("median over %d runs (load %.2f .. %.2f):\n", runs, *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  std::printf("  splash mapped %.1f ms, plain GTK window %.1f ms, ratio %.2fx (goal 150 ms: %s)\n", s, w, s / w,
              s <= 150 ? "met" : "missed");
  std::printf("  main shown %.1f ms, WebKit window %.1f ms (its page loaded %.1f ms)\n", median(main_ms), median(webkit_ms),
              median(loaded_ms));
  remove_tree(home);
  return 0;
}
