// The shell against bare floors in the real web view, in one run, alternating floor and shell
// (A B A B) over several repeats (run under a display: xvfb-run -a build/bench/floors_bench [repeats]):
//   (a) a page command answered by the shell      vs a bare web view whose handler answers through WebKit's
//       through its dispatcher (get_bundle_dir),     answer-returning message channel (postMessage's promise);
//       sequential and 64 in flight (each repeat's   beside it the bare view answering by an evaluated script
//       figure the median of five runs)
//   (b) page -> shell -> fake backend -> page      vs a bare web view writing to the backend's pipe on its
//       (the backend started with the application's  main thread, whose main loop watches the reply pipe
//       handle, as the program does: its output      itself (no thread hands the reply over)
//       read by the main loop; FLOORS_BENCH_READER_THREAD=1: by a reader thread, the former way);
//       also the main thread's wake-ups and the UI process's CPU time per call
//   (d) events one by one and a burst of 10,000    vs bare script evaluation, one per script and 100 per script
//       (and the former delivery form, one script per event, beside the current one); each event
//       figure of a repeat is the median of five runs
// The bridge alone against a JSON pipe echo, (c), is bridge_bench. For a profiler:
// FLOORS_BENCH_ONLY=floor|shell runs one side alone and prints its figures as JSON;
// FLOORS_BENCH_PAR_ONLY=n then runs only the page command at 64 in flight, n times;
// FLOORS_BENCH_BACKEND_PATH=bridge|turn has the shell's (b) call skip part of its way, to see where
// its time goes: "bridge" sends the bridge's request straight from the page command (no
// dispatcher), "turn" answers after one turn of the main loop (no backend).

#include <fcntl.h>
#include <glib-unix.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/location.hpp"
#include "bridge/protocol.hpp"
#include "bridge/sidecar.hpp"
#include "config/context.hpp"
#include "page_run.hpp"
#include "platform/core/app.hpp"
#include "platform/core/log.hpp"
#include "platform/gtk/gtk_adapter.hpp"
#include "platform/runtime/process.hpp"

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int kCalls = 2000;
constexpr int kEvents = 10000;

// Shared by both pages. `call(i)` returns a promise of one round trip.
constexpr const char* kCommon = R"(
const now = () => performance.now();
// The page's clock ticks in whole milliseconds: per-call times come from windows of 100 calls,
// which resolves them to 10 us.
async function seq(call, n) {
  const d = [];
  for (let i = 0; i < n; i += 100) { const t = now(); for (let k = i; k < i + 100; k++) await call(k); d.push((now() - t) / 100); }
  return d;
}
async function par(call, n) {
  const t = now(); let next = 0;
  const lane = async () => { while (next < n) { const i = next++; await call(i); } };
  await Promise.all(Array.from({length: 64}, lane));
  return now() - t;
}
// The median of five runs of 64 in flight: one run is over in tens of milliseconds.
async function par5(call, n) {
  const v = [];
  for (let i = 0; i < 5; i++) v.push(await par(call, n));
  v.sort((a, b) => a - b);
  return v[2];
}
let count = 0, target = 0, reached = null;
const tick = () => { if (++count === target && reached) reached(); };
function events(start, n) {
  count = 0; target = n;
  const t = now();
  return new Promise((r) => { reached = () => r(now() - t); start(); });
}
// The median of five runs of the same event figure: one run is a single measurement.
async function events5(start, n) {
  const v = [];
  for (let i = 0; i < 5; i++) v.push(await events(start, n));
  v.sort((a, b) => a - b);
  return v[2];
}
)";

