// The native half of page calls and events, against raw baselines measured in the same run:
//   round trip: page message text -> gates -> program handler -> answer script, sequential and with
//               64 calls in flight (answered from a worker thread);
//   events:     shell emit -> registry -> delivery script, events per second.
// Baselines: parsing the same message and writing the same answer with no pipeline, and handing
// the same script to the sink directly. The web view's own share comes with the display bench.
//
//   build/bench/ipc_bench [iterations]

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "config/access.hpp"
#include "platform/serving/pipeline.hpp"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void report(const char* what, std::size_t n, double s, double baseline) {
  std::printf("%-44s %10.0f /s   %8.3f us each   (raw %8.3f us, x%.1f)\n", what, n / s, s * 1e6 / n,
              baseline * 1e6 / n, s / baseline);
}

const std::string kMessage = R"({"id":1,"cmd":"get_status","args":{"userId":"u1","velmId":"v1"}})";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  std::atomic<std::size_t> answered{0};
  ScriptSink sink = [&](const std::string&, std::string s) {
    if (!s.empty()) answered.fetch_add(1, std::memory_order_relaxed);
  };

  // Raw baseline: parse the message, write the answer script.
  auto t = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    const json m = json::parse(kMessage);
    sink("main", fmt::format("window.__VELMS__&&window.__VELMS__._answer({},true,{})", m["id"].get<int>(),
                             to_js(m["args"])));
  }
  const double raw_round = seconds_since(t);

  CommandPipeline pipeline(config::access_table(), sink);
  pipeline.set_command_handler([](Invocation&& inv) {
    inv.resolver.resolve(inv.body);
    return true;
  });
  answered = 0;
  t = Clock::now();
  for (std::size_t i = 0; i < n; ++i) pipeline.on_page_message("main", "app://localhost/", kMessage);
  const double seq = seconds_since(t);
  report("command round trip, sequential", n, seq, raw_round);

  // 64 in flight: the handler parks calls; a worker answers them in order.
  std::mutex m;
  std::condition_variable cv;
  std::deque<Invocation> parked;
  bool done = false;
  CommandPipeline deferred(config::access_table(), sink);
  deferred.set_command_handler([&](Invocation&& inv) {
    std::lock_guard lock(m);
    parked.push_back(std::move(inv));
    cv.notify_one();
    return true;
  });
  std::thread worker([&] {
    std::unique_lock lock(m);
    while (true) {
      cv.wait(lock, [&] { return done || !parked.empty(); });
      if (parked.empty() && done) return;
      Invocation inv = std::move(parked.front());
      parked.pop_front();
      lock.unlock();
      inv.resolver.resolve(inv.body);
      lock.lock();
    }
  });
  answered = 0;
  t = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    while (i - answered.load(std::memory_order_relaxed) >= 64) std::this_thread::yield();
    deferred.on_page_message("main", "app://localhost/", kMessage);
  }
  while (answered.load() < n) std::this_thread::yield();
  const double inflight = seconds_since(t);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  worker.join();
  report("command round trip, 64 in flight", n, inflight, raw_round);

  // Events.
  const json payload = {{"token", "hello"}, {"index", 42}};
  t = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    sink("main", fmt::format("window.__VELMS__&&window.__VELMS__._event([1],{},{})", to_js(json("tts-text-token")),
                             to_js(payload)));
  }
  const double raw_events = seconds_since(t);
  (void)pipeline.events().listen("main", "tts-text-token", 1);
  t = Clock::now();
  for (std::size_t i = 0; i < n; ++i) (void)pipeline.events().emit("tts-text-token", payload);
  report("event delivery to one page", n, seconds_since(t), raw_events);
  return 0;
}
