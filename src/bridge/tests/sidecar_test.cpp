/*
 * Runs the sidecar bridge against a fake backend process and checks what callers, the log and the
 * backend itself get to see. Most tests start the backend, send command lines to it, then compare
 * the replies, the bridge's log lines and the request lines the backend recorded. Blocking
 * requests give one reply at a time, while InFlight keeps several open at once. An answered "echo"
 * often serves as a barrier: whatever the backend wrote before that reply has been read by then.
 * Timings, environment variables and the host must be set before the start they are meant to
 * affect.
 */
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/backend_life.hpp"
#include "bridge/protocol.hpp"
#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using testing::FakeBackendTest;
using testing::RecordingApp;

using testing::hex;

// A request sent without waiting; the reply is collected for later.
struct InFlight {
  // Shared with the callback, so a reply that arrives after this object has gone out of scope
  // still finds a live promise. It must stay declared before the future, because members are
  // initialised in declaration order and the future is taken from it.
  std::shared_ptr<std::promise<SidecarReply>> promise = std::make_shared<std::promise<SidecarReply>>();
  std::future<SidecarReply> future = promise->get_future();
  explicit InFlight(SidecarRequest r) {
    // set_value throws on a second call, so this relies on the callback running at most once per
    // request.
    send_sidecar_request_async(std::move(r), [p = promise](SidecarReply reply) { p->set_value(std::move(reply)); });
  }
  bool done_within(std::chrono::milliseconds d) { return future.wait_for(d) == std::future_status::ready; }
  // Blocks until the reply is there and consumes it; a second call on the same object is not
  // allowed.
  SidecarReply get() { return future.get(); }
};

// The time limit is a number of request "seconds", whose real length is the request_second timing.
// With request_second at 5 ms, the default of 100 lasts 500 ms. Passing nullopt selects the
// bridge's default limit.
SidecarRequest req(std::string command, std::vector<std::string> args = {}, std::optional<std::uint64_t> t = 100,
                   std::shared_ptr<platform::AppHandle> app = nullptr) {
  return SidecarRequest{std::move(command), std::move(args), {}, t, std::move(app)};
}

// Success becomes a marker text, so comparing an unexpected success with an error message fails
// readably and error_text() is not called on a good outcome.
std::string error_of(const SidecarReply& r) { return r.outcome.ok() ? "<success>" : r.outcome.error_text(); }

// The number of a request id "req_N" the backend received.
std::uint64_t id_number(const std::string& line) {
  // Skips the four characters of "req_", so "req_17" gives 17. A line that is not JSON or has no
  // string id throws and fails the test.
  const auto j = json::parse(line);
  return std::stoull(j.at("id").get<std::string>().substr(4));
}

