// The local model server's commands against a fake server on the loopback address, and its start
// with a fake `ollama` program: request shapes, line splitting, errors, limits, log lines.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_fixture.hpp"
#include "fake_ollama.hpp"
#include "models/ollama.hpp"

namespace {

namespace fs = std::filesystem;
using models::testing::FakeOllama;
using models::testing::FakeReply;
using nlohmann::json;
using namespace std::chrono_literals;

// Points the model-server commands at a FakeOllama for the length of one test and puts the former
// endpoint back afterwards. Tests give the server a reply for a path, run a command through call,
// then look at the answer, the requests the server saw, the progress events in app and the log
// lines. Tests that need an absent server swap in a closed port while keeping the short limits.
class Ollama : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    models::OllamaEndpoint e;
    // The server is a member and so already exists here; its port is known before any command can
    // run.
    e.port = server.port();
    // Shorter than the product's where a test waits them out (a silent server), yet seconds long,
    // so a server that does answer is never cut off on a busy machine.
    e.probe_limit = 2000ms;
    e.status_connect_limit = 2000ms;
    // Limits the whole status request, and is the 3 s that the silent-server test waits out.
    e.status_limit = 3000ms;
    e.pull_connect_limit = 2000ms;
    // PullFailures depends on this number twice: it is printed in the expected "no data from the
    // server for 2000 ms", and that row's 3500 ms pause must stay longer than it.
    e.pull_silence_limit = 2000ms;
    // The setter hands back the endpoint it replaces. It is kept because the setting lies outside
    // the fixture and would otherwise reach later tests.
    previous = models::set_ollama_endpoint(e);
  }
  void TearDown() override {
    models::set_ollama_endpoint(previous);
    CommandTest::TearDown();
  }

  // Payloads of the pull progress events so far, in the order they were sent. They pile up over
  // all pulls of one test, so a test with several pulls must count from where the last one ended.
  std::vector<json> pull_events() const {
    std::vector<json> out;
    for (const auto& e : app->events()) {
      if (e.event == "ollama-pull-progress") out.push_back(e.payload);
    }
    return out;
  }

  // A port on which nothing listens.
  static std::uint16_t closed_port() {
    std::uint16_t port;
    {
      // Lives only in this inner block. Its destruction at the closing brace ends the listening,
      // and just the port number is carried out.
      FakeOllama gone;
      port = gone.port();
    }
    return port;
  }

  // A fake server program that notes its arguments, OLLAMA_MODELS and process id, then ends.
  fs::path fake_program(const fs::path& path) {
    // Opening a file for writing does not create its folders, so they are made first.
    fs::create_directories(path.parent_path());
    const fs::path note = dir.path() / "ollama-ran.txt";
    // ${OLLAMA_MODELS-unset} gives "unset" only when the variable does not exist; an empty one
    // would leave nothing after "models=". The stream is a temporary, closed at the end of this
    // statement, which matters because Linux refuses to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "echo \"args=$*\" >> '" << note.string() << "'\n"
                        << "echo \"models=${OLLAMA_MODELS-unset}\" >> '" << note.string() << "'\n"
                        << "echo \"pid=$$\" >> '" << note.string() << "'\n";
    // A newly written file has no execute permission, and without it the program could not be
    // started.
    fs::permissions(path, fs::perms::owner_all);
    return note;
  }

  // Reads the file again every 50 ms, for about 5 s at most, until it has at least n lines. A file
  // that does not exist yet counts as having none. On timeout the result is empty, so callers
  // assert the size before they index.
  static std::vector<std::string> wait_for_lines(const fs::path& file, std::size_t n) {
    for (int i = 0; i < 100; ++i) {
      std::vector<std::string> lines;
      std::ifstream in(file);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= n) return lines;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  FakeOllama server;
  models::OllamaEndpoint previous;
};

// ---- status ----

