// Start-up benchmark, run by hand on a display (for example under xvfb-run):
//   build/bench/velms_startup_bench [runs]
// Prints, per run and as medians, with the one-minute load average beside them, for the program
// (the real interface, beside the fake backend, which answers no first-run check: the main
// window shows the sign-in screen) and for floors started in the same run, alternating:
//   - start -> splash window mapped, against a plain GTK window (goal: within 150 ms);
//   - start -> first page load finished (the splash's), against a bare WebKit window with a
//     trivial page (goal: at most 1.0x), and against the same window showing the splash page
//     (from the interface's sources, through a custom scheme of its own);
//   - start -> "main" mapped and its page loaded, against the same WebKit window;
//   - start -> the sign-in card visible in the main window;
//   - memory at the sign-in screen: the summed PSS of the program's process tree (the UI process
//     and its web and network processes; the backend, a stand-in outside the program, apart),
//     against the WebKit window's tree (goal: at most 1.1x). Both are read after they have been
//     left alone for kSettle. PSS shares a library's pages among all the programs on the machine
//     that map it, so it moves with what else runs; beside it, the trees' own memory (private
//     pages, and each shared mapping once) does not, and the resident sizes summed over each tree
//     (each process's shared pages counted in full); beside the floor, the same window showing
//     the least page that React makes (one button; built with Vite from the interface's test
//     pages when node is at hand), which is what the interface's framework costs by itself.
// The program's page times come from its page probe (VELMS_TEST_PAGE_PROBE), on the monotonic
// clock: its pages' loads as the engine reports them finished to the UI process (as the WebKit
// window reports its own), and the sign-in card as the main page reports it, in the first frame
// in which it is in the document and the page visible.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "display_support.hpp"
#include "program_folder.hpp"

using namespace std::chrono;
using namespace velms_display;
using json = nlohmann::json;

namespace {

// How long a program is left alone at its end state before its memory is read.
constexpr auto kSettle = seconds(2);

double ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The one-minute load average, printed beside each figure.
double load_now() {
  double l[1] = {0};
  return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- memory of a process tree

struct ProcMemory {
  pid_t pid;
  std::string name;
  long pss_kb;
};

// The process and all its descendants, with their names.
std::vector<std::pair<pid_t, std::string>> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string base = entry.path().filename().string();
    if (base.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(base);
    parent[pid] = ppid;
    name[pid] = stat.substr(open + 1, close - open - 1);
  }
  std::vector<std::pair<pid_t, std::string>> tree{{root, name[root]}};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == tree[i].first) tree.emplace_back(pid, name[pid]);
    }
  }
  return tree;
}

struct TreeFigure {
  double total_mb = -1;    // summed PSS, without the backend
  double own_mb = -1;      // private pages, plus each shared mapping once (its largest share in the tree)
  double rss_mb = -1;      // resident sizes summed over the tree: each process's shared pages counted in full
  double backend_mb = 0;   // the fake backend's own PSS
  std::string parts;       // "name pss, ..."
};

// PSS depends on what other programs on the machine map the same libraries; the tree's own
// figure does not: every private page, and every shared mapping counted once.
TreeFigure tree_figure(pid_t root) {
  TreeFigure f;
  long total = 0, backend = 0, own_private = 0, rss = 0;
  std::map<std::string, long> shared;  // mapping -> the largest shared resident size of one process
  for (const auto& [pid, name] : process_tree(root)) {
    std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    long pss = 0, resident = 0;
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) pss = std::atol(line.c_str() + 4);
      if (line.rfind("Rss:", 0) == 0) resident = std::atol(line.c_str() + 4);
    }
    if (name.find("backend") != std::string::npos) {
      backend += pss;
      continue;
    }
    total += pss;
    rss += resident;
    if (!f.parts.empty()) f.parts += ", ";
    f.parts += name + " " + std::to_string(pss / 1024) + " MB";
    std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/smaps"));
    std::string mapping;
    std::map<std::string, long> mine;
    for (std::string line; std::getline(maps, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || line.find(' ') < colon) {  // a mapping's first line
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields >> std::ws, mapping);
        if (mapping.empty()) mapping = "[anon]";
        continue;
      }
      const std::string key = line.substr(0, colon);
      const long kb = std::atol(line.c_str() + colon + 1);
      if (key == "Private_Clean" || key == "Private_Dirty") own_private += kb;
      if (key == "Shared_Clean" || key == "Shared_Dirty") mine[mapping] += kb;
    }
    for (const auto& [m, kb] : mine) shared[m] = std::max(shared[m], kb);
  }
  long own_shared = 0;
  for (const auto& [m, kb] : shared) own_shared += kb;
  f.total_mb = total / 1024.0;
  f.own_mb = (own_private + own_shared) / 1024.0;
  f.rss_mb = rss / 1024.0;
  f.backend_mb = backend / 1024.0;
  return f;
}

