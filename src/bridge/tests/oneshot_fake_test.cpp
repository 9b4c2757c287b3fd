// A one-shot run of the fake backend from the command that backend_run_command prepares.

#include <thread>

#include <gtest/gtest.h>

#include "bridge/location.hpp"
#include "bridge/protocol.hpp"
#include "bridge_test_support.hpp"

namespace bridge {
namespace {

using testing::read_all;

struct Run {
  std::string out, err;
  platform::proc::ExitStatus status;
};

// Sends the secrets line, reads both outputs to their end and only then waits for the exit status.
// The line must bring its own newline, as none is added here.
Run run_oneshot(const Host& host, std::vector<std::string> args, const std::string& secrets_line) {
  auto cmd = backend_run_command(host, std::move(args));
  EXPECT_TRUE(cmd.ok());
  auto child = host.launcher->spawn(*cmd, platform::proc::StdioSetup{});
  EXPECT_TRUE(child.ok());
  auto in = (*child)->take_stdin();
  EXPECT_TRUE(in->write_all(secrets_line).ok());
  // Given up before the reads: a child that reads its input to the end would wait for as long as
  // the writer stayed open.
  in.reset();
  auto out = (*child)->take_stdout();
  auto err = (*child)->take_stderr();
  Run r;
  // Both outputs are drained at once, since a child that filled the pipe nobody was reading would
  // block and the other read would never end.
  std::thread t([&] { r.err = read_all(*err); });
  r.out = read_all(*out);
  t.join();
  r.status = *(*child)->wait();
  return r;
}

class OneshotFakeTest : public testing::FakeBackendTest {};

TEST_F(OneshotFakeTest, AnswersWithOneJsonValueAndLogsWhatItGot) {
  const Host host = current_host();
  const auto r = run_oneshot(host, {"list-velms", "--user-id", "u1"}, json_text_object({{"password", "pw"}}) + "\n");
  EXPECT_EQ(r.status.text(), "exit code: 0");
  // The answer shows the password redacted, while the backend's log holds it as sent, proving the
  // secrets line arrived intact.
  EXPECT_EQ(json::parse(r.out), (json{{"command", "list-velms"}, {"args", {"list-velms", "--user-id", "u1"}}, {"secrets", {{"password", "[redacted]"}}}}));
  EXPECT_EQ(backend_log(), (std::vector<std::string>{R"(argv: ["list-velms","--user-id","u1"])", R"(secrets: {"password":"pw"})"}));
}

// A failing exit loses no output: both streams come back whole and unmixed beside the status.
TEST_F(OneshotFakeTest, FailsWithTheScriptedStatusAndStandardError) {
  set_env("FAKE_BACKEND_ONESHOT_EXIT", "1");
  set_env("FAKE_BACKEND_ONESHOT_STDERR", "__TOOL_EVENT__{\"t\":1}\nInvalid input: bad id\n");
  set_env("FAKE_BACKEND_ONESHOT_STDOUT", "{\"ignored\":true}\n");
  const auto r = run_oneshot(current_host(), {"delete-velm"}, "{}\n");
  EXPECT_EQ(r.status.text(), "exit code: 1");
  EXPECT_EQ(r.err, "__TOOL_EVENT__{\"t\":1}\nInvalid input: bad id\n");
  EXPECT_EQ(r.out, "{\"ignored\":true}\n");
}

}  // namespace
}  // namespace bridge