TEST(ElapsedFormat, UsesTheLargestUnitAndNoTrailingZeros) {
  using namespace std::chrono;
  struct Case { nanoseconds d; const char* text; };
  // The unit is the largest one that gives at least 1, and the fraction keeps only the digits it
  // needs: 2'051'300'000 ns is 2.0513 s, while 850 ms stays below a second and is shown in ms.
  // Zero falls to the smallest unit. The bytes C2 B5 are the micro sign in UTF-8.
  const Case cases[] = {
      {nanoseconds(2'051'300'000), "2.0513s"}, {milliseconds(850), "850ms"}, {nanoseconds(1'500), "1.5\xC2\xB5s"},
      {nanoseconds(120), "120ns"}, {seconds(3), "3s"}, {nanoseconds(1'000'000'001), "1.000000001s"},
      {nanoseconds(0), "0ns"}, {nanoseconds(12'345'678), "12.345678ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(c.d), c.text);
}

TEST(SidecarTimingsTest, TheProductValues) {
  const auto t = default_sidecar_timings();
  EXPECT_EQ(t.ready_timeout, std::chrono::seconds(30));
  EXPECT_EQ(t.ready_poll, std::chrono::milliseconds(50));
  EXPECT_EQ(t.stop_grace, std::chrono::milliseconds(500));
  EXPECT_EQ(t.request_second, std::chrono::seconds(1));
  EXPECT_EQ(t.oneshot_second, std::chrono::seconds(1));
  EXPECT_LE(t.stop_wait_limit, std::chrono::seconds(10));
  // 64 shifted left by 20 is 67,108,864 bytes, that is 64 MiB.
  EXPECT_EQ(t.max_line_bytes, std::size_t{64} << 20);
  EXPECT_EQ(kDefaultRequestTimeoutSecs, 60u);
  // Reads the timings in force, not the defaults, so it holds only while no earlier test in the
  // same process has left a changed ready_timeout behind.
  EXPECT_EQ(sidecar_timings().ready_timeout, std::chrono::seconds(30)) << "the bridge starts with the product values";
}

TEST_F(FakeBackendTest, StartsWaitsForReadyAndLogsTheStart) {
  ASSERT_TRUE(start_sidecar(app).ok());
  EXPECT_TRUE(sidecar_ready());
  const auto lines = log.stable_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[SIDECAR] Starting persistent backend process...");
  EXPECT_EQ(lines[1], "[SIDECAR] Backend is ready");
  // The duration varies, so only its form is checked. A fraction must end in a non-zero digit:
  // "1.5s" matches, "1.50s" and "1.s" do not.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[SIDECAR\] Started in [0-9]+(\.[0-9]*[1-9])?(s|ms|µs|ns))")))
      << lines[2];
  // A second start finds the instance installed: no line, no process.
  log.clear();
  // Taken while the first backend runs, so an extra process from the second start would show up as
  // a difference.
  const auto children = testing::child_processes();
  ASSERT_TRUE(start_sidecar(app).ok());
  EXPECT_TRUE(log.stable_lines().empty());
  EXPECT_EQ(testing::child_processes(), children);
}

TEST_F(FakeBackendTest, ReadyWaitRunsOutAndStopsTheBackend) {
  never_ready();
  // With the shutdown line ignored, the stop has to kill the backend, which is why signal 9 is
  // expected below instead of an exit code.
  set_env("FAKE_BACKEND_ON_SHUTDOWN", "ignore");
  const auto began = std::chrono::steady_clock::now();
  (void)BackendLife{}.start_on_launch(app);
  // Only a lower bound: it proves that the start really waited for the ready line, without
  // depending on how loaded the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
  EXPECT_TRUE(log.contains("[SIDECAR] Shutting down..."));
  EXPECT_TRUE(log.contains("[SIDECAR] Stopped with exit status: signal: 9"));
  EXPECT_TRUE(log.contains("[SIDECAR] Failed to start on launch: [SIDECAR] Timed out waiting for ready signal"
                           " \xE2\x80\x94 will use subprocess fallback"));
  // Generation 0 means that no instance is installed, so a failed start leaves nothing behind that
  // would accept requests.
  EXPECT_EQ(installed_sidecar_generation(), 0u);
  EXPECT_EQ(error_of(request("echo")), "Sidecar not ready");
}

TEST_F(FakeBackendTest, ABackendThatDiesBeforeItsReadyLineFailsTheStartAtOnce) {
  SidecarTimings t = sidecar_timings();
  // Puts back the long wait, so a start that returns within 10 s can only have noticed the death
  // of the backend, not run out of time.
  t.ready_timeout = std::chrono::seconds(30);
  t.ready_poll = std::chrono::milliseconds(50);
  set_sidecar_timings(t);
  set_env("FAKE_BACKEND_READY", "die");
  const auto began = std::chrono::steady_clock::now();
  const auto started = start_sidecar(app);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));  // far below the 30 s wait
  ASSERT_FALSE(started.ok());
  // The exit of the process and the end of its output are two signs of the same death, and either
  // may be noticed first, so both texts are accepted.
  EXPECT_TRUE(started.error_text() == "[SIDECAR] Backend exited before its ready signal (exit code: 3)" ||
              started.error_text() == "[SIDECAR] Backend exited before its ready signal (its output ended)")
      << started.error_text();
  EXPECT_TRUE(log.contains("[SIDECAR] Shutting down..."));
  EXPECT_EQ(installed_sidecar_generation(), 0u);
}

TEST_F(FakeBackendTest, ReadyTwiceIsLoggedTwiceAndStaysReady) {
  set_env("FAKE_BACKEND_READY", "twice");
  ASSERT_TRUE(start_sidecar(app).ok());
  // The start may return after the first ready line, so the second is polled for, at most 5000
  // times 2 ms, about 10 s.
  for (int i = 0; i < 5000 && log.count("[SIDECAR] Backend is ready") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(log.count("[SIDECAR] Backend is ready"), 2u);
  EXPECT_TRUE(sidecar_ready());
  EXPECT_TRUE(request("echo").outcome.ok());
}

TEST_F(FakeBackendTest, NotReadyRefusesWithoutTakingANumber) {
  // Refused before any start; the refusal after the stop below covers the other case. Only the two
  // requests sent while the backend runs should appear in its log.
  EXPECT_EQ(error_of(request("echo")), "Sidecar not ready");
  ASSERT_TRUE(start_sidecar(app).ok());
  ASSERT_TRUE(request("echo").outcome.ok());
  stop_sidecar();
  EXPECT_EQ(error_of(request("echo")), "Sidecar not ready");  // uses no number
  ASSERT_TRUE(start_sidecar(app).ok());
  ASSERT_TRUE(request("echo").outcome.ok());
  std::vector<std::uint64_t> ids;
  // The backend's log spans both runs and may hold other lines, so only the echo requests are
  // picked out. Had the refused request between them taken a number, the ids would differ by 2
  // instead of 1.
  for (const auto& l : backend_log()) {
    if (l.find("\"command\":\"echo\"") != std::string::npos) ids.push_back(id_number(l));
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], ids[0] + 1) << "numbering goes on across a restart, refused requests take none";
}

TEST_F(FakeBackendTest, WritesTheRequestLineByteForByte) {
  ASSERT_TRUE(start_sidecar(app).ok());
  // The arguments hold a newline, a tab, quotes and a two-byte UTF-8 character, and the secrets
  // are given out of alphabetical order, so escaping and key order both show in the line.
  auto r = send_sidecar_request(SidecarRequest{"unlock", {"a\nb\t\"c\"", "caf\xc3\xa9"}, {{"password", "p"}, {"api_key", "k"}}, 100, nullptr});
  ASSERT_TRUE(r.outcome.ok());
  // The fake's echo names the secrets without their values; its log has what was sent.
  EXPECT_EQ(r.outcome.value().at("secrets"), (json{{"api_key", "[redacted]"}, {"password", "[redacted]"}}));
  const auto lines = backend_log();
  ASSERT_FALSE(lines.empty());
  // Request numbers carry on from earlier starts in the same process, so the number is read from
  // the line instead of being assumed.
  const auto n = id_number(lines.back());
  // Keys come out sorted, control characters escaped and non-ASCII text as plain UTF-8. In this
  // raw string \n is a backslash and an n, as it stands in JSON, and doubled braces are fmt's way
  // of writing one. The accented character is passed as an argument because a raw string has no
  // hex escapes.
  EXPECT_EQ(lines.back(), fmt::format(R"({{"args":["a\nb\t\"c\"","caf{}"],"command":"unlock","id":"req_{}","secrets":{{"api_key":"k","password":"p"}}}})",
                                      "\xc3\xa9", n));
  EXPECT_EQ(r.generation, installed_sidecar_generation());
}