constexpr const char* kRawPage = R"(<!doctype html><html><body><script>
COMMON
const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
const waiting = new Map();
window.__raw = (i) => { const f = waiting.get(i); waiting.delete(i); f(); };
window.__rawEvent = (i) => tick();
window.__rawEvents = (list) => { for (let k = 0; k < list.length; k++) tick(); };
const call = (prefix) => (i) => new Promise((res) => { waiting.set(i, res); post(prefix + i); });
const answered = (i) => window.webkit.messageHandlers.velms_answer.postMessage('a' + i);
// The same channel with the shell's message and answer forms: a call object as JSON text, a JSON
// answer read back, each in a promise of its own, as the page bridge does.
const answeredJson = (i) => new Promise((res, rej) => {
  const text = JSON.stringify({id: i, cmd: 'get_bundle_dir', args: {}});
  window.webkit.messageHandlers.velms_answer.postMessage(text).then((t) => res(JSON.parse(t)), rej);
});
(async () => {
  const r = {};
  if (PAR_ONLY) {
    r.list = []; for (let k = 0; k < PAR_ONLY; k++) r.list.push(await par(answeredJson, CALLS));
    post('done:' + JSON.stringify(r));
    return;
  }
  r.a_seq = await seq(answered, CALLS);
  post('amark');
  r.a_par = await par5(answered, CALLS);
  post('amark');
  r.a_par_json = await par5(answeredJson, CALLS);
  r.a_eval = await seq(call('a'), CALLS);
  post('mark');
  r.b_seq = await seq(call('b'), CALLS);
  post('mark');
  r.b_par = await par(call('b'), CALLS);
  r.d_one = await events5(() => post('ev1'), EVENTS);
  r.d_burst = await events5(() => post('ev100'), EVENTS);
  post('done:' + JSON.stringify(r));
})();
</script></body></html>)";

constexpr const char* kServedPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script nonce="__VELMS_SCRIPT_NONCE__">
COMMON
const V = window.__VELMS__;
(async () => {
  const handler = await V.listen('bench', tick);
  const r = {};
  const page_command = () => V.invoke('PAGE_COMMAND', {});
  if (PAR_ONLY) {
    r.list = []; for (let k = 0; k < PAR_ONLY; k++) r.list.push(await par(page_command, CALLS));
    await V.invoke('report', r);
    return;
  }
  r.a_seq = await seq(page_command, CALLS);
  await V.invoke('amark', {});
  r.a_par = await par5(page_command, CALLS);
  await V.invoke('amark', {});
  const skill = BACKEND_PATH ? () => V.invoke(BACKEND_PATH, {}) : (i) => V.invoke('unlock_skill', {userId: 'u1', velmId: 'v1', skillId: 's' + i});
  await V.invoke('mark', {});
  r.b_seq = await seq(skill, CALLS);
  await V.invoke('mark', {});
  r.b_par = await par(skill, CALLS);
  r.d_one = await events5(() => V.invoke('events', {kind: 'one', handler}), EVENTS);
  r.d_burst = await events5(() => V.invoke('events', {kind: 'burst', handler}), EVENTS);
  r.d_old = await events5(() => V.invoke('events', {kind: 'old', handler}), EVENTS);
  await V.invoke('report', r);
})();
</script></head><body></body></html>)";

// The main thread's voluntary context switches so far: each is a wake-up after a wait (for the
// loop's poll, or for a lock). Read on the main thread itself.
long main_thread_waits() {
  FILE* f = std::fopen("/proc/thread-self/status", "r");
  if (!f) return 0;
  char line[256];
  long n = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
  }
  std::fclose(f);
  return n;
}

// How busy the main thread is between two marks: its CPU time over the time passed.
struct BusyMarks {
  std::vector<double> cpu, wall;
  void take() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    cpu.push_back(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
  }
  double busy() const { return cpu.size() >= 2 && wall[1] > wall[0] ? (cpu[1] - cpu[0]) / (wall[1] - wall[0]) : 0; }
};