TEST_F(Ollama, StatusReadsTheTagsReply) {
  // A server counts as running when it replies 200 with a complete JSON body, whatever the JSON
  // holds. Entries without a text name are skipped one by one: of the four in the first row, two
  // remain.
  struct Case {
    const char* name;
    // The braces fill status, body chunks and the pause, then the flags for a cut reply and for a
    // silent server, as the rows here and below use them.
    FakeReply reply;
    json expected;
  } cases[] = {
      {"names",
       {200, {R"({"models":[{"name":"llama3.2:3b"},{"model":"x"},{"name":7},{"name":"mistral:7b"}]})"}},
       {{"running", true}, {"models", {"llama3.2:3b", "mistral:7b"}}}},
      {"no models member", {200, {R"({"version":"1"})"}}, {{"running", true}, {"models", json::array()}}},
      {"models not a list", {200, {R"({"models":{"name":"a"}})"}}, {{"running", true}, {"models", json::array()}}},
      {"a list body", {200, {R"([{"name":"a"}])"}}, {{"running", true}, {"models", json::array()}}},
      {"status 500", {500, {R"({"models":[{"name":"a"}]})"}}, {{"running", false}, {"models", json::array()}}},
      {"not JSON", {200, {"<html>"}}, {{"running", false}, {"models", json::array()}}},
      {"cut", {200, {R"({"models":[)"}, 0ms, true}, {{"running", false}, {"models", json::array()}}},
  };
  for (const auto& c : cases) {
    // Replaces the reply for the same path, so each row's call meets its own.
    server.answer("/api/tags", c.reply);
    const auto answer = call("check_ollama_status", json::object());
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.error;
    ASSERT_TRUE(answer.raw_json.has_value()) << c.name;
    // Compared as parsed JSON, which ignores member order; the order has its own check after this.
    EXPECT_EQ(json::parse(*answer.raw_json), c.expected) << c.name;
    // Written in the record's member order.
    EXPECT_EQ(answer.raw_json->rfind("{\"running\":", 0), 0u) << *answer.raw_json;
  }
  EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(Ollama, StatusOfASilentOrAbsentServerIsNotRunningWithinItsLimit) {
  // The last flag makes the server accept the request and send nothing, so only the command's own
  // limit can end the call.
  server.answer("/api/tags", FakeReply{200, {}, 0ms, false, true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(*call("check_ollama_status", json::object()).raw_json, R"({"running":false,"models":[]})");
  // The bound is loose on purpose: the limit is 3 s, and the rest leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // ended by its 3 s limit
  // Starts from the endpoint now in force, so only the port changes and the short limits stay.
  // TearDown undoes this as well.
  auto e = models::ollama_endpoint();
  e.port = closed_port();
  models::set_ollama_endpoint(e);
  EXPECT_EQ(*call("check_ollama_status", json::object()).raw_json, R"({"running":false,"models":[]})");
}

// ---- pulls ----

TEST_F(Ollama, PullSplitsLinesAndCharactersAcrossChunks) {
  // "é" is split between two chunks; one line is split between chunks; CR LF; a non-JSON line.
  server.answer("/api/pull", FakeReply{200,
                                       {"{\"status\":\"pulling manifest\"}\n{\"status\":\"caf\xC3",
                                        "\xA9\",\"digest\":\"sha256:ab\",\"completed\":10,\"total\":2",
                                        "0}\r\n\r\nnot json\n{\"status\":5,\"completed\":-1,\"total\":2.5}\n{\"status\":\"success\"}\n",
                                        "{\"status\":\"tail without line feed\"}"},
                                       5ms});
  // The leading space is deliberate: the name must reach both the request and the events without
  // being trimmed.
  const auto answer = call("pull_ollama_model", {{"modelName", " llama3.2:3b"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, json(true));
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.content_type, "application/json");
  EXPECT_EQ(json::parse(req.body), (json{{"name", " llama3.2:3b"}, {"stream", true}}));
  // Each readable line gives one event. The total arrives as "2" and "0" in two chunks and reads
  // as 20. The empty line and "not json" give nothing. A status of 5 becomes empty text, and -1
  // and 2.5 are not taken as counts, so both are null. The tail has no line feed and is dropped.
  // The closing "done" event comes from the command itself and has no digest.
  const std::vector<json> expected = {
      {{"model", " llama3.2:3b"}, {"status", "pulling manifest"}, {"completed", nullptr}, {"total", nullptr}, {"digest", ""}},
      {{"model", " llama3.2:3b"}, {"status", "café"}, {"completed", 10}, {"total", 20}, {"digest", "sha256:ab"}},
      {{"model", " llama3.2:3b"}, {"status", ""}, {"completed", nullptr}, {"total", nullptr}, {"digest", ""}},
      {{"model", " llama3.2:3b"}, {"status", "success"}, {"completed", nullptr}, {"total", nullptr}, {"digest", ""}},
      {{"model", " llama3.2:3b"}, {"status", "done"}, {"completed", nullptr}, {"total", nullptr}},
  };
  EXPECT_EQ(pull_events(), expected);
  // Members in the order of their names.
  EXPECT_EQ(pull_events()[1].dump(), R"({"completed":10,"digest":"sha256:ab","model":" llama3.2:3b","status":"café","total":20})");
}

// Each way a pull can go wrong, with the progress events that may precede the failure. An HTTP 200
// is not enough: without a success status from the server the pull has failed.
TEST_F(Ollama, PullFailures) {
  // Brackets that are well formed but nested 100000 deep, to show that such a line neither
  // exhausts the stack nor counts as an error from the server.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    FakeReply reply;
    // Only the start is compared, since what follows "Stream error: " or "Failed to connect to
    // Ollama: " can depend on the system.
    std::string error_start;
    // Events of this pull alone. The first row expects 1, because the line after the error must no
    // longer be reported.
    std::size_t events;
  } cases[] = {
      {"an error line", {200, {"{\"status\":\"pulling\"}\n{\"error\":\"pull model manifest: file does not exist\"}\n{\"status\":\"x\"}\n"}},
       "pull model manifest: file does not exist", 1},
      {"404", {404, {"{\"error\":\"not found\"}"}}, "Ollama pull failed with status: 404 Not Found", 0},
      {"500 without a body", {500, {}}, "Ollama pull failed with status: 500 Internal Server Error", 0},
      {"a cut stream", {200, {"{\"status\":\"pulling\"}\n"}, 0ms, true}, "Stream error: ", 1},
      {"a silent server", {200, {}, 0ms, false, true}, "Failed to connect to Ollama: ", 0},
      // The reply head came; then the server fell silent.
      {"silence after the head", {200, {"{\"status\":\"a\"}\n"}, 3500ms}, "Stream error: no data from the server for 2000 ms", 0},
      // A pull is done only when the server says so.
      {"a pull that ends without success",
       {200, {"{\"status\":\"pulling manifest\"}\n{\"status\":\"pulling 6a0746a1ec1a\",\"completed\":5,\"total\":10}\n"}},
       "Ollama pull did not finish: the server's last status was \"pulling 6a0746a1ec1a\"", 2},
      {"a web page", {200, {"<!doctype html>\n<html><body>It works!</body></html>\n"}},
       "Ollama pull did not finish: the server sent no status (HTTP 200)", 0},
      // Nested too deep to be read: passed over like any unreadable line, and the pull never finished.
      {"an error nested 100000 deep", {200, {"{\"status\":\"pulling manifest\"}\n{\"error\":" + deep + "}\n"}},
       "Ollama pull did not finish: the server's last status was \"pulling manifest\"", 1},
      {"an error that is no text", {200, {"{\"error\":{\"code\":[1,2]}}\n"}}, "{\"code\":[1,2]}", 0},
      {"a long error", {200, {"{\"error\":\"" + std::string(5000, 'e') + "\"}\n"}}, std::string(1000, 'e'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier rows' events are still in the list, so this row's begin at this index.
    const std::size_t before = pull_events().size();
    server.answer("/api/pull", c.reply);
    const auto answer = call("pull_ollama_model", {{"modelName", "m"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error.substr(0, c.error_start.size()), c.error_start) << answer.error.substr(0, 200);
    // Together with the comparison above, this pins the long-error row: it must start with 1000
    // letters and be no longer than 1000, so 5000 are cut to exactly 1000.
    EXPECT_LE(answer.error.size(), 1000u);
    const auto events = pull_events();
    ASSERT_EQ(events.size() - before, c.events);
    // A listener takes "done" as the end of a good pull, so a failed one must not send it.
    for (std::size_t i = before; i < events.size(); ++i) EXPECT_NE(events[i].at("status"), "done");
  }
  auto e = models::ollama_endpoint();
  e.port = closed_port();
  models::set_ollama_endpoint(e);
  // A refused connection starts with the same text as a server that accepts and never replies, the
  // "a silent server" row above.
  const auto refused = call("pull_ollama_model", {{"modelName", "m"}});
  EXPECT_EQ(refused.error.rfind("Failed to connect to Ollama: ", 0), 0u) << refused.error;
  EXPECT_EQ(call("pull_ollama_model", json::object()).error,
            "invalid args `modelName` for command `pull_ollama_model`: command pull_ollama_model missing required key modelName");
}

using bridge::testing::resident_bytes;

// A line without end: read in one pass up to the bound (4 MiB here; the program's is 64 MiB),
// then the pull fails and the connection is dropped; memory stays bounded and the call is answered.
TEST_F(Ollama, AnEndlessPullLineIsBoundedAndThePullFails) {
  // Checks the default bound on a fresh endpoint, because the rest of the test runs with a smaller
  // one.
  EXPECT_EQ(models::OllamaEndpoint{}.max_pull_line, std::size_t{64} << 20);
  auto e = models::ollama_endpoint();
  e.max_pull_line = std::size_t{4} << 20;
  models::set_ollama_endpoint(e);
  // The second line opens a text that never ends: after the given chunk the server goes on sending
  // blocks of 64 KiB without a line feed.
  server.answer("/api/pull", FakeReply{200, {"{\"status\":\"pulling manifest\"}\n{\"status\":\""}, 0ms, false, false,
                                       std::string(64 * 1024, 'x')});
  const std::size_t start = resident_bytes();
  std::atomic<bool> done{false};
  // Only the sampler writes this while it runs, so a separate load and store cannot lose an
  // update; the main thread reads it after the join.
  std::atomic<std::size_t> peak{start};
  std::thread sampler([&] {
    while (!done.load()) {
      peak.store(std::max(peak.load(), resident_bytes()));
      std::this_thread::sleep_for(2ms);
    }
  });
  // Run on another thread so that the wait can have a limit and a hanging pull shows up as a
  // failed check.
  auto pulled = std::async(std::launch::async, [&] { return call("pull_ollama_model", {{"modelName", "m"}}); });
  const bool answered = pulled.wait_for(60s) == std::future_status::ready;
  // The sampler is stopped and joined before the first ASSERT. A return with the thread still
  // joinable would end the whole test program.
  done = true;
  sampler.join();
  ASSERT_TRUE(answered) << "the pull was not answered";
  const auto answer = pulled.get();
  EXPECT_EQ(answer.error, "Stream error: a line of more than 4 MiB from the server");
  const std::uint64_t mib = 1024 * 1024;
  // At least the bound must have been sent, or the pull gave up too early. The upper limit of 36
  // MiB leaves room for data already under way in socket buffers when the connection is dropped.
  EXPECT_GE(server.body_bytes_sent(), 4 * mib);
  EXPECT_LT(server.body_bytes_sent(), 36 * mib) << "the line was read on past its bound";
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps freed memory in quarantine
  // Measured as growth over the start, since the test program's own size varies.
  EXPECT_LT(peak.load() - start, 64 * mib) << "peak " << peak.load() << " start " << start;
#endif
  const auto events = pull_events();
  // The complete first line was reported; the endless one must not give an event, not even a
  // partial one.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("status"), "pulling manifest");
}

// The bound is on one line's length and includes the bound itself: with 4, "abcd" passes. The kept
// "ab" plus "cde" makes 5 and trips it, although neither piece is too long alone.
TEST(OllamaLines, ALineOverTheBoundStopsTheSplitter) {
  models::LineSplitter s(4);
  EXPECT_EQ(s.feed("abcd\nab"), std::vector<std::string>{"abcd"});
  EXPECT_FALSE(s.too_long());
  EXPECT_TRUE(s.feed("cde").empty());
  EXPECT_TRUE(s.too_long());
  // Once tripped, the splitter stays stopped: even a short complete line after it is not returned.
  EXPECT_TRUE(s.feed("\nok\n").empty());
  models::LineSplitter t(4);
  // The overlong line is complete within a single piece here, and it still stops the splitter, so
  // the "x" behind it is not delivered.
  EXPECT_TRUE(t.feed("abcde\nx\n").empty());
  EXPECT_TRUE(t.too_long());
}

// Five lines go in and four results come out, since reading ends at the error. The line [1] is
// valid JSON but no object, and still counts as progress with an empty status.
TEST(OllamaLines, TheReaderStopsAtTheFirstFailureAndKnowsTheLastStatus) {
  models::PullReader r("m");
  const auto lines = r.feed("{\"status\":\"a\"}\n[1]\n{\"status\":\"success\"}\n{\"error\":\"no\",\"status\":\"b\"}\n{\"status\":\"c\"}\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].kind, models::PullLine::Kind::progress);
  EXPECT_EQ(lines[1].event.at("status"), "");
  EXPECT_EQ(lines[3].kind, models::PullLine::Kind::failure);
  EXPECT_EQ(lines[3].error, "no");
  EXPECT_TRUE(r.failed());
  // An earlier success is not cleared by a later failure, so both flags can be true. Code that
  // asks only succeeded() would take this pull for a good one.
  EXPECT_TRUE(r.succeeded());
  // The failing line's own status is still noted, while the "c" after it is not.
  EXPECT_EQ(r.last_status(), "b");
  EXPECT_TRUE(r.feed("{\"status\":\"d\"}\n").empty());
}

TEST(OllamaLines, SplitterKeepsTheUnfinishedTailOnly) {
  models::LineSplitter s;
  EXPECT_TRUE(s.feed("ab").empty());
  // Spaces and the carriage return are trimmed from the ends of a line. An empty line comes back
  // as empty text; the splitter does not drop it.
  EXPECT_EQ(s.feed("c\r\n  d \n\n"), (std::vector<std::string>{"abc", "d", ""}));
  EXPECT_EQ(s.feed("\xE2\x82"), std::vector<std::string>{});
  // The first two bytes of the euro sign were held back until the third arrived, so the character
  // is whole. The byte FF can never be part of UTF-8 and is replaced by U+FFFD, which shows that
  // the text is repaired per finished line and not per chunk.
  EXPECT_EQ(s.feed("\xAC\n\xFF\n"), (std::vector<std::string>{"\xE2\x82\xAC", "\xEF\xBF\xBD"}));
}

// ---- starting the server ----

TEST_F(Ollama, StartRunsTheBundledProgramWithItsModelsFolder) {
  // Puts the script where the command looks for the bundled server, so nothing has to be found
  // through PATH.
  const fs::path note = fake_program(models::ollama_paths(program_dir()).server_file);
  fs::create_directories(models::ollama_paths(program_dir()).models_dir);
  const auto answer = call("start_ollama", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, json(true));
  // The command can answer before the program has written its notes, so they are waited for.
  const auto lines = wait_for_lines(note, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "args=serve");
  EXPECT_EQ(lines[1], "models=" + models::ollama_paths(program_dir()).models_dir.string());
  // It has ended and been reaped: no zombie is left.
  EXPECT_TRUE(bridge::testing::wait_until_gone(std::stoi(lines[2].substr(4)), bridge::testing::Gone::reaped));
}

TEST_F(Ollama, StartRunsTheSystemProgramWithoutTheModelsVariableWhenNothingIsBundled) {
  const bridge::testing::TempFolderPathTrusted trusted;  // the test's PATH folder is below the temporary one
  const fs::path bin = dir.make_dir("bin");
  // The file has to be called exactly "ollama", as it is found by name through PATH.
  const fs::path note = fake_program(bin / "ollama");
  // PATH holds this one folder, so an installed ollama cannot be picked up. The script still runs,
  // as it names /bin/sh in full and uses only echo, which the shell has built in.
  set_env("PATH", bin.string());
  ASSERT_TRUE(call("start_ollama", json::object()).ok);
  const auto lines = wait_for_lines(note, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "models=unset");
  // No program at all: the system's own text follows "Failed to start Ollama: ".
  set_env("PATH", dir.make_dir("empty").string());
  const auto missing = call("start_ollama", json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.rfind("Failed to start Ollama: ", 0), 0u) << missing.error;
}

TEST_F(Ollama, LaunchStartsNothingWhenThePortAnswers) {
  // A program that could be started is in place, so an empty launcher list shows that the
  // answering port held the start back, and not a missing file.
  fake_program(models::ollama_paths(program_dir()).server_file);
  // Every start goes through the host's launcher; this one notes what it is asked to start.
  auto launcher = std::make_shared<bridge::testing::FakeLauncher>(std::vector<std::string>{});
  // The test keeps its own pointer to the launcher to question it afterwards. The former host is
  // put back straight after the launch, before any check can fail.
  const bridge::Host previous_host = bridge::set_host(bridge::testing::make_host(dir.path() / "velms", dir.path(), launcher));
  models::launch_ollama();
  bridge::set_host(previous_host);
  // The whole log is compared, so any further line, such as one about an attempted start, fails
  // the test.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{fmt::format("[OLLAMA] Already running on port {}", server.port())}));
  EXPECT_TRUE(launcher->programs().empty());
}

TEST_F(Ollama, LaunchStartsTheBundledServerWhenNothingAnswers) {
  const fs::path server_file = models::ollama_paths(program_dir()).server_file;
  const fs::path note = fake_program(server_file);
  // A file of the models folder's name counts as present.
  fs::create_directories(program_dir() / "models");
  // Creates an empty file, not a folder, at the models path. OLLAMA_MODELS is still expected to
  // name it below, so existence is what decides and not the kind of entry.
  std::ofstream(models::ollama_paths(program_dir()).models_dir) << "";
  auto e = models::ollama_endpoint();
  // The fixture's own server is still listening, so the endpoint has to move to a closed port for
  // the launch to find nothing.
  e.port = closed_port();
  models::set_ollama_endpoint(e);
  models::launch_ollama();
  // The three lines must come in this order, with the path of the bundled file in the second.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[OLLAMA] Not running, attempting to start...",
                                                   "[OLLAMA] Using bundled Ollama at " + server_file.string(),
                                                   "[OLLAMA] Started successfully"}));
  const auto lines = wait_for_lines(note, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "args=serve");
  EXPECT_EQ(lines[1], "models=" + models::ollama_paths(program_dir()).models_dir.string());
  // The third note reads "pid=" and a number; substr(4) cuts the label off. The process must be
  // reaped, not merely ended, or it would remain as a zombie.
  EXPECT_TRUE(bridge::testing::wait_until_gone(std::stoi(lines[2].substr(4)), bridge::testing::Gone::reaped));
}

}  // namespace