TEST_F(FakeBackendTest, RepliesReachTheirRequestsByIdInAnyOrder) {
  ASSERT_TRUE(start_sidecar(app).ok());
  // The fake keeps the reply to "hold" back until a "release" arrives, which lets two requests
  // wait at the same time.
  InFlight a(req("hold")), b(req("hold"));
  EXPECT_FALSE(a.done_within(std::chrono::milliseconds(20)));
  InFlight c(req("release"));  // the backend answers b, then a, then c
  auto ra = a.get(), rb = b.get(), rc = c.get();
  ASSERT_TRUE(ra.outcome.ok() && rb.outcome.ok() && rc.outcome.ok());
  // Each reply carries the id of the request it answers. If a was req_5, then b must have received
  // req_6 and c req_7; a mix-up of the replies would break this sequence.
  const auto ia = ra.outcome.value().at("released").get<std::string>();
  const auto ib = rb.outcome.value().at("released").get<std::string>();
  EXPECT_EQ(std::stoull(ib.substr(4)), std::stoull(ia.substr(4)) + 1) << "consecutive numbers";
  EXPECT_EQ(rc.outcome.value().at("released").get<std::string>(), request_id(std::stoull(ib.substr(4)) + 1));
}

TEST_F(FakeBackendTest, ReplyFormsAndTheirOutcomes) {
  ASSERT_TRUE(start_sidecar(app).ok());
  EXPECT_EQ(error_of(request("error", {"Velm not found"})), "[APP] Velm not found");
  // An error that is not a string has no text to pass on, so a fixed message replaces it; the
  // prefix stays the same.
  EXPECT_EQ(error_of(request("error-json", {R"({"code":4})"})), "[APP] Unknown sidecar error");
  EXPECT_EQ(error_of(request("reply-json", {"{}"})), "Missing result/error");
  // A result that is present but null is a success, unlike the reply above, which has neither
  // result nor error.
  auto null_result = request("result-json", {"null"});
  ASSERT_TRUE(null_result.outcome.ok());
  EXPECT_TRUE(null_result.outcome.value().is_null());
  // The three lines are those of the start itself.
  EXPECT_TRUE(log.stable_lines().size() == 3u) << "replies log nothing";
}

