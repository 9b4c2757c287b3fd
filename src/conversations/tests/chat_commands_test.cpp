// The chat and image commands through the dispatcher against the fake backend: their request
// lines, time limits and resend marks, the guards in their order (a refused call sends nothing),
// the temporary image file's life, and the rate limiter with a clock the test moves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <ostream>
#include <thread>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "command_fixture.hpp"
#include "conversations/chat_commands.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::CallProbe;
using shell::testing::ManualClock;
using shell::testing::ManualRunner;
using namespace std::chrono_literals;

using shell::testing::row;

class ChatCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    calls_far_apart = true;
    image_dir = dir.make_dir("images");
  }

  void script(const char* variable, const char* file, const json& table) {
    const auto path = dir.path() / file;
    std::ofstream(path) << table.dump();
    set_env(variable, path.string());
  }

  // A table whose analyze_image puts its file at this path.
  dispatch::CommandTable table_with_image_path(fs::path path) {
    dispatch::CommandTable t = shell::command_rows();
    conversations::install_chat_commands(t, [path](std::string_view) { return path; });
    return t;
  }

  // Waits until the fake has received a line of this command; its args.
  std::optional<json> wait_for_request(const std::string& command) const {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& r : requests()) {
        if (r.value("command", "") == command) return r.at("args");
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  static std::string content(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  fs::path image_dir;
};

using shell::testing::LineCase;

TEST_F(ChatCommands, RequestLinesLimitsAndResendMarks) {
  script("FAKE_BACKEND_RESULTS", "results.json",
         {{"send-message", {{"success", true}, {"response", "Hi"}}},
          {"send-message-streaming", {{"success", true}, {"streaming", true}}},
          {"save-image", {{"success", true}, {"filename", "a.png"}}}});
  const std::string message = "Hello \"there\"\n-- with a document\n";
  const json pw = {{"password", "pw"}};
  // A turn may take 300 s and is never sent twice, both sends under one rate key; a cancel has
  // 10 s; every call may still end in a one-shot run.
  const shell::testing::Marks turn = {.limit = 300, .resendable = false, .rate_key = "send_message"};
  const shell::testing::Marks cancel = {.limit = 10};
  const std::vector<LineCase> cases = {
      {"send_message", {{"userId", "u1"}, {"velmId", "v1"}, {"message", message}, {"password", "pw"}},
       {"u1", "v1", message}, pw, turn},
      {"send_message_streaming", {{"userId", "u1"}, {"velmId", "v1"}, {"message", ""}, {"password", "pw"}},
       {"u1", "v1", ""}, pw, turn},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}}, {"u1", "v1", "0"}, pw, cancel},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}, {"spokenChars", nullptr}},
       {"u1", "v1", "0"}, pw, cancel},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}, {"spokenChars", 42}},
       {"u1", "v1", "42"}, pw, cancel},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}, {"spokenChars", -3}},
       {"u1", "v1", "-3"}, pw, cancel},
      {"save_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageUrl", "https://cdn.example/a.png?x=1"}},
       {"u1", "v1", "https://cdn.example/a.png?x=1"}},
  };
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  expect_lines(cases);
  // The records are written whole; cancel_stream passes the backend's value through.
  EXPECT_EQ(call("send_message", cases[0].body).result_text(),
            R"({"success":true,"velm_id":null,"velm_name":null,"message":null,"response":"Hi","timestamp":null,)"
            R"("block_number":null,"current_model":null,"current_provider":null,"error":null,"streaming":null,)"
            R"("total_chunks":null})");
  EXPECT_EQ(json::parse(call("send_message_streaming", cases[1].body).result_text()).at("streaming"), true);
  EXPECT_EQ(call("cancel_stream", cases[4].body).value.at("args"), (json{"u1", "v1", "42"}));
  EXPECT_EQ(call("save_image", cases[6].body).result_text(),
            R"({"success":true,"velm_id":null,"file_path":null,"filename":"a.png","error":null})");
}

