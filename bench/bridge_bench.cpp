// Round trips through the bridge to the fake backend, beside a JSON pipe echo measured in the same
// run, alternating, over several repeats. Run by hand: build/bench/bridge_bench [requests] [repeats]
//
// Targets (printed): the bridge's sequential round trip within 1.3 times the floor's, and at least
// 0.8 times the floor's rate with 64 in flight.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "platform/runtime/process.hpp"
#include "bridge/protocol.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/log.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The floor: a JSON pipe echo with the JSON work on both ends and no bridge. This end dumps the
// request and parses each reply; the fake server parses it and dumps its answer. Sequential:
// microseconds per round trip; with `window` in flight on one thread: round trips per second.
struct PipeFloor {
  std::unique_ptr<platform::proc::Child> child;
  std::unique_ptr<platform::proc::ByteWriter> in;
  std::unique_ptr<platform::proc::ByteReader> out;
  std::unique_ptr<platform::proc::LineReader> lines;
  PipeFloor() {
    auto c = platform::proc::posix_launcher()->spawn({VELMS_FAKE_BACKEND, {"server"}}, {});
    if (!c) {
      fmt::print(stderr, "cannot start the fake backend: {}\n", c.error_text());
      std::exit(1);
    }
    child = std::move(*c);
    in = child->take_stdin();
    out = child->take_stdout();
    lines = std::make_unique<platform::proc::LineReader>(*out);
    (void)lines->next();  // the ready line
  }
  ~PipeFloor() {
    in.reset();
    (void)child->wait();
  }
  void send(int i) {
    const nlohmann::json request = {{"args", {"--velm-id", "v1"}}, {"command", "echo"}, {"id", "req_" + std::to_string(i)},
                                    {"secrets", nlohmann::json::object()}};
    (void)in->write_all(request.dump() + "\n");
  }
  void receive() {
    auto next = lines->next();
    if (next.kind != platform::proc::LineReader::Kind::Line) std::exit(1);
    const auto reply = nlohmann::json::parse(next.text);
    if (!reply.contains("result")) std::exit(1);
  }
  std::vector<double> sequential(int n) {
    std::vector<double> d;
    for (int i = 0; i < n; ++i) {
      const auto t = Clock::now();
      send(i);
      receive();
      d.push_back(micros(Clock::now() - t));
    }
    return d;
  }
  double in_flight(int n, int window) {
    const auto t = Clock::now();
    int sent = 0;
    for (; sent < window; ++sent) send(sent);
    for (int done = 0; done < n; ++done) {
      receive();
      if (sent < n) send(sent++);
    }
    return n / std::chrono::duration<double>(Clock::now() - t).count();
  }
};

std::vector<double> bridge_sequential(int n) {
  std::vector<double> d;
  for (int i = 0; i < n; ++i) {
    const auto t = Clock::now();
    auto r = bridge::send_sidecar_request({"echo", {"--velm-id", "v1"}, {}, 60, nullptr});
    d.push_back(micros(Clock::now() - t));
    if (!r.outcome.ok()) {
      fmt::print(stderr, "request failed: {}\n", r.outcome.error_text());
      std::exit(1);
    }
  }
  return d;
}

// The asynchronous form page commands use: each call waits for its answer's callback.
std::vector<double> bridge_async_sequential(int n) {
  std::vector<double> d;
  std::mutex m;
  std::condition_variable cv;
  for (int i = 0; i < n; ++i) {
    bool done = false, ok = false;
    const auto t = Clock::now();
    bridge::send_sidecar_request_async({"echo", {"--velm-id", "v1"}, {}, 60, nullptr}, [&](bridge::SidecarReply r) {
      std::lock_guard l(m);
      ok = r.outcome.ok();
      done = true;
      cv.notify_one();
    });
    std::unique_lock l(m);
    cv.wait(l, [&] { return done; });
    d.push_back(micros(Clock::now() - t));
    if (!ok) {
      fmt::print(stderr, "request failed\n");
      std::exit(1);
    }
  }
  return d;
}