TEST_F(FakeBackendTest, StreamLinesBecomeEventsWhileTheRequestStaysPending) {
  ASSERT_TRUE(start_sidecar(app).ok());
  auto own = std::make_shared<RecordingApp>();
  // Five stream requests should give three events. In the first two names underscores become
  // hyphens, and "tool_call" also gains "-event"; "tts-text-token" passes unchanged. The one
  // without data and the one with a space in its name yield nothing.
  InFlight tool(req("stream", {"tool_call", R"({"tool":"search"})"}, 100, own));
  InFlight chain(req("stream", {"chain_state_event", "[1,2]"}, 100, own));
  InFlight token(req("stream", {"tts-text-token", R"("Hel")"}, 100, own));
  InFlight nodata(req("stream", {"tool_call"}, 100, own));
  InFlight badname(req("stream", {"bad name", "1"}, 100, own));
  ASSERT_TRUE(request("echo").outcome.ok());  // every stream line above has been read by now
  const auto events = own->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "tool-call-event");
  EXPECT_EQ(events[0].payload, (json{{"tool", "search"}}));
  EXPECT_EQ(events[1].event, "chain-state-event");
  EXPECT_EQ(events[1].payload, json::parse("[1,2]"));
  EXPECT_EQ(events[2].event, "tts-text-token");
  EXPECT_EQ(events[2].payload, "Hel");
  EXPECT_TRUE(app->events().empty()) << "the request's own handle emits";
  EXPECT_FALSE(tool.done_within(std::chrono::milliseconds(0))) << "a stream line completes nothing";
  EXPECT_EQ(log.stable_lines().size(), 3u) << "nothing logged for dropped or refused events";

  // A stream line for an id that is not pending goes through the reader's own handle.
  InFlight raw(req("raw-hex", {hex("{\"id\":\"req_0\",\"stream\":\"tts-stream-end\",\"data\":{}}\n{\"id\":\"x\",\"stream\":\"s\"}\n")}));
  ASSERT_TRUE(request("echo").outcome.ok());
  ASSERT_TRUE(app->wait_for_events(1));
  EXPECT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].event, "tts-stream-end");

  // The stream request is still pending, so stopping the backend is what finally completes it,
  // with an error.
  stop_sidecar();
  EXPECT_EQ(error_of(tool.get()), "Sidecar process terminated");
}

