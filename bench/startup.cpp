// Start-up benchmark, run by hand on a display (for example under xvfb-run):
//   build/bench/velms_startup_bench [runs]
// Prints, per run and as medians, the time from the program's start until the splash window is
// mapped and until "main" is shown. Target: splash mapped within 300 ms.

#include <algorithm>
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto x = XSession::open();
  if (!x) {
    std::fprintf(stderr, "no display: run under a desktop session or xvfb-run\n");
    return 2;
  }
  const auto home = std::filesystem::temp_directory_path() / "velms-startup-bench";
  std::vector<double> splash_ms, main_ms;
  for (int i = 0; i < runs; ++i) {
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
    std::printf("run %d: splash mapped %.1f ms, main shown %.1f ms\n", i + 1, splash_ms.back(), main_ms.back());
    if (auto w = x->find_viewable(app->pid(), "main")) x->send_close(w->id);
    app->wait_for_exit(seconds(10));
  }
  const double s = median(splash_ms);
  std::printf("median: splash mapped %.1f ms (target 300 ms: %s), main shown %.1f ms\n", s,
              s <= 300 ? "met" : "missed", median(main_ms));
  remove_tree(home);
  return 0;
}