// ---- the floors

// Starts a program and times, from its start, the mapping of the window with this role; -1 when
// it did not appear. The program is closed afterwards.
double time_mapped(XSession& x, Process::Options opts, const std::string& role) {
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
  return mapped ? ms(at - app->started_at()) : -1;
}

struct WebKitFloor {
  double mapped = -1, loaded = -1;
  TreeFigure memory;
};

// The bare WebKit window: mapped, its trivial page's load finished (which it prints), and its
// process tree's memory once settled.
// With `page`, the window shows that page of `pages` (a folder) instead; its memory is read when
// `read_memory` says so.
WebKitFloor time_webkit_floor(XSession& x, const std::filesystem::path& home, const std::filesystem::path& pages = {},
                              const std::string& page = {}, bool read_memory = false) {
  WebKitFloor f;
  Process::Options opts;
  opts.program = STARTUP_FLOOR_EXE;
  opts.args = {"webkit"};
  if (!page.empty()) opts.args = {"webkit", pages.string(), page};
  opts.set_env = {{"HOME", (home / "home").string()},
                  {"XDG_DATA_HOME", (home / "data").string()},
                  {"XDG_CACHE_HOME", (home / "cache").string()},
                  {"XDG_CONFIG_HOME", (home / "config").string()}};
  auto app = Process::start(opts);
  if (!app) return f;
  steady_clock::time_point mapped_at{};
  (void)wait_until(
      [&] {
        if (mapped_at == steady_clock::time_point{} && x.find_viewable(app->pid(), "main")) mapped_at = steady_clock::now();
        const std::string err = app->stderr_text();
        if (const auto at = err.find("loaded "); at != std::string::npos && err.find('\n', at) != std::string::npos) {
          const steady_clock::time_point t{nanoseconds(std::stoll(err.substr(at + 7)))};
          f.loaded = ms(t - app->started_at());
        }
        return f.loaded >= 0 && mapped_at != steady_clock::time_point{};
      },
      seconds(20), milliseconds(1));
  if (mapped_at != steady_clock::time_point{}) f.mapped = ms(mapped_at - app->started_at());
  if (page.empty() || read_memory) {
    std::this_thread::sleep_for(kSettle);
    f.memory = tree_figure(app->pid());
  }
  if (auto w = x.find_viewable(app->pid(), "main")) x.send_close(w->id);
  if (!app->wait_for_exit(seconds(10))) app->kill_now();
  return f;
}

// ---- the program

// The first arrival (ms from the start) of a page report of this window that satisfies `what`.
std::optional<double> first_report(const std::filesystem::path& probe, const std::string& window,
                                   const std::function<bool(const json&)>& what, steady_clock::time_point start) {
  std::istringstream in(read_file(probe));
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != window) continue;
    const json state = json::parse(line.substr(tab + 1), nullptr, false);
    if (state.is_discarded() || !state.contains("at_ns") || !what(state)) continue;
    return ms(steady_clock::time_point(nanoseconds(state["at_ns"].get<long long>())) - start);
  }
  return std::nullopt;
}

struct ProgramRun {
  double splash_mapped = -1, first_loaded = -1, main_mapped = -1, main_loaded = -1, sign_in = -1;
  TreeFigure memory;
};

bool sign_in_visible(const json& s) {
  return s.value("visible", false) && s["screen"] == "LoginScreen" &&
         s.value("text", "").find("Sign In") != std::string::npos;
}