TEST_F(FakeBackendTest, DropsRepliesForUnknownIdsAndLogsUnreadableLines) {
  ASSERT_TRUE(start_sidecar(app).ok());
  log.clear();
  // The reply for the unknown id and the two blank lines pass silently. "not json" gives a parse
  // error, and the array, the object with "ready" false and the one with a numeric id each count
  // as lacking an id: four log lines in all.
  InFlight raw(req("raw-hex", {hex("{\"id\":\"req_999999999\",\"result\":1}\n   \n\r\nnot json\n[1]\n{\"ready\":false}\n{\"id\":7}\n")}));
  auto after = request("echo");
  ASSERT_TRUE(after.outcome.ok());
  const auto lines = log.stable_lines();
  ASSERT_EQ(lines.size(), 4u) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(lines[0].starts_with("[SIDECAR] Parse error: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" - not json")) << lines[0];
  EXPECT_EQ(lines[1], "[SIDECAR] Response missing id");
  EXPECT_EQ(lines[2], "[SIDECAR] Response missing id");
  EXPECT_EQ(lines[3], "[SIDECAR] Response missing id");
  // The raw lines carried no reply for this request's own id, so it must still be waiting.
  EXPECT_FALSE(raw.done_within(std::chrono::milliseconds(0)));
}

TEST_F(FakeBackendTest, AnUnreadableLineIsLoggedOnlyUpToItsFirst200Characters) {
  ASSERT_TRUE(start_sidecar(app).ok());
  log.clear();
  // "not json " is 9 characters and the filler 191, exactly 200 together, so the text appended
  // below starts at the first character that must not be logged.
  const std::string head = "not json " + std::string(191, 'x');
  InFlight raw(req("raw-hex", {hex(head + "WALLET-SEED-WORDS\n")}));
  ASSERT_TRUE(request("echo").outcome.ok());
  const auto lines = log.stable_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[SIDECAR] Parse error: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" - " + head)) << lines[0];
  EXPECT_EQ(lines[0].find("WALLET"), std::string::npos) << lines[0];
}

TEST_F(FakeBackendTest, BackendDyingFailsEveryWaitingRequest) {
  ASSERT_TRUE(start_sidecar(app).ok());
  const auto generation = installed_sidecar_generation();
  InFlight a(req("hold")), b(req("never")), c(req("hold"));
  ASSERT_TRUE(request("echo").outcome.ok());  // the three are pending at the backend
  InFlight die(req("die", {"5"}));
  // The request that causes the death gets no reply either, so it fails like those already
  // waiting. Each failure names the generation it was sent to.
  for (auto* f : {&a, &b, &c, &die}) {
    auto r = f->get();
    EXPECT_EQ(error_of(r), "Sidecar process terminated");
    EXPECT_EQ(r.generation, generation);
  }
  auto next = request("echo");
  EXPECT_EQ(error_of(next), "Sidecar not ready");
  EXPECT_EQ(next.generation, generation) << "the ended instance is still installed";
  // The dead instance stays installed until it is stopped. The generation from the failed reply is
  // enough to do that, and the exit code of the "die" request is logged only then.
  EXPECT_TRUE(stop_sidecar_generation(generation));
  EXPECT_TRUE(log.contains("[SIDECAR] Stopped with exit status: exit code: 5"));
}