TEST_F(ChatCommands, TheTimeLimitsReachTheBridge) {
  set_env("FAKE_BACKEND_HOLD", "send-message,cancel-stream,save-image");
  ASSERT_TRUE(bridge::start_sidecar(app).ok());

  // A chat turn is never sent twice: its time-out, after its 300 s on the test's clock, is its answer.
  {
    const bridge::testing::RequestTimerInstalled installed(request_timer);
    auto sent = call_in_flight("send_message", {{"userId", "u1"}, {"velmId", "v1"}, {"message", "m"}, {"password", "pw"}});
    EXPECT_TRUE(wait_for_line("send-message"));
    request_timer->advance(std::chrono::seconds(299));
    EXPECT_FALSE(sent->answered_within(50ms));
    request_timer->advance(std::chrono::seconds(1));
    EXPECT_EQ(sent->get().error, "Sidecar command 'send-message' timed out after 300s");
  }

  // Seconds of 5 ms for the persistent backend from here: its limits run out quickly, and the texts
  // still name them in seconds. A one-shot run keeps whole seconds, so the fallback that ends a
  // retried call has its full limit even on a busy machine.
  bridge::SidecarTimings timings = bridge::sidecar_timings();
  timings.request_second = 5ms;
  bridge::set_sidecar_timings(timings);

  // The others are retried after their limits and end in a one-shot run of the fake.
  const auto cancelled = call("cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}});
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_EQ(cancelled.value.at("args"), (json{"cancel-stream", "u1", "v1", "0"}));
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'cancel-stream' failed: Sidecar command 'cancel-stream' timed out after "
                           "10s \xE2\x80\x94 retrying..."));
  (void)call("save_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageUrl", "https://a/b.png"}});
  EXPECT_TRUE(log.contains("[SIDECAR] Command 'save-image' failed: Sidecar command 'save-image' timed out after 60s "
                           "\xE2\x80\x94 retrying..."));
}

TEST_F(ChatCommands, GuardsInTheirOrderAndARefusedCallSendsNothing) {
  const json send = {{"userId", "u1"}, {"velmId", "v1"}, {"message", "m"}, {"password", "pw"}};
  auto with = [](json body, const char* key, json value) {
    body[key] = std::move(value);
    return body;
  };
  auto without = [](json body, const char* key) {
    body.erase(key);
    return body;
  };
  const json image = {{"userId", "u1"}, {"velmId", "v1"}, {"imageBase64", "aGk="}, {"userMessage", "what?"},
                      {"password", "pw"}};
  const shell::testing::RefusedCall cases[] = {
      // Arguments first, in reading order.
      {"send_message", without(send, "message"),
       "invalid args `message` for command `send_message`: command send_message missing required key message"},
      {"send_message", with(send, "message", 5),
       "invalid args `message` for command `send_message`: invalid type: integer `5`, expected a string"},
      // Then the identifiers: the user before the velm, the velm not examined once the user fails.
      {"send_message", with(with(send, "userId", ""), "velmId", "../x"), "user_id cannot be empty"},
      {"send_message_streaming", with(send, "velmId", "../x"),
       "velm_id contains invalid characters (path traversal attempt)"},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", ""}, {"password", "pw"}}, "velm_id cannot be empty"},
      {"cancel_stream", {{"userId", "u1"}, {"velmId", "v1"}, {"password", "pw"}, {"spokenChars", 1.5}},
       "invalid args `spokenChars` for command `cancel_stream`: invalid type: floating point `1.5`, expected i64"},
      {"save_image", {{"userId", "u\n1"}, {"velmId", "v1"}, {"imageUrl", "https://a/b.png"}},
       "user_id contains invalid control characters"},
      {"analyze_image", with(image, "velmId", "a/b"), "velm_id contains invalid characters (path traversal attempt)"},
      {"analyze_image", without(image, "password"),
       "invalid args `password` for command `analyze_image`: command analyze_image missing required key password"},
      // Only web addresses are handed to the backend to save.
      {"save_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageUrl", "/home/u/.ssh/id_rsa"}},
       "Path not allowed: /home/u/.ssh/id_rsa"},
      {"save_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageUrl", "file:///etc/passwd"}},
       "Path not allowed: file:///etc/passwd"},
      {"save_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageUrl", ""}}, "Path not allowed: "},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.body, table_with_image_path(image_dir / "img.tmp"));
    EXPECT_FALSE(answer.ok) << c.command << " " << c.body.dump();
    EXPECT_EQ(answer.error, c.error) << c.command << " " << c.body.dump();
  }
  EXPECT_TRUE(backend_log().empty());
  // No image file was written for a refused call.
  for (const auto& e : fs::directory_iterator(image_dir)) ADD_FAILURE() << e.path();

  // The rate limiter comes before the identifiers: a send right after an accepted one is refused
  // by it even with an empty user id, and nothing more reaches the backend.
  (void)call("send_message", send);  // the fake's echo is no chat reply; what counts is that it went out
  ASSERT_EQ(requests().size(), 1u);
  dispatch::CommandTable t = shell::build_command_table(shell::ShellSeams{.backend = std::make_shared<bridge::BackendLife>()});
  dispatch::Dispatcher d(std::move(t), runner, limiter);
  CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("send_message_streaming", with(send, "userId", ""))));
  runner.run_all();
  EXPECT_EQ(probe.text().rfind("Please wait ", 0), 0u) << probe.text();
  EXPECT_EQ(requests().size(), 1u);
  // HTTP addresses in any letter case pass.
  EXPECT_TRUE(conversations::is_web_address("HTTPS://a/b.png"));
  EXPECT_TRUE(conversations::is_web_address("http://127.0.0.1/x"));
  EXPECT_FALSE(conversations::is_web_address("httpx://a"));
}