// The CPU time of this (the UI) process so far, every thread of it, in microseconds.
double process_cpu_us() {
  rusage u{};
  if (::getrusage(RUSAGE_SELF, &u) != 0) return 0;
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// The wake-ups and the process's CPU time of the sequential backend figure: the two marks around
// it, per call.
struct Marks {
  std::vector<long> at;
  std::vector<double> cpu;
  void take() {
    at.push_back(main_thread_waits());
    cpu.push_back(process_cpu_us());
  }
  double per_call() const { return at.size() >= 2 ? static_cast<double>(at[1] - at[0]) / kCalls : 0; }
  double cpu_per_call() const { return cpu.size() >= 2 ? (cpu[1] - cpu[0]) / kCalls : 0; }
};

std::string fill(std::string page) {
  velms_display::replace_all(page, "COMMON", kCommon);
  velms_display::replace_all(page, "CALLS", std::to_string(kCalls));
  velms_display::replace_all(page, "EVENTS", std::to_string(kEvents));
  // FLOORS_BENCH_PAR_ONLY=n: only the page command at 64 in flight, n times (for a profiler).
  velms_display::replace_all(page, "PAR_ONLY", std::getenv("FLOORS_BENCH_PAR_ONLY") ? std::getenv("FLOORS_BENCH_PAR_ONLY") : "0");
  // FLOORS_BENCH_BACKEND_PATH=bridge|turn: the backend call takes part of its way (see the top).
  const char* path = std::getenv("FLOORS_BENCH_BACKEND_PATH");
  const std::string backend_path = path ? std::string(path) : std::string();
  velms_display::replace_all(page, "BACKEND_PATH",
                             backend_path == "bridge" || backend_path == "turn" ? "'bench_" + backend_path + "'" : "null");
  // FLOORS_BENCH_NO_DISPATCH=1: the page command is answered before the dispatcher (the
  // pipeline's own part alone).
  velms_display::replace_all(page, "PAGE_COMMAND", std::getenv("FLOORS_BENCH_NO_DISPATCH") ? "bench_echo" : "get_bundle_dir");
  return page;
}

platform::Context bench_context() {
  platform::Context ctx = config::build_context(nullptr);
  platform::WindowSettings w;
  w.label = "main";
  w.url = "index.html";
  w.width = 320;
  w.height = 240;
  ctx.config.windows = {w};
  return ctx;
}

void watchdog(platform::AppPtr app) {
  std::thread([app] {
    std::this_thread::sleep_for(std::chrono::seconds(180));
    app->request_exit(3);
  }).detach();
}

// The floor's backend, started on pipes of the bench's own so that the main loop can watch the
// reply pipe itself: a reply is read and answered in the main thread's one turn.
struct FloorBackend {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;  // bytes of a reply line not complete yet
  std::shared_ptr<platform::AppHandle> app;

  bool start() {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(VELMS_FAKE_BACKEND), const_cast<char*>("server"), nullptr};
    const int rc = ::posix_spawn(&pid, VELMS_FAKE_BACKEND, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
    if (rc != 0) return false;
    // The ready line, read before the pipe turns non-blocking.
    for (char c = 0; c != '\n';) {
      if (::read(out, &c, 1) != 1) return false;
    }
    return ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK) == 0;
  }
  void write_line(const std::string& line) {
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(in, line.data() + done, line.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // On the main thread, whenever the reply pipe is readable.
  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<FloorBackend*>(data);
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      self->pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t begin = 0;
    for (std::size_t end; (end = self->pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const json reply = json::parse(std::string_view(self->pending).substr(begin, end - begin));
      const std::string id = reply["id"].get<std::string>().substr(4);
      (void)self->app->evaluate_script("main", "window.__raw(" + id + ")");
    }
    self->pending.erase(0, begin);
    return G_SOURCE_CONTINUE;
  }
  void stop() {
    write_line(std::string(bridge::kShutdownLine) + "\n");
    ::close(in);
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    ::close(out);
  }
};

json run_floor() {
  json result;
  FloorBackend backend;
  if (!backend.start()) return result;
  const std::string page = fill(kRawPage);
  platform::AppBuilder b;
  // The bare channel posts without an answer; the second channel answers with the call's number,
  // straight through the message's own reply.
  b.adapter([] {
    return platform::make_gtk_adapter(platform::GtkAdapterOptions{
        false, {"velms_answer", [](const std::string&, const std::string& m) {
          return m[0] == '{' ? std::string("\"/usr/lib/velms/resources\"") : m.substr(1);
        }}});
  });
  b.register_uri_scheme("app", [page](const platform::AppPtr&, platform::SchemeRequest, platform::SchemeResponder res) {
    platform::SchemeResponse s;
    s.content_type = "text/html";
    s.body.assign(page.begin(), page.end());
    res.respond(std::move(s));
  });
  guint watch = 0;
  Marks marks;
  BusyMarks busy;
  b.set_page_message_handler([&](const platform::AppPtr& app, platform::PageMessage m) {
    const std::string& s = m.body;
    if (s == "amark") {
      busy.take();
    } else if (s == "mark") {
      marks.take();
    } else if (s.rfind("done:", 0) == 0) {
      result = json::parse(s.substr(5));
      result["b_wakeups"] = marks.per_call();
      result["b_cpu"] = marks.cpu_per_call();
      result["a_busy"] = busy.busy();
      app->request_exit(0);
    } else if (s == "ev1") {
      for (int i = 0; i < kEvents; ++i) (void)app->evaluate_script("main", "window.__rawEvent(" + std::to_string(i) + ")");
    } else if (s == "ev100") {
      for (int i = 0; i < kEvents; i += 100) {
        std::string list = "[";
        for (int k = i; k < i + 100; ++k) {
          if (k != i) list += ',';
          list += std::to_string(k);
        }
        (void)app->evaluate_script("main", "window.__rawEvents(" + list + "])");
      }
    } else if (s[0] == 'a') {
      (void)app->evaluate_script("main", "window.__raw(" + s.substr(1) + ")");
    } else if (s[0] == 'b') {
      if (!watch) {
        backend.app = app;
        watch = g_unix_fd_add(backend.out, G_IO_IN, &FloorBackend::on_readable, &backend);
      }
      backend.write_line(bridge::build_request_line("req_" + s.substr(1), "unlock-skill", {"u1", "v1", "s" + s.substr(1)}, {}) + "\n");
    }
  });
  auto app = b.build(bench_context());
  if (!app.ok()) return result;
  watchdog(app.value()->handle());
  app.value()->run([](const platform::AppPtr&, platform::RunEvent&) {});
  if (watch) g_source_remove(watch);
  backend.app.reset();
  backend.stop();
  return result;
}

json run_shell() {
  velms_display::PageRun run;
  run.page = fill(kServedPage);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(180);
  auto marks = std::make_shared<Marks>();
  auto busy = std::make_shared<BusyMarks>();
  run.handle = [marks, busy](platform::Invocation& c) {
    if (c.command == "amark") {
      busy->take();
      c.resolver.resolve(nullptr);
      return true;
    }
    if (c.command == "mark") {
      if (!marks->at.empty() || bridge::installed_sidecar_generation() != 0) {
        marks->take();
        c.resolver.resolve(nullptr);
        return true;
      }
      // Before the backend figures: the backend starts as the program starts it, with the
      // application's handle, from a thread of its own (its output is then read by the main loop;
      // FLOORS_BENCH_READER_THREAD=1: by a reader thread, without the handle).
      std::thread([app = c.app, resolver = c.resolver, marks] {
        const bool own_thread = std::getenv("FLOORS_BENCH_READER_THREAD") != nullptr;
        if (auto s = bridge::start_sidecar(own_thread ? nullptr : app); !s) {
          std::fprintf(stderr, "start failed: %s\n", s.error_text().c_str());
        }
        (void)app->run_on_main_thread([resolver, marks] {
          marks->take();
          resolver.resolve(nullptr);
        });
      }).detach();
      return true;
    }
    if (c.command == "bench_turn") {
      (void)c.app->run_on_main_thread([resolver = c.resolver] { resolver.resolve(nullptr); });
      return true;
    }
    if (c.command == "bench_bridge") {
      bridge::SidecarRequest request{"unlock-skill", {"u1", "v1", "s1"}, {}, std::nullopt, nullptr};
      bridge::SidecarCallback done = [resolver = c.resolver](bridge::SidecarReply r) {
        if (r.outcome) resolver.resolve(nullptr); else resolver.reject(r.outcome.error_text());
      };
      if (!bridge::try_send_sidecar_request_async(request, done)) bridge::send_sidecar_request_async(std::move(request), std::move(done));
      return true;
    }
    if (c.command == "bench_echo") {
      c.resolver.resolve(nullptr);
      return true;
    }
    if (c.command != "events") return false;
    const std::string kind = c.body["kind"].get<std::string>();
    const std::uint64_t handler = c.body["handler"].get<std::uint64_t>();
    c.resolver.resolve(nullptr);
    auto app = c.app;
    if (kind == "burst") {
      const auto t = std::chrono::steady_clock::now();
      for (int i = 0; i < kEvents; ++i) (void)app->emit("bench", i);
      if (std::getenv("FLOORS_BENCH_TRACE")) {
        std::fprintf(stderr, "burst emitted in %.2f ms\n",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
      }
    } else if (kind == "one") {
      // Each event from its own main-thread turn, after the delivery of the one before: one script each.
      auto step = std::make_shared<std::function<void(int)>>();
      *step = [app, step](int i) {
        if (i == kEvents) return;
        (void)app->emit("bench", i);
        (void)app->run_on_main_thread([step, i] { (*step)(i + 1); });
      };
      (*step)(0);
    } else {
      // The former form: one script of its own per event.
      for (int i = 0; i < kEvents; ++i) {
        (void)app->evaluate_script("main", "window.__VELMS__&&window.__VELMS__._event([" + std::to_string(handler) +
                                               "],\"bench\"," + std::to_string(i) + ")");
      }
    }
    return true;
  };
  auto out = velms_display::run_pages(std::move(run));
  bridge::stop_sidecar();
  if (!out.error.empty()) std::fprintf(stderr, "%s\n", out.error.c_str());
  json report = out.reports["main"];
  if (report.is_object()) {
    report["b_wakeups"] = marks->per_call();
    report["b_cpu"] = marks->cpu_per_call();
    report["a_busy"] = busy->busy();
  }
  return report;
}

double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  platform::log::set_sink([](std::string_view) {});
  const auto home = "/tmp/velms-floors-bench-" + std::to_string(::getpid());
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  // The fake backend where the probes look, for the shell's side.
  fs::create_directories(home + "/prog/velms-backend");
  fs::create_symlink(VELMS_FAKE_BACKEND, home + "/prog/velms-backend/velms-backend");
  bridge::Host host;
  host.program_path = [p = fs::path(home) / "prog" / "velms"]() -> std::optional<fs::path> { return p; };
  bridge::set_host(host);

  std::vector<json> floor, shell;
  std::vector<double> loads;
  // FLOORS_BENCH_ONLY=floor or shell: that side alone, for a profiler; nothing is compared.
  const char* only = std::getenv("FLOORS_BENCH_ONLY");
  if (only) {
    for (int r = 0; r < repeats; ++r) {
      const json j = std::string(only) == "floor" ? run_floor() : run_shell();
      std::printf("%s\n", j.dump().c_str());
    }
    fs::remove_all(home);
    return 0;
  }
  for (int r = 0; r < repeats; ++r) {
    floor.push_back(run_floor());
    shell.push_back(run_shell());
    double load[1] = {0};
    loads.push_back(::getloadavg(load, 1) == 1 ? load[0] : -1);
    if (floor.back().is_null() || shell.back().is_null()) {
      std::fprintf(stderr, "repeat %d did not finish\n", r + 1);
      return 1;
    }
  }
  fs::remove_all(home);

  auto pooled = [](const std::vector<json>& runs, const char* key) {
    std::vector<double> all;
    for (const auto& j : runs) for (double d : j.at(key).get<std::vector<double>>()) all.push_back(d * 1000);
    return all;
  };
  auto per_run = [](const std::vector<json>& runs, const char* key) {
    std::vector<double> v;
    for (const auto& j : runs) v.push_back(j.at(key).get<double>());
    return v;
  };
  std::printf("%d repeats, floor and shell alternating; %d calls, %d events each; load average %.2f .. %.2f\n", repeats,
              kCalls, kEvents, *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  std::printf("%-46s %12s %12s %12s %8s  %s\n", "figure", "shell", "floor", "shell p99", "ratio", "target");
  auto latency = [&](const char* name, const char* key, const char* target) {
    const auto s = pooled(shell, key), f = pooled(floor, key);
    std::printf("%-46s %9.1f us %9.1f us %9.1f us %7.2fx  %s (floor p99 %.1f us)\n", name, pct(s, 0.5), pct(f, 0.5),
                pct(s, 0.99), pct(s, 0.5) / pct(f, 0.5), target, pct(f, 0.99));
  };
  auto rate = [&](const char* name, const char* skey, const char* fkey, int n, const char* target) {
    const double s = n / (pct(per_run(shell, skey), 0.5) / 1000), f = n / (pct(per_run(floor, fkey), 0.5) / 1000);
    std::printf("%-46s %10.0f/s %10.0f/s %12s %7.2fx  %s\n", name, s, f, "", s / f, target);
  };
  std::printf("(per-call times: medians and 99th percentiles of windows of 100 calls)\n");
  latency("(a) page command (dispatcher), sequential", "a_seq", "<= 1.0x");
  rate("(a) page command (dispatcher), 64 in flight", "a_par", "a_par", kCalls, ">= 1.0x");
  rate("(a) floor in the shell's message forms, 64 in flight", "a_par", "a_par_json", kCalls, "(engine's share)");
  {
    const double s = pct(per_run(shell, "a_busy"), 0.5), f = pct(per_run(floor, "a_busy"), 0.5);
    std::printf("%-46s %11.0f%% %11.0f%% %12s %7.2fx  (main thread's CPU time over the time passed)\n",
                "(a) main thread busy, 64 in flight", s * 100, f * 100, "", s / f);
  }
  {
    const auto e = pooled(floor, "a_eval"), f = pooled(floor, "a_seq");
    std::printf("%-46s %9.1f us %9.1f us %9.1f us %7.2fx  (bare view: evaluated answer vs answer channel)\n",
                "(a) floor answering by an evaluated script", pct(e, 0.5), pct(f, 0.5), pct(e, 0.99), pct(e, 0.5) / pct(f, 0.5));
  }
  latency("(b) page -> backend -> page, sequential", "b_seq", "<= 1.2x");
  rate("(b) page -> backend -> page, 64 in flight", "b_par", "b_par", kCalls, "");
  {
    const double s = pct(per_run(shell, "b_wakeups"), 0.5), f = pct(per_run(floor, "b_wakeups"), 0.5);
    std::printf("%-46s %12.2f %12.2f %12s %7.2fx  (voluntary context switches of the main thread)\n",
                "(b) main-thread wake-ups per sequential call", s, f, "", s / f);
  }
  {
    const double s = pct(per_run(shell, "b_cpu"), 0.5), f = pct(per_run(floor, "b_cpu"), 0.5);
    std::printf("%-46s %9.1f us %9.1f us %12s %7.2fx  (every thread of the UI process)\n",
                "(b) UI-process CPU time per sequential call", s, f, "", s / f);
  }
  rate("(d) events one by one (1 per script floor)", "d_one", "d_one", kEvents, ">= 0.9x");
  rate("(d) burst of 10,000 (100 per script floor)", "d_burst", "d_burst", kEvents, ">= 500k/s");
  rate("(d) former form, one script each (vs 1/script)", "d_old", "d_one", kEvents, "(kept: the faster)");
  return 0;
}
