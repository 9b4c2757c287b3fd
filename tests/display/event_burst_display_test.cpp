// Events in a real web view: a burst of 10,000 emitted from another thread reaches the page's
// listener complete and in order; an event emitted alone reaches it within one frame.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "page_run.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
const now = () => performance.now();
let burst = [];
let lone = [];
async function run() {
  await V.listen('burst', (e) => burst.push(e.payload));
  // From the call that has the shell emit it to its arrival: the event's delay, and then some.
  let asked = 0;
  await V.listen('lone', () => lone.push(now() - asked));
  await V.invoke('start_burst', {});
  const until = now() + 20000;
  while (burst.length < 10000 && now() < until) await new Promise((r) => setTimeout(r, 10));
  let ordered = burst.every((v, i) => v === i);
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 40));  // an idle page between the single events
    asked = now();
    await V.invoke('emit_lone', {});
  }
  while (lone.length < 20 && now() < until) await new Promise((r) => setTimeout(r, 10));
  await V.invoke('report', {count: burst.length, ordered, lone});
}
run().catch((e) => V.invoke('report', {failed: String(e)}));
</script></head><body></body></html>)";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

TEST(EventDelivery, ABurstArrivesCompleteAndInOrderAndALoneEventWithinAFrame) {
  const auto home = std::filesystem::temp_directory_path() / ("velms-burst-" + std::to_string(::getpid()));
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  std::thread emitter;
  PageRun run;
  run.page = kPage;
  run.windows = {"main"};
  run.handle = [&](platform::Invocation& call) {
    if (call.command == "start_burst") {
      // From another thread, as the backend's reader emits stream events.
      emitter = std::thread([app = call.app, resolver = call.resolver] {
        for (int i = 0; i < 10000; ++i) ASSERT_TRUE(app->emit("burst", i).ok());
        resolver.resolve(nullptr);
      });
      return true;
    }
    if (call.command == "emit_lone") {
      EXPECT_TRUE(call.app->emit("lone", nullptr).ok());
      call.resolver.resolve(nullptr);
      return true;
    }
    return false;
  };
  PageRunOutcome out = run_pages(std::move(run));
  if (emitter.joinable()) emitter.join();
  std::filesystem::remove_all(home);
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << json(out.reports).dump();
  const json& r = out.reports["main"];
  ASSERT_FALSE(r.contains("failed")) << r.dump();
  EXPECT_EQ(r.at("count"), 10000);
  EXPECT_EQ(r.at("ordered"), true);
  std::vector<double> lone = r.at("lone").get<std::vector<double>>();
  ASSERT_EQ(lone.size(), 20u);
  // One frame at 60 Hz; the median, so one slow moment of a loaded machine does not decide.
  EXPECT_LT(median(lone), 1000.0 / 60) << r.at("lone").dump();
  std::printf("lone event delays (ms): %s\n", r.at("lone").dump().c_str());
}

}  // namespace