TEST_F(ChatCommands, TheImageFileLivesWhileTheBackendHoldsTheRequest) {
  set_env("FAKE_BACKEND_HOLD", "analyze-image");
  script("FAKE_BACKEND_RESULTS", "results.json", {{"analyze-image", {{"success", true}, {"description", "A cat"}}}});
  script("FAKE_BACKEND_ERRORS", "errors.json", json::object());
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const std::string base64(300000, 'A');  // far more than one command-line value may take
  const json body = {{"userId", "u1"}, {"velmId", "v1"}, {"imageBase64", base64},
                     {"userMessage", "What is \"this\"?\nTell me."}, {"password", "pw"}};

  platform::Answer answer;
  std::thread caller([&] { answer = call("analyze_image", body); });
  const auto args = wait_for_request("analyze-image");
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(args->size(), 4u);
  EXPECT_EQ((*args)[0], "u1");
  EXPECT_EQ((*args)[1], "v1");
  EXPECT_EQ((*args)[3], "What is \"this\"?\nTell me.");
  const fs::path path = (*args)[2].get<std::string>();
  EXPECT_EQ(path.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(path.filename().string().rfind("velms_image_", 0), 0u) << path;
  // While the request is held the file holds the text as received, for the user alone.
  EXPECT_EQ(content(path), base64);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(requests().front().at("secrets"), (json{{"password", "pw"}}));

  ASSERT_TRUE(request("release").outcome.ok());
  caller.join();
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.result_text(), R"({"success":true,"velm_id":null,"description":"A cat","error":null})");
  EXPECT_FALSE(fs::exists(path));

  // A backend error: the file lives as long and is gone afterwards all the same.
  script("FAKE_BACKEND_ERRORS", "errors.json", {{"analyze-image", "Vision model unavailable"}});
  std::thread failing([&] { answer = call("analyze_image", body); });
  log.clear();
  std::optional<fs::path> second;
  for (int i = 0; i < 1000 && !second; ++i) {
    const auto r = requests();
    if (r.size() >= 3 && r.back().value("command", "") == "analyze-image") second = r.back().at("args")[2].get<std::string>();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, path);  // a fresh name per call
  EXPECT_EQ(content(*second), base64);
  ASSERT_TRUE(request("release").outcome.ok());
  failing.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Vision model unavailable");
  EXPECT_FALSE(fs::exists(*second));
}