std::optional<ProgramRun> run_program(XSession& x, const ProgramFolder& folder, int round) {
  const auto home = folder.dir / "home";  // kept across the rounds, as a user's
  const auto probe = folder.dir / ("pages-" + std::to_string(round) + ".txt");
  std::filesystem::create_directories(home);
  Process::Options opts;
  opts.program = (folder.dir / "velms").string();
  opts.set_env = {{"HOME", (home / "home").string()},
                  {"XDG_DATA_HOME", (home / "data").string()},
                  {"XDG_CACHE_HOME", (home / "cache").string()},
                  {"XDG_CONFIG_HOME", (home / "config").string()},
                  {"FAKE_BACKEND_LOG", (home / "backend.log").string()},
                  {"VELMS_TEST_PAGE_PROBE", probe.string()}};
  auto app = Process::start(opts);
  if (!app) return std::nullopt;
  const auto start = app->started_at();
  ProgramRun r;
  const bool done = wait_until(
      [&] {
        const auto now = ms(steady_clock::now() - start);
        if (r.splash_mapped < 0 && x.find_viewable(app->pid(), "splashscreen")) r.splash_mapped = now;
        if (r.main_mapped < 0 && x.find_viewable(app->pid(), "main")) r.main_mapped = now;
        return r.main_mapped >= 0 && first_report(probe, "main", sign_in_visible, start).has_value();
      },
      seconds(60), milliseconds(1));
  if (!done) {
    std::fprintf(stderr, "run %d: the sign-in screen did not appear\n%s", round, app->stderr_text().c_str());
    return std::nullopt;
  }
  const auto engine_loaded = [&](const std::string& window) {
    std::istringstream in(read_file(probe.string() + ".loads"));
    for (std::string line; std::getline(in, line);) {
      const auto tab = line.find('\t');
      if (tab != std::string::npos && line.substr(0, tab) == window) {
        return ms(steady_clock::time_point(nanoseconds(std::stoll(line.substr(tab + 1)))) - start);
      }
    }
    return -1.0;
  };
  r.first_loaded = engine_loaded("splashscreen");
  r.main_loaded = engine_loaded("main");
  r.sign_in = *first_report(probe, "main", sign_in_visible, start);
  // The splash has gone (with its web process) before the memory is read.
  (void)wait_until([&] { return !x.find(app->pid(), "splashscreen"); }, seconds(20));
  std::this_thread::sleep_for(kSettle);
  r.memory = tree_figure(app->pid());
  if (auto w = x.find_viewable(app->pid(), "main")) x.send_close(w->id);
  if (!app->wait_for_exit(seconds(20))) app->kill_now();
  return r;
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

// Builds the least React page (the interface's test page react-floor.html) into `out`; false,
// with the reason printed, when it cannot (no node, or the interface's packages not installed).
bool build_react_floor(const std::filesystem::path& out) {
  Process::Options opts;
  opts.program = "/usr/bin/env";
  opts.args = {"node", std::string(VELMS_UI_SOURCES) + "/tests/browser/buildPage.mjs", "react-floor.html", out.string()};
  auto build = Process::start(opts);
  const auto code = build ? build->wait_for_exit(seconds(120)) : std::nullopt;
  if (code == 0 && std::filesystem::exists(out / "react-floor.html")) return true;
  std::fprintf(stderr, "the React floor was not built (it is left out): %s\n", build ? build->stderr_text().c_str() : "");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  auto x = XSession::open();
  if (!x) {
    std::fprintf(stderr, "no display: run under a desktop session or xvfb-run\n");
    return 2;
  }
  ProgramFolder folder("velms-startup-bench");
  std::vector<double> splash, window, first, splash_floor, webkit, webkit_loaded, main_mapped, main_loaded, sign_in, mem, mem_floor,
      own, own_floor, rss, rss_floor, loads, mem_react, rss_react;
  // One round first that is not counted: both have made their data folders, as on every start
  // but a user's first.
  (void)time_webkit_floor(*x, folder.dir / "floor");
  if (!run_program(*x, folder, 0)) return 1;
  const auto react_pages = folder.dir / "react-floor";
  const bool react_floor = build_react_floor(react_pages);
  for (int i = 0; i < runs; ++i) {  // floors and program alternating
    Process::Options plain;
    plain.program = STARTUP_FLOOR_EXE;
    plain.args = {"window"};
    window.push_back(time_mapped(*x, plain, "splashscreen"));
    const WebKitFloor floor = time_webkit_floor(*x, folder.dir / "floor");
    webkit.push_back(floor.mapped);
    webkit_loaded.push_back(floor.loaded);
    mem_floor.push_back(floor.memory.total_mb);
    own_floor.push_back(floor.memory.own_mb);
    rss_floor.push_back(floor.memory.rss_mb);
    splash_floor.push_back(time_webkit_floor(*x, folder.dir / "floor", VELMS_UI_SOURCES, "splashscreen.html").loaded);
    const TreeFigure react =
        react_floor ? time_webkit_floor(*x, folder.dir / "floor", react_pages, "react-floor.html", true).memory : TreeFigure{};
    mem_react.push_back(react.total_mb);
    rss_react.push_back(react.rss_mb);

    const auto r = run_program(*x, folder, i + 1);
    if (!r) return 1;
    splash.push_back(r->splash_mapped);
    first.push_back(r->first_loaded);
    main_mapped.push_back(r->main_mapped);
    main_loaded.push_back(r->main_loaded);
    sign_in.push_back(r->sign_in);
    mem.push_back(r->memory.total_mb);
    own.push_back(r->memory.own_mb);
    rss.push_back(r->memory.rss_mb);
    loads.push_back(load_now());
    std::printf("run %d (load %.2f):\n"
                "  splash mapped %.1f ms (plain GTK window %.1f ms)\n"
                "  first page loaded %.1f ms (WebKit window's page %.1f ms; showing the splash page %.1f ms)\n"
                "  main mapped %.1f ms, its page loaded %.1f ms (WebKit window mapped %.1f ms)\n"
                "  sign-in card visible %.1f ms\n"
                "  memory at sign-in %.1f MB PSS [%s] (backend apart: %.1f MB); WebKit window %.1f MB [%s]\n"
                "  the trees' own memory: program %.1f MB, WebKit window %.1f MB\n"
                "  resident sizes summed: program %.1f MB, WebKit window %.1f MB\n",
                i + 1, loads.back(), r->splash_mapped, window.back(), r->first_loaded, floor.loaded, splash_floor.back(), r->main_mapped,
                r->main_loaded, floor.mapped, r->sign_in, r->memory.total_mb, r->memory.parts.c_str(),
                r->memory.backend_mb, floor.memory.total_mb, floor.memory.parts.c_str(), r->memory.own_mb,
                floor.memory.own_mb, r->memory.rss_mb, floor.memory.rss_mb);
    if (react_floor) {
      std::printf("  the WebKit window showing the least React page: %.1f MB PSS [%s], resident sizes summed %.1f MB\n",
                  react.total_mb, react.parts.c_str(), react.rss_mb);
    }
    std::fflush(stdout);
  }
  const double s = median(splash), w = median(window), f = median(first), wl = median(webkit_loaded), m = median(mem),
               mf = median(mem_floor);
  std::printf("median over %d runs (load %.2f .. %.2f):\n", runs, *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  std::printf("  splash mapped %.1f ms, plain GTK window %.1f ms, ratio %.2fx (goal 150 ms: %s)\n", s, w, s / w,
              verdict(s <= 150));
  std::printf("  first page loaded %.1f ms, WebKit window's page %.1f ms, ratio %.2fx (goal 1.0x: %s)\n", f, wl, f / wl,
              verdict(f <= wl));
  std::printf("  the WebKit window showing the splash page: loaded %.1f ms, ratio %.2fx\n", median(splash_floor),
              f / median(splash_floor));
  std::printf("  main mapped %.1f ms, its page loaded %.1f ms; WebKit window mapped %.1f ms\n", median(main_mapped),
              median(main_loaded), median(webkit));
  std::printf("  start -> sign-in card visible %.1f ms\n", median(sign_in));
  std::printf("  memory at sign-in %.1f MB PSS, WebKit window %.1f MB, ratio %.2fx (goal 1.1x: %s)\n", m, mf, m / mf,
              verdict(m <= 1.1 * mf));
  const double o = median(own), of = median(own_floor);
  std::printf("  the trees' own memory at sign-in %.1f MB, WebKit window %.1f MB, ratio %.2fx\n", o, of, o / of);
  const double rs = median(rss), rf = median(rss_floor);
  std::printf("  resident sizes summed at sign-in %.1f MB, WebKit window %.1f MB, ratio %.2fx\n", rs, rf, rs / rf);
  if (react_floor) {
    const double mr = median(mem_react), rr = median(rss_react);
    std::printf("  the WebKit window showing the least React page: %.1f MB PSS, %.2fx the trivial page's, the program %.2fx it;"
                " resident sizes summed %.1f MB, %.2fx the trivial page's, the program %.2fx it\n",
                mr, mr / mf, m / mr, rr, rr / rf, rs / rr);
  }
  return 0;
}