// The one-minute load average, printed beside each figure: the machine's own load moves them.
double load_now() {
  double l[1] = {0};
  return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

std::size_t peak_threads = 0;

double bridge_in_flight(int n, int window) {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> sent{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  std::function<void()> send_one = [&] {
    if (sent.fetch_add(1) >= n) return;
    bridge::send_sidecar_request_async({"echo", {"--velm-id", "v1"}, {}, 60, nullptr}, [&](bridge::SidecarReply r) {
      if (!r.outcome.ok()) ++failed;
      send_one();  // keep the window full
      if (done.fetch_add(1) + 1 == n) {
        std::lock_guard l(m);
        cv.notify_all();
      }
    });
  };
  const auto start = Clock::now();
  for (int i = 0; i < window; ++i) send_one();
  peak_threads = std::max(peak_threads, thread_count());
  std::unique_lock l(m);
  cv.wait(l, [&] { return done.load() == n; });
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) fmt::print(stderr, "{} requests failed\n", failed.load());
  return n / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  platform::log::set_sink([](std::string_view) {});

  // The fake placed where the probes look: <tmp>/velms-backend/velms-backend beside "<tmp>/velms".
  std::string templ = (fs::temp_directory_path() / "velms-bench-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return 1;
  const fs::path dir = templ;
  fs::create_directories(dir / "velms-backend");
  fs::create_symlink(VELMS_FAKE_BACKEND, dir / "velms-backend" / "velms-backend");
  bridge::Host host;
  host.program_path = [p = dir / "velms"]() -> std::optional<fs::path> { return p; };
  bridge::set_host(host);

  if (auto s = bridge::start_sidecar(nullptr); !s) {
    fmt::print(stderr, "start failed: {}\n", s.error_text());
    return 1;
  }
  (void)bridge_sequential(1000);  // warm-up
  const std::size_t idle_threads = thread_count();
  std::vector<double> floor_seq, bridge_seq, async_seq, floor_rate, bridge_rate, loads;
  for (int r = 0; r < repeats; ++r) {  // floor and bridge alternating
    {
      PipeFloor floor;
      (void)floor.sequential(1000);
      auto d = floor.sequential(n);
      floor_seq.insert(floor_seq.end(), d.begin(), d.end());
      floor_rate.push_back(floor.in_flight(n * 5, 64));
    }
    auto d = bridge_sequential(n);
    bridge_seq.insert(bridge_seq.end(), d.begin(), d.end());
    d = bridge_async_sequential(n);
    async_seq.insert(async_seq.end(), d.begin(), d.end());
    bridge_rate.push_back(bridge_in_flight(n * 5, 64));
    loads.push_back(load_now());
  }
  bridge::stop_sidecar();
  fs::remove_all(dir);

  fmt::print("{} repeats, floor (JSON pipe echo, parse and dump on both ends) and bridge alternating; load average {:.2f} .. {:.2f}\n",
             repeats, *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  fmt::print("(c) sequential:     bridge {:7.1f} us (p99 {:7.1f})  floor {:7.1f} us (p99 {:7.1f})  ratio {:.2f}x  target <= 1.3x\n",
             pct(bridge_seq, 0.5), pct(bridge_seq, 0.99), pct(floor_seq, 0.5), pct(floor_seq, 0.99),
             pct(bridge_seq, 0.5) / pct(floor_seq, 0.5));
  fmt::print("(c) sequential, asynchronous form: bridge {:7.1f} us (p99 {:7.1f})  ratio {:.2f}x  target <= 1.3x\n",
             pct(async_seq, 0.5), pct(async_seq, 0.99), pct(async_seq, 0.5) / pct(floor_seq, 0.5));
  fmt::print("(c) 64 in flight:   bridge {:7.0f}/s  floor {:7.0f}/s  ratio {:.2f}x  target >= 0.8x\n", pct(bridge_rate, 0.5),
             pct(floor_rate, 0.5), pct(bridge_rate, 0.5) / pct(floor_rate, 0.5));
  fmt::print("threads: {} idle, {} with 64 requests in flight\n", idle_threads, peak_threads);
  return 0;
}