// The worker that writes the image file is free again while the backend holds the request: no
// thread waits for the reply, which removes the file and then answers.
TEST_F(ChatCommands, NoWorkerWaitsForTheImageReplyWhichRemovesTheFile) {
  set_env("FAKE_BACKEND_HOLD", "analyze-image");
  script("FAKE_BACKEND_RESULTS", "results.json", {{"analyze-image", {{"success", true}, {"description", "A dog"}}}});
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  const fs::path path = image_dir / "held.tmp";
  dispatch::CommandTable table = table_with_image_path(path);
  dispatch::Dispatcher d(std::move(table), runner, limiter);
  CallProbe probe;
  auto inv = probe.call("analyze_image", {{"userId", "u1"}, {"velmId", "v1"}, {"imageBase64", "QUJD"},
                                          {"userMessage", "?"}, {"password", "pw"}});
  inv.app = app;
  ASSERT_TRUE(d.invoke(std::move(inv)));

  // The handler's task ends once the request is out, long before the backend answers.
  auto worker = std::async(std::launch::async, [&] { runner.run_all(); });
  ASSERT_EQ(worker.wait_for(5s), std::future_status::ready) << "the worker waits for the backend";
  ASSERT_TRUE(wait_for_request("analyze-image").has_value());
  EXPECT_EQ(content(path), "QUJD");
  EXPECT_FALSE(probe.wait(50ms).has_value());

  ASSERT_TRUE(request("release").outcome.ok());
  const auto answer = probe.wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->error;
  EXPECT_EQ(answer->result_text(), R"({"success":true,"velm_id":null,"description":"A dog","error":null})");
  // Gone by the time the answer is there.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ChatCommands, APlantedFileOfThatNameStaysUntouchedAndNothingIsSent) {
  const fs::path planted = image_dir / "velms_image_planted.tmp";
  std::ofstream(planted) << "not yours";
  const json body = {{"userId", "u1"}, {"velmId", "v1"}, {"imageBase64", "aGk="}, {"userMessage", "m"},
                     {"password", "pw"}};
  const auto answer = call("analyze_image", body, table_with_image_path(planted));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Failed to write temp file: File exists");
  EXPECT_EQ(content(planted), "not yours");

  // A link of that name is not followed, and its target is left as it was.
  const fs::path target = dir.path() / "precious.txt";
  std::ofstream(target) << "precious";
  const fs::path link = image_dir / "velms_image_link.tmp";
  fs::create_symlink(target, link);
  const auto linked = call("analyze_image", body, table_with_image_path(link));
  EXPECT_EQ(linked.error, "Failed to write temp file: File exists");
  EXPECT_EQ(content(target), "precious");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(ChatCommands, AnUnwritableFolderFailsBeforeAnythingIsSent) {
  const json body = {{"userId", "u1"}, {"velmId", "v1"}, {"imageBase64", "aGk="}, {"userMessage", "m"},
                     {"password", "pw"}};
  const auto answer = call("analyze_image", body, table_with_image_path(image_dir / "missing" / "x.tmp"));
  EXPECT_EQ(answer.error, "Failed to write temp file: No such file or directory");
  EXPECT_TRUE(backend_log().empty());
}

dispatch::Args text_args(std::string_view name) {
  dispatch::Args args;
  for (const auto& p : row(name).params) {
    if (p.kind == dispatch::Kind::text) args.add(p.key, std::string("x"));
  }
  return args;
}

TEST(ChatRateLimits, OneKeyForBothSendsOneForImagesNoneForCancel) {
  ManualClock clock;
  dispatch::RateLimiter limiter(clock.reader());
  const auto t = clock.now();
  auto guards = [&](std::string_view name) {
    auto r = dispatch::check_guards(row(name), text_args(name), limiter);
    return r.ok() ? std::string("ok") : r.error_text();
  };
  EXPECT_EQ(guards("send_message_streaming"), "ok");
  clock.set(t + 499ms);
  EXPECT_EQ(guards("send_message"), "Please wait 1 ms before retrying this action");
  clock.set(t + 500ms);
  EXPECT_EQ(guards("send_message"), "ok");
  clock.set(t + 600ms);
  EXPECT_EQ(guards("send_message_streaming"), "Please wait 400 ms before retrying this action");

  clock.set(t);
  EXPECT_EQ(guards("analyze_image"), "ok");
  clock.set(t + 300ms);
  EXPECT_EQ(guards("analyze_image"), "Please wait 700 ms before retrying this action");
  // The refusal left the stored time: waiting out the rest is enough.
  clock.set(t + 1000ms);
  EXPECT_EQ(guards("analyze_image"), "ok");

  for (int i = 0; i < 50; ++i) EXPECT_EQ(guards("cancel_stream"), "ok");
  EXPECT_EQ(guards("save_image"), "ok");
  EXPECT_EQ(guards("save_image"), "ok");
}

}  // namespace
