// The backend's output read by the application's main loop: replies complete their requests on
// the main thread, and the guarantees of the reader thread hold there too.

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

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
