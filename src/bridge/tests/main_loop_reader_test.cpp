// The backend's output read by the application's main loop: replies complete their requests on
// the main thread, and the guarantees of the reader thread hold there too.

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/runner.hpp"
#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"
#include "platform/core/app.hpp"
#include "platform/core/fake_adapter.hpp"

namespace bridge {
namespace {

using testing::FakeBackendTest;
using testing::RecordingApp;

// Runs an application on this thread, its loop watching descriptors, and `scenario` on a worker
// once the loop runs; the scenario ends the application.
void with_running_app(const std::function<void(const platform::AppPtr&)>& scenario) {
  auto fake = std::make_shared<platform::FakeAdapter::State>();
  fake->watches_descriptors = true;
  fake->idle_limit = std::chrono::seconds(30);
  platform::AppBuilder builder;
  builder.adapter(platform::FakeAdapter::factory(fake));
  platform::Context ctx;
  platform::WindowSettings main;
  main.label = "main";
  ctx.config.windows = {main};
  auto app = builder.build(std::move(ctx));
  ASSERT_TRUE(app.ok()) << app.error_text();
  std::thread worker;
  app.value()->run([&](const platform::AppPtr& a, platform::RunEvent& ev) {
    if (ev.kind() != platform::RunEvent::Kind::Ready) return;
    worker = std::thread([&scenario, a] {
      scenario(a);
      a->request_exit(0);
    });
  });
  worker.join();
  EXPECT_FALSE(fake->timed_out);
  const auto log = fake->log_copy();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("watch:", 0) == 0; }))
      << "the loop was asked to watch the backend's output";
}

struct Outcome {
  std::promise<std::pair<std::string, bool>> promise;  // the error text (or "<success>") and whether on the main thread
  std::future<std::pair<std::string, bool>> future = promise.get_future();
};

std::shared_ptr<Outcome> send(SidecarRequest request, const platform::AppPtr& main_app) {
  auto out = std::make_shared<Outcome>();
  send_sidecar_request_async(std::move(request), [out, main_app](SidecarReply r) {
    out->promise.set_value({r.outcome.ok() ? "<success>" : r.outcome.error_text(), main_app->is_main_thread()});
  });
  return out;
}