TEST_F(FakeBackendTest, ARequestTimesOutAndItsLateReplyIsDropped) {
  auto t = sidecar_timings();
  t.request_second = std::chrono::milliseconds(5);  // a "second" of a time limit lasts 5 ms here
  set_sidecar_timings(t);
  ASSERT_TRUE(start_sidecar(app).ok());
  log.clear();
  // The message gives the limit as requested, 10s, although only 50 ms have really passed.
  auto late = request("hold", {}, 10);  // 10 "seconds" = 50 ms; the fake keeps its reply back
  EXPECT_EQ(error_of(late), "Sidecar command 'hold' timed out after 10s");
  // Without a limit the default of 60 applies, which lasts 300 ms with this timing.
  auto dflt = send_sidecar_request(SidecarRequest{"never", {}, {}, std::nullopt, nullptr});
  EXPECT_EQ(error_of(dflt), "Sidecar command 'never' timed out after 60s");
  // The release writes the held reply before its own: once the release is answered, the late
  // reply has been read.
  EXPECT_TRUE(request("release", {}, 1000).outcome.ok());
  EXPECT_TRUE(request("echo", {}, 1000).outcome.ok());
  EXPECT_TRUE(log.stable_lines().empty()) << "time-outs and late replies log nothing";
  EXPECT_TRUE(sidecar_ready()) << "a time-out does not stop the backend";
}

// An installed timer runs the limits: a request fails when its clock, not the real one, passes the
// request's seconds; an answered request leaves nothing armed there.
TEST_F(FakeBackendTest, ARequestsTimeLimitRunsOnTheInstalledTimer) {
  const auto timer = std::make_shared<testing::ManualRequestTimer>();
  const testing::RequestTimerInstalled installed(timer);
  ASSERT_TRUE(start_sidecar(app).ok());
  ASSERT_TRUE(request("echo", {}, 10).outcome.ok());
  // An entry left armed here would mean that an answered request can still time out later.
  EXPECT_EQ(timer->armed(), 0u);
  InFlight held(req("never", {}, 10));
  // Stops 1 ms short of the 10 s limit, so the next step of 1 ms lands exactly on it and shows
  // that the limit itself counts as expired.
  timer->advance(std::chrono::milliseconds(9999));
  // Waits 50 ms of real time, so a time-out delivered too early from another thread has a chance
  // to show.
  EXPECT_FALSE(held.done_within(std::chrono::milliseconds(50)));
  timer->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(held.done_within(std::chrono::seconds(10)));
  EXPECT_EQ(error_of(held.get()), "Sidecar command 'never' timed out after 10s");
  EXPECT_EQ(timer->armed(), 0u);
  EXPECT_TRUE(sidecar_ready()) << "a time-out does not stop the backend";
}

TEST_F(FakeBackendTest, AShortTimeLimitEndsOnTimeAfterLongerOnes) {
  auto t = sidecar_timings();
  t.request_second = std::chrono::milliseconds(5);
  set_sidecar_timings(t);
  ASSERT_TRUE(start_sidecar(app).ok());
  // An answered request with a long limit, and one still waiting with a longer one: neither may
  // hold back the time-out of a later request with a short limit.
  ASSERT_TRUE(request("echo", {}, 2000).outcome.ok());  // 10 s
  InFlight waiting(req("never", {}, 4000));                // 20 s
  const auto began = std::chrono::steady_clock::now();
  auto shortest = request("never", {}, 10);  // 50 ms
  EXPECT_EQ(error_of(shortest), "Sidecar command 'never' timed out after 10s");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));  // before the 10 s limit
  // Fails the waiting request at once; otherwise the get() below would block for the rest of its
  // 20 s limit.
  stop_sidecar();
  EXPECT_FALSE(waiting.get().outcome.ok());
}

