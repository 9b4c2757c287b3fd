// Rows that forward to the backend, and async handlers, start on the calling (main) thread and
// hold no thread while the backend works: the reply answers the call.

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"

namespace dispatch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// A forwarding row: "hold" with one value, which the fake answers only on "release".
CommandSpec held_row() {
  CommandSpec spec;
  spec.name = "held_call";
  spec.params = {{"n", Kind::text}};
  spec.backend = Backend::runner;
  spec.subcommand = "hold";
  spec.timeout_s = 100;
  spec.request = std::vector<RequestValue>{{RequestValue::Form::arg, "n", {}}};
  return spec;
}

using testing::CallProbe;

class AsyncDispatch : public bridge::testing::FakeBackendTest {
 protected:
  testing::ManualRunner runner;
};

TEST_F(AsyncDispatch, SixtyFourForwardedCallsInFlightHoldNoThread) {
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  (void)request("warm-up");  // the bridge's own threads (timer, reader, writer) are running now
  CommandTable table{held_row()};
  Dispatcher d(std::move(table), runner);
  const std::size_t before = thread_count();
  std::vector<CallProbe> probes(64);
  for (int i = 0; i < 64; ++i) {
    auto inv = probes[i].call("held_call", {{"n", std::to_string(i)}});
    inv.app = app;
    ASSERT_TRUE(d.invoke(std::move(inv)));
  }
  EXPECT_EQ(runner.pending(), 0u);  // no call went to a worker
  for (int i = 0; i < 1000 && backend_log().size() < 65; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(backend_log().size(), 65u);  // the warm-up and the 64 held calls reached the backend
  EXPECT_LE(thread_count(), before + 1) << "threads while 64 backend calls wait";
  for (const auto& p : probes) EXPECT_FALSE(p.answered());

  const auto released = request("release");
  ASSERT_TRUE(released.outcome.ok()) << released.outcome.error_text();
  std::set<std::string> ids;
  for (const auto& p : probes) {
    const auto a = p.wait();
    ASSERT_TRUE(a && a->ok) << p.text();
    ids.insert(a->value.at("released").get<std::string>());
  }
  EXPECT_EQ(ids.size(), 64u);  // each call got its own reply
}

TEST_F(AsyncDispatch, AStopInProgressNeverBlocksTheCallingThread) {
  set_env("FAKE_BACKEND_ON_SHUTDOWN", "ignore");  // the stop waits out its whole grace
  bridge::SidecarTimings timings = bridge::sidecar_timings();
  timings.stop_grace = 8s;
  bridge::set_sidecar_timings(timings);
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  CommandSpec spec = held_row();
  spec.name = "echo_call";
  spec.subcommand = "echo";
  Dispatcher d(CommandTable{spec}, runner);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    bridge::stop_sidecar();
    stopped = true;
  });
  // The stop logs this line holding the bridge's state, which it keeps for its 8 s grace.
  ASSERT_TRUE(log.wait_for("[SIDECAR] Shutting down...", 10s));
  CallProbe probe;
  auto inv = probe.call("echo_call", {{"n", "x"}});
  inv.app = app;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.invoke(std::move(inv)));
  // A call that waited for the state would return only with the stop, seconds later (the bound
  // leaves a busy machine seconds for a call that does not wait).
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  EXPECT_FALSE(stopped.load()) << "the stop was still under way";
  EXPECT_FALSE(probe.answered());
  stopper.join();
  timings.stop_grace = 50ms;  // the stop at the end need not wait the grace out again
  bridge::set_sidecar_timings(timings);
  // The runner restarts the backend on a worker and the call is answered by the new instance.
  const auto a = probe.wait(20s);
  ASSERT_TRUE(a && a->ok) << probe.text();
  EXPECT_EQ(a->value.at("args"), json::array({"x"}));
}

TEST_F(AsyncDispatch, AnAsyncHandlerStartsOnTheCallingThreadAndAnswersFromTheReply) {
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  CommandSpec spec = held_row();
  spec.name = "checked_call";
  spec.subcommand = "echo";
  spec.request.reset();
  CommandTable table{spec};
  std::thread::id started_on;
  install_async_handler(table, "checked_call", {"n"}, [&](CallContext& ctx, const std::string& n) -> CommandResult {
    started_on = std::this_thread::get_id();
    if (n.empty()) return platform::make_error("n is empty");  // answered at once, like any handler
    Reply reply = ctx.defer();
    run_backend_async(ctx, {n + "!"}, [reply](platform::Result<json> outcome) {
      if (!outcome) return reply(CommandResult(outcome.error()));
      reply(CommandResult(json{{"seen", outcome.value().at("args")}}));
    });
    return CommandResult(nlohmann::json());  // ignored: the reply answers
  });
  Dispatcher d(std::move(table), runner);
  struct Case { std::string n; bool ok; json value; std::string error; };
  const Case cases[] = {{"a", true, json{{"seen", json::array({"a!"})}}, ""}, {"", false, nullptr, "n is empty"}};
  for (const auto& c : cases) {
    CallProbe probe;
    auto inv = probe.call("checked_call", {{"n", c.n}});
    inv.app = app;
    ASSERT_TRUE(d.invoke(std::move(inv)));
    EXPECT_EQ(started_on, std::this_thread::get_id());
    EXPECT_EQ(runner.pending(), 0u);
    const auto a = probe.wait();
    ASSERT_TRUE(a) << c.n;
    EXPECT_EQ(a->ok, c.ok) << probe.text();
    if (c.ok) EXPECT_EQ(a->value, c.value);
    else EXPECT_EQ(a->error, c.error);
  }
}

}  // namespace
}  // namespace dispatch
