// The real web-view half of page calls and events, each against a raw baseline measured in the
// same run (run under a display: xvfb-run -a build/bench/webview_ipc_bench [calls] [events]):
//   round trip: page invoke() -> page bridge -> message channel -> pipeline -> command handler ->
//               answer script -> promise, sequential and with 64 calls in flight;
//   events:     shell emit -> listener registry -> delivery script -> page listener, events/s.
// Raw baselines: the same web view's message channel and script evaluation with none of our
// layers (the page posts a number, the shell evaluates a script that answers it).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/context.hpp"
#include "display_support.hpp"
#include "page_run.hpp"
#include "platform/core/app.hpp"
#include "platform/gtk/gtk_adapter.hpp"

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by both pages: `call(i)` returns a promise of one round trip; results go to `finish`.
constexpr const char* kBenchScript = R"(
async function measure(call, calls) {
  const r = {};
  let t = performance.now();
  for (let i = 0; i < calls; i++) await call(i);
  r.sequential_ms = performance.now() - t;
  t = performance.now();
  let next = 0;
  const lane = async () => { while (next < calls) { const i = next++; await call(i); } };
  await Promise.all(Array.from({length: 64}, lane));
  r.parallel_ms = performance.now() - t;
  return r;
}
)";

// Each call parks its promise's resolver in `waiting` under its index and posts that index; the
// shell's `__raw(i)` removes the entry and resolves it. The parallel phase can use the same
// indices again because the sequential phase has awaited every call by then.
constexpr const char* kRawPage = R"(<!doctype html><html><body><script>
BENCH
const post = (m) => window.webkit.messageHandlers.bridge.postMessage(m);
const waiting = new Map();
window.__raw = (i) => { const f = waiting.get(i); waiting.delete(i); f(); };
let events = 0;
window.__rawEvent = (i) => { if (++events === EVENTS) post('events-done'); };
const call = (i) => new Promise((res) => { waiting.set(i, res); post(String(i)); });
measure(call, CALLS).then((r) => post('done:' + JSON.stringify(r)));
</script></body></html>)";

// Measuring starts only once the `listen` promise has resolved, so the listener is in place before
// `calls_done` makes the shell emit its events.
constexpr const char* kServedPage = R"(<!doctype html><html><head><meta charset="utf-8">
<script nonce="__VELMS_SCRIPT_NONCE__">
BENCH
const V = window.__VELMS__;
let events = 0;
V.listen('bench', () => { if (++events === EVENTS) V.invoke('events_done', {}); })
  .then(() => measure((i) => V.invoke('bench_echo', {i}), CALLS))
  .then((r) => V.invoke('calls_done', r));
</script></head><body></body></html>)";

std::string fill(std::string page, int calls, int events) {
  // Replaces plain, case-sensitive text, so the tokens must not turn up in a page by chance. The
  // search resumes after the inserted text, which is therefore never scanned again for the same
  // token. With 2000 calls, `measure(call, CALLS)` becomes `measure(call, 2000)`.
  auto put = [&](const std::string& from, const std::string& to) {
    for (auto p = page.find(from); p != std::string::npos; p = page.find(from, p + to.size())) page.replace(p, from.size(), to);
  };
  put("BENCH", kBenchScript);
  put("CALLS", std::to_string(calls));
  put("EVENTS", std::to_string(events));
  return page;
}

platform::Context bench_context() {
  platform::Context ctx = config::build_context(nullptr);
  platform::WindowSettings w;
  w.label = "main";
  w.url = "index.html";
  w.width = 320;
  w.height = 240;
  // Replaces whatever windows the built configuration lists; the label must stay "main", the name
  // run_raw evaluates its scripts in.
  ctx.config.windows = {w};
  return ctx;
}

struct Result {
  json calls;
  // Elapsed seconds from just before the first event is sent until the page's report of the last
  // one arrives, not a rate.
  double events_s = 0;
  // Set only when the page has reported the last event, so a run ended by its time limit leaves it
  // false.
  bool ok = false;
};

// Ends the loop after a bounded time whatever happens.
void watchdog(platform::AppPtr app, std::chrono::seconds limit) {
  // The thread is detached and outlives this call, hence the captures by value. Nothing cancels it
  // when a run ends early.
  std::thread([app, limit] {
    std::this_thread::sleep_for(limit);
    app->request_exit(3);
  }).detach();
}