TEST_F(FakeBackendTest, TheMainLoopReadsRepliesAndStreamLinesAndAThreadReadsOnAfterTheApplicationEnds) {
  SidecarTimings t = sidecar_timings();
  t.request_second = std::chrono::milliseconds(50);
  set_sidecar_timings(t);
  auto own = std::make_shared<RecordingApp>();
  std::shared_ptr<Outcome> held;
  platform::AppPtr kept;
  with_running_app([&](const platform::AppPtr& a) {
    kept = a;
    ASSERT_TRUE(start_sidecar(a).ok());  // its ready line read by the loop
    auto echo = send(SidecarRequest{"echo", {"x"}, {}, 100, nullptr}, a);
    EXPECT_EQ(echo->future.get(), std::make_pair(std::string("<success>"), true)) << "completed on the main thread";
    auto streamed = send(SidecarRequest{"stream", {"tool_call", R"({"tool":"search"})", "reply"}, {}, 100, own}, a);
    EXPECT_EQ(streamed->future.get().first, "<success>");
    ASSERT_TRUE(own->wait_for_events(1));
    EXPECT_EQ(own->events()[0].event, "tool-call-event");
    // A time limit still ends a request nobody answers, and its late reply is dropped.
    auto silent = send(SidecarRequest{"never", {}, {}, 2, nullptr}, a);
    EXPECT_EQ(silent->future.get().first, "Sidecar command 'never' timed out after 2s");
    held = send(SidecarRequest{"hold", {}, {}, 100, nullptr}, a);
  });
  // The application has ended with a request still waiting: a thread reads on.
  ASSERT_EQ(held->future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto release = send(SidecarRequest{"release", {}, {}, 100, nullptr}, kept);
  ASSERT_EQ(release->future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(release->future.get(), std::make_pair(std::string("<success>"), false));
  ASSERT_EQ(held->future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(held->future.get().first, "<success>");
  EXPECT_TRUE(sidecar_ready());
  auto last = send(SidecarRequest{"never", {}, {}, 100, nullptr}, kept);
  stop_sidecar();
  EXPECT_EQ(last->future.get().first, "Sidecar process terminated");
}

// Polls until `done` holds; false past the generous bound (inside the fake loop's own idle limit).
bool holds_within(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Calls held by the backend whose replies (and stream lines) it then writes in one write, and
// nothing after: every call settles on what has arrived, however many lines one turn of the loop
// takes, blank lines among them or not; each call's events come in order and before its reply. The
// request clock never moves, so a reply left unread would wait for ever (the bound of the wait
// fails the case), and no time limit is left to tell an answered call that it timed out.
TEST_F(FakeBackendTest, RepliesWrittenInOneBurstAllSettleWhenTheMainLoopReadsThem) {
  struct Case {
    int calls;
    int events;  // stream lines before each reply
    bool blank;  // blank lines between the lines
  };
  const Case cases[] = {
      {1, 0, false},   {63, 0, false}, {64, 0, false}, {65, 0, false}, {100, 0, false},
      {1000, 0, false}, {22, 0, true},  {65, 0, true},  {100, 0, true}, {30, 3, false},
      {30, 3, true},   {100, 3, false},
  };
  auto timer = std::make_shared<testing::ManualRequestTimer>();
  testing::RequestTimerInstalled installed(timer);
  with_running_app([&](const platform::AppPtr& a) {
    ASSERT_TRUE(start_sidecar(a).ok());
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.calls << " calls, " << c.events << " events each"
                                        << (c.blank ? ", blank lines between" : ""));
      auto own = std::make_shared<RecordingApp>();
      struct Settled {
        std::mutex m;
        int count = 0;
        std::vector<std::string> failures;
      };
      auto settled = std::make_shared<Settled>();
      for (int i = 0; i < c.calls; ++i) {
        SidecarRequest held{"hold", {std::to_string(c.events)}, {}, 60, own};
        send_sidecar_request_async(std::move(held), [settled, own, events = c.events](SidecarReply r) {
          std::lock_guard lock(settled->m);
          ++settled->count;
          if (!r.outcome.ok()) {
            settled->failures.push_back(r.outcome.error_text());
            return;
          }
          // This call's events: all of them have reached the page before its reply, in order.
          const std::string id = r.outcome.value().value("released", "");
          std::vector<int> seen;
          for (const auto& e : own->events()) {
            if (e.payload.value("id", "") == id) seen.push_back(e.payload.value("i", -1));
          }
          std::vector<int> expected(static_cast<std::size_t>(events));
          for (int k = 0; k < events; ++k) expected[static_cast<std::size_t>(k)] = k;
          if (seen != expected) settled->failures.push_back(id + ": its events before its reply were out of order or missing");
        });
      }
      auto release = send(SidecarRequest{"release-together", {c.blank ? "blank" : ""}, {}, 60, nullptr}, a);
      ASSERT_TRUE(holds_within([&] {
        std::lock_guard lock(settled->m);
        return settled->count == c.calls;
      })) << settled->count << " of " << c.calls << " settled";
      ASSERT_EQ(release->future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      EXPECT_EQ(release->future.get().first, "<success>");
      std::lock_guard lock(settled->m);
      EXPECT_TRUE(settled->failures.empty()) << settled->failures.front();
      EXPECT_EQ(own->events().size(), static_cast<std::size_t>(c.calls * c.events));
      EXPECT_EQ(timer->armed(), 0u) << "a time limit still runs for a call that was answered";
    }
    stop_sidecar();
  });
}

// Writes that are never sent twice, answered together with more replies than one turn of the loop
// takes: each gets its own answer at once, not, at its time limit, the word that it may have been
// carried out.
TEST_F(FakeBackendTest, NeverResentWritesAnsweredInOneBurstGetTheirAnswers) {
  auto timer = std::make_shared<testing::ManualRequestTimer>();
  testing::RequestTimerInstalled installed(timer);
  constexpr int kWrites = 65;
  with_running_app([&](const platform::AppPtr& a) {
    ASSERT_TRUE(start_sidecar(a).ok());
    std::mutex m;
    std::vector<std::string> outcomes;
    for (int i = 0; i < kWrites; ++i) {
      BackendCall write{"hold", {}, {}, 60, nullptr};
      write.resendable = false;
      write.name = "add_skill_xp";
      run_backend_command_async(std::move(write), [&](platform::Result<json> r) {
        std::lock_guard lock(m);
        outcomes.push_back(r.ok() ? std::string("<answered>") : r.error_text());
      });
    }
    auto release = send(SidecarRequest{"release-together", {}, {}, 60, nullptr}, a);
    ASSERT_TRUE(holds_within([&] {
      std::lock_guard lock(m);
      return outcomes.size() == static_cast<std::size_t>(kWrites);
    }));
    EXPECT_EQ(release->future.get().first, "<success>");
    timer->advance(std::chrono::seconds(61));  // past every limit: nothing is told twice
    std::lock_guard lock(m);
    EXPECT_EQ(outcomes, std::vector<std::string>(kWrites, "<answered>"));
    stop_sidecar();
  });
}

TEST_F(FakeBackendTest, ALineBeyondTheBoundEndsTheInstanceWhenTheMainLoopReadsIt) {
  SidecarTimings t = sidecar_timings();
  t.max_line_bytes = 256 * 1024;
  set_sidecar_timings(t);
  with_running_app([&](const platform::AppPtr& a) {
    ASSERT_TRUE(start_sidecar(a).ok());
    auto waiting = send(SidecarRequest{"never", {}, {}, 100, nullptr}, a);
    auto endless = send(SidecarRequest{"endless", {}, {}, 100, nullptr}, a);
    EXPECT_EQ(endless->future.get(), std::make_pair(std::string("Sidecar process terminated"), true));
    EXPECT_EQ(waiting->future.get().first, "Sidecar process terminated");
    EXPECT_FALSE(sidecar_ready());
  });
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("[SIDECAR] Dropped a line of more than 262144 bytes (", 0) == 0;
  }));
}

}  // namespace
}  // namespace bridge