TEST_F(FakeBackendTest, StopSendsTheShutdownLineLastAndLogsTheExit) {
  graceful_stops();
  ASSERT_TRUE(start_sidecar(app).ok());
  ASSERT_TRUE(request("echo").outcome.ok());
  sidecar_warm_up();
  // The warm-up call hands back nothing to wait on, so the test watches the backend's log for its
  // line, for about 10 s at most. This way its arrival is settled before the stop begins.
  auto warm_up_received = [&] {
    const auto lines = backend_log();
    return !lines.empty() && lines.back().find(R"("command":"warm-up")") != std::string::npos;
  };
  for (int i = 0; i < 1000 && !warm_up_received(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  log.clear();
  stop_sidecar();
  EXPECT_FALSE(sidecar_ready());
  const auto lines = log.stable_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[SIDECAR] Shutting down...");
  EXPECT_EQ(lines[1], "[SIDECAR] Stopped with exit status: exit code: 0");
  const auto received = backend_log();
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received.back(), kShutdownLine);
  // The entry just before the shutdown line must be the warm-up, so nothing else was sent between
  // the two. It has an ordinary request id and empty arguments and secrets.
  const auto warm = received[received.size() - 2];
  EXPECT_EQ(warm, fmt::format(R"({{"args":[],"command":"warm-up","id":"req_{}","secrets":{{}}}})", id_number(warm)));
  // Stopping again does nothing and logs nothing.
  log.clear();
  stop_sidecar();
  EXPECT_TRUE(log.stable_lines().empty());
}

TEST_F(FakeBackendTest, StopKillsTheBackendsWholeProcessGroup) {
  set_env("FAKE_BACKEND_ON_SHUTDOWN", "ignore");
  ASSERT_TRUE(start_sidecar(app).ok());
  // This process is a child of the backend, not of the test. Killing the backend alone would leave
  // it running.
  const int grandchild = request("spawn-child").outcome.value().at("pid").get<int>();
  ASSERT_TRUE(testing::process_alive(grandchild));
  stop_sidecar();
  EXPECT_TRUE(log.contains("[SIDECAR] Stopped with exit status: signal: 9"));
  // A killed process may take a moment to disappear, so this waits for it instead of checking
  // once.
  EXPECT_TRUE(testing::wait_until_gone(grandchild)) << "orphan left";
}

TEST_F(FakeBackendTest, StopOnlyStopsTheGenerationItIsGiven) {
  ASSERT_TRUE(start_sidecar(app).ok());
  const auto first = installed_sidecar_generation();
  stop_sidecar();
  ASSERT_TRUE(start_sidecar(app).ok());
  const auto second = installed_sidecar_generation();
  EXPECT_NE(first, second);
  log.clear();
  // The second instance is running now, so a stop meant for the first must return false and touch
  // nothing, not even the log.
  EXPECT_FALSE(stop_sidecar_generation(first));
  EXPECT_TRUE(sidecar_ready()) << "a stale restart leaves the fresh instance alone";
  EXPECT_TRUE(log.stable_lines().empty());
  EXPECT_TRUE(stop_sidecar_generation(second));
  EXPECT_FALSE(sidecar_ready());
}

TEST_F(FakeBackendTest, HfHomeAndWorkingFolderOfThePackagedBackend) {
  ASSERT_TRUE(start_sidecar(app).ok());
  auto bare = request("env").outcome.value();
  EXPECT_TRUE(bare.at("HF_HOME").is_null());
  // A process reports its working folder with symbolic links resolved, so the expected path is
  // resolved as well.
  EXPECT_EQ(fs::path(bare.at("cwd").get<std::string>()), fs::canonical(program_dir()));
  EXPECT_EQ(bare.at("argv").back(), "server");
  EXPECT_EQ(bare.at("argv").size(), 2u);
  stop_sidecar();
  // The folder is looked for when the backend starts, so it is created between two starts: without
  // it HF_HOME is unset, with it HF_HOME points there.
  dir.make_dir("models/huggingface");
  ASSERT_TRUE(start_sidecar(app).ok());
  EXPECT_EQ(request("env").outcome.value().at("HF_HOME"), (program_dir() / "models" / "huggingface").string());
}

TEST_F(FakeBackendTest, InvalidUtf8OnStandardOutputEndsTheProtocol) {
  ASSERT_TRUE(start_sidecar(app).ok());
  InFlight waiting(req("hold"));
  // The byte FF never occurs in valid UTF-8. Unlike a line that is merely not JSON, which is
  // logged and skipped, it ends the reading, and every waiting request fails.
  InFlight bad(req("raw-hex", {hex("{\"id\":\"q\",\"result\":\"\xff\"}\n")}));
  EXPECT_EQ(error_of(waiting.get()), "Sidecar process terminated");
  EXPECT_TRUE(log.contains("[SIDECAR] Read error: stream did not contain valid UTF-8"));
  EXPECT_FALSE(sidecar_ready());
  EXPECT_EQ(error_of(request("echo")), "Sidecar not ready");
}

TEST_F(FakeBackendTest, StandardErrorIsLoggedLineByLineEvenWhenNotUtf8) {
  set_env("FAKE_BACKEND_STDERR_HEX", hex("loading models\r\nbad \xff byte\n"));
  ASSERT_TRUE(start_sidecar(app).ok());
  ASSERT_TRUE(request("stderr-hex", {hex("still read\n")}).outcome.ok());
  // Standard error is a separate stream from the replies, so the answered request does not prove
  // that this line was read. Once it is logged, the earlier lines of the same stream are too.
  ASSERT_TRUE(log.wait_for("[SIDECAR stderr] still read"));
  EXPECT_TRUE(log.contains("[SIDECAR stderr] loading models"));
  // The invalid byte is replaced by U+FFFD, written here as EF BF BD, and the rest of the line is
  // kept.
  EXPECT_TRUE(log.contains("[SIDECAR stderr] bad \xEF\xBF\xBD byte"));
}

TEST_F(FakeBackendTest, PythonFormNeedsTheScript) {
  // No packaged backend: the program folder has none, the current folder is a plain temporary one.
  testing::TempDir other;
  Host host;
  // The lambdas hold their own copies of the paths, so the host does not depend on the temporaries
  // made here.
  host.program_path = [p = other.path() / "velms"]() -> std::optional<fs::path> { return p; };
  host.current_dir = [p = other.path()]() -> std::optional<fs::path> { return p; };
  host.entry_owner = testing::owners_with_temp_folder_private();
  set_host(host);
  auto r = start_sidecar(app);
  ASSERT_FALSE(r.ok());
  const std::string script = (other.path() / "gui_bridge.py").generic_string();
  // rfind with position 0 tests for a prefix: the script next to the current folder is named
  // first, and the list of places goes on after it.
  EXPECT_EQ(r.error_text().rfind("Python bridge not found at: " + script + ". Looked for: " + script + "; ", 0), 0u)
      << r.error_text();
  EXPECT_EQ(r.error_text(), missing_script_text(find_bridge_script(host)));
  EXPECT_EQ(installed_sidecar_generation(), 0u);

  // With the script and an interpreter named "python" on PATH (the fake, which skips the script).
  other.write_file("gui_bridge.py", 1);
  other.make_dir("bin");
  fs::create_symlink(VELMS_FAKE_BACKEND, other.path() / "bin" / "python");
  // Constructing a string from a null pointer is not allowed, so an unset PATH is replaced by
  // empty text.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((other.path() / "bin").string() + ":" + old_path).c_str(), 1);
  auto started = start_sidecar(app);
  // A failed start is carried along as an error result instead of being asserted here, because
  // ASSERT leaves the test at once and the changed PATH would remain for the tests that follow.
  auto argv = started.ok() ? request("env").outcome : platform::Result<json>(platform::make_error("no start"));
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(started.ok()) << started.error_text();
  ASSERT_TRUE(argv.ok());
  const auto& a = argv.value().at("argv");
  // Interpreter, script and "server": one argument more than the packaged backend gets.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], (other.path() / "gui_bridge.py").string());
  EXPECT_EQ(a[2], "server");
  EXPECT_TRUE(argv.value().at("HF_HOME").is_null());
}

TEST_F(FakeBackendTest, ManyConcurrentRequestsEachGetTheirOwnReply) {
  ASSERT_TRUE(start_sidecar(app).ok());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Unique for each thread and round, such as "3-17", so a reply delivered to the wrong
        // request does not match and is not counted.
        const std::string tag = fmt::format("{}-{}", t, i);
        auto r = request("echo", {tag});
        if (r.outcome.ok() && r.outcome.value().at("args").at(0) == tag) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 50 requests; one lost, failed or swapped reply makes the total smaller.
  EXPECT_EQ(good.load(), 400);
}

}  // namespace
}  // namespace bridge
