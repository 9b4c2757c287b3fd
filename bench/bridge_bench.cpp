// Round trips through the bridge to the fake backend, beside a raw pipe echo measured in the same
// run. Run by hand: build/bench/bridge_bench [requests]
//
// Targets: the bridge's sequential round trip within 1.5 times the raw pipe's, and at least
// 50,000 requests per second with 64 in flight.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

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

const std::string kLine = bridge::build_request_line("req_1", "echo", {"--velm-id", "v1"}, {});

// Writes the request line straight into a pipe and reads one line back. With "raw-echo" the fake
// echoes the line; with "server" it answers it as a request (the same JSON work the bridge sees,
// without the bridge's threads).
double raw_pipe_round_trip(int n, const char* mode) {
  auto child = platform::proc::posix_launcher()->spawn({VELMS_FAKE_BACKEND, {mode}}, {});
  if (!child) {
    fmt::print(stderr, "cannot start the fake backend: {}\n", child.error_text());
    std::exit(1);
  }
  auto in = (*child)->take_stdin();
  auto out = (*child)->take_stdout();
  platform::proc::LineReader lines(*out);
  if (std::string(mode) == "server") (void)lines.next();  // the ready line
  const std::string bytes = kLine + "\n";
  for (int i = 0; i < 1000; ++i) {  // warm-up
    (void)in->write_all(bytes);
    (void)lines.next();
  }
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    (void)in->write_all(bytes);
    if (lines.next().kind != platform::proc::LineReader::Kind::Line) std::exit(1);
  }
  const auto elapsed = Clock::now() - start;
  in.reset();
  (void)(*child)->wait();
  return micros(elapsed) / n;
}

double bridge_sequential(int n) {
  for (int i = 0; i < 1000; ++i) (void)bridge::send_sidecar_request({"echo", {"--velm-id", "v1"}, {}, 60, nullptr});
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto r = bridge::send_sidecar_request({"echo", {"--velm-id", "v1"}, {}, 60, nullptr});
    if (!r.outcome.ok()) {
      fmt::print(stderr, "request failed: {}\n", r.outcome.error_text());
      std::exit(1);
    }
  }
  return micros(Clock::now() - start) / n;
}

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
  std::unique_lock l(m);
  cv.wait(l, [&] { return done.load() == n; });
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) fmt::print(stderr, "{} requests failed\n", failed.load());
  return n / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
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

  const double raw = raw_pipe_round_trip(n, "raw-echo");
  const double raw_server = raw_pipe_round_trip(n, "server");
  if (auto s = bridge::start_sidecar(nullptr); !s) {
    fmt::print(stderr, "start failed: {}\n", s.error_text());
    return 1;
  }
  const double seq = bridge_sequential(n);
  const double rate = bridge_in_flight(n * 5, 64);
  bridge::stop_sidecar();
  fs::remove_all(dir);

  fmt::print("raw pipe echo, sequential:   {:8.2f} us per round trip\n", raw);
  fmt::print("raw pipe to the fake server:  {:8.2f} us per round trip (same replies, no bridge)\n", raw_server);
  fmt::print("bridge, sequential:          {:8.2f} us per round trip ({:.2f}x raw; target <= 1.5x)\n", seq, seq / raw);
  fmt::print("bridge, 64 in flight:        {:8.0f} requests/s (target >= 50000)\n", rate);
  const bool ok = seq <= 1.5 * raw && rate >= 50000;
  fmt::print("{}\n", ok ? "targets met" : "TARGETS MISSED");
  return ok ? 0 : 2;
}