Result run_raw(int calls, int events) {
  Result r;
  const std::string page = fill(kRawPage, calls, events);
  Clock::time_point emitted;
  platform::AppBuilder b;
  b.adapter([] { return platform::make_gtk_adapter(); });
  // Answers every request of the scheme with the same page, whatever its path.
  b.register_uri_scheme("app", [page](const platform::AppPtr&, platform::SchemeRequest, platform::SchemeResponder res) {
    platform::SchemeResponse s;
    s.content_type = "text/html";
    s.body.assign(page.begin(), page.end());
    res.respond(std::move(s));
  });
  b.set_page_message_handler([&](const platform::AppPtr& app, platform::PageMessage m) {
    // The body's text tells the messages apart: "done:" carries the timings, "events-done" ends
    // the run, and anything else is a call's index, so "7" is answered with `window.__raw(7)`.
    if (m.body.rfind("done:", 0) == 0) {
      r.calls = json::parse(m.body.substr(5));
      // Taken before the loop, so the figure includes the cost of issuing the scripts as well as
      // their delivery.
      emitted = Clock::now();
      for (int i = 0; i < events; ++i) (void)app->evaluate_script("main", "window.__rawEvent(" + std::to_string(i) + ")");
    } else if (m.body == "events-done") {
      r.events_s = std::chrono::duration<double>(Clock::now() - emitted).count();
      r.ok = true;
      app->request_exit(0);
    } else {
      (void)app->evaluate_script("main", "window.__raw(" + m.body + ")");
    }
  });
  auto app = b.build(bench_context());
  if (!app.ok()) {
    std::fprintf(stderr, "%s\n", app.error_text().c_str());
    return r;
  }
  // Has to be started before `run`, which holds this thread until the loop ends.
  watchdog(app.value()->handle(), std::chrono::seconds(120));
  app.value()->run([](const platform::AppPtr&, platform::RunEvent&) {});
  return r;
}

Result run_served(int calls, int events) {
  Result r;
  Clock::time_point emitted;
  velms_display::PageRun run;
  run.page = fill(kServedPage, calls, events);
  run.windows = {"main"};
  run.limit = std::chrono::seconds(120);
  // Captures `r` and `emitted` by reference; both live in this function until run_pages has
  // returned.
  run.handle = [&](platform::Invocation& c) {
    if (c.command == "bench_echo") {
      c.resolver.resolve(c.body["i"]);
    } else if (c.command == "calls_done") {
      r.calls = c.body;
      c.resolver.resolve(nullptr);
      // The clock starts after the answer to `calls_done`, so resolving that call is not counted
      // as event time.
      emitted = Clock::now();
      for (int i = 0; i < events; ++i) (void)c.app->emit("bench", i);
    } else if (c.command == "events_done") {
      r.events_s = std::chrono::duration<double>(Clock::now() - emitted).count();
      r.ok = true;
      c.resolver.resolve(nullptr);
      c.app->request_exit(0);
    } else {
      return false;
    }
    return true;
  };
  const auto out = velms_display::run_pages(std::move(run));
  if (!out.error.empty()) std::fprintf(stderr, "%s\n", out.error.c_str());
  return r;
}

// Both times are totals for all `n` operations, in milliseconds. With n = 2000, ms = 500 and
// raw_ms = 100 it prints 4000 /s, 250 us each, raw 50 us, x5.00.
void line(const char* what, int n, double ms, double raw_ms) {
  std::printf("%-40s %10.0f /s  %9.1f us each   (raw %9.1f us, x%.2f)\n", what, n / (ms / 1000), ms * 1000 / n,
              raw_ms * 1000 / n, ms / raw_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  // Needs to be at least 1: the pages report the end when their counter, raised on each event,
  // equals this number.
  const int events = argc > 2 ? std::atoi(argv[2]) : 5000;
  const auto home = "/tmp/velms-webview-bench-" + std::to_string(::getpid());
  // Set before either run builds its app, overriding the caller's values; the process id in the
  // path keeps simultaneous benchmarks apart.
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  const Result raw = run_raw(calls, events);
  const Result served = run_served(calls, events);
  velms_display::remove_tree(home);
  // Must come before the reads below: after an unfinished run `calls` may still be null, and a
  // const json must not be indexed by a key it lacks.
  if (!raw.ok || !served.ok) {
    std::fprintf(stderr, "the benchmark did not finish (raw %d, served %d)\n", raw.ok, served.ok);
    return 1;
  }
  std::printf("web view, %d calls, %d events\n", calls, events);
  line("page->shell round trip, sequential", calls, served.calls["sequential_ms"].get<double>(),
       raw.calls["sequential_ms"].get<double>());
  line("page->shell round trip, 64 in flight", calls, served.calls["parallel_ms"].get<double>(),
       raw.calls["parallel_ms"].get<double>());
  // Converts seconds to the milliseconds that `line` takes.
  line("event delivery to the page", events, served.events_s * 1000, raw.events_s * 1000);
  return 0;
}
