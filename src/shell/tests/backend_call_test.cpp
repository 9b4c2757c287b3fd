// From a command's row to the backend runner, and the bridge's own command in the table.

#include <gtest/gtest.h>

#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "shell/dispatch/backend_call.hpp"
#include "shell/dispatch/command_table.hpp"
#include "shell/dispatch/invoke_handler.hpp"

namespace shell {
namespace {

using nlohmann::json;

// The reference points into the table, so the table must outlive it; the tests keep theirs in a
// local variable. An unknown name throws, which fails the test at once instead of going on with a
// wrong row.
const CommandSpec& row(const CommandTable& t, std::string_view name) {
  for (const auto& s : t) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no row");
}

TEST(BackendCall, TakesSubcommandSecretsAndTimeLimitFromTheRow) {
  const CommandTable table = command_rows();
  const CommandSpec& spec = row(table, "cleanup_incomplete_velms");
  Args args;
  args.add("userId", std::string("u1"));
  args.add("masterPassword", std::string("pw"));
  auto app = std::make_shared<bridge::testing::RecordingApp>();
  CallContext ctx{spec, std::move(args), "main", app};
  // The arguments are passed on as the handler gives them, while the secret is taken from the
  // call's own values by the row: masterPassword goes out under the name "password" and does not
  // appear among the arguments.
  const bridge::BackendCall call = backend_call(ctx, {"--user-id", "u1"});
  EXPECT_EQ(call.subcommand, "cleanup-incomplete-velms");
  EXPECT_EQ(call.arguments, (std::vector<std::string>{"--user-id", "u1"}));
  EXPECT_EQ(call.secrets, (std::map<std::string, std::string>{{"password", "pw"}}));
  EXPECT_EQ(call.timeout_secs, std::optional<std::uint64_t>(30));
  EXPECT_EQ(call.app, app);
  EXPECT_TRUE(call.resendable);
  // A copy of the row with one field changed shows that the mark follows the row and is not tied
  // to the subcommand.
  CommandSpec once = spec;
  once.resendable = false;
  EXPECT_FALSE(backend_call(CallContext{once, Args{}, "main", app, &ctx.args}, {}).resendable);
}

TEST(BackendCall, ARowWithoutTimeLimitLeavesTheRunnersDefault) {
  const CommandTable table = command_rows();
  const CommandSpec& spec = row(table, "add_skill_xp");
  CallContext ctx{spec, Args{}, "main", nullptr};
  const bridge::BackendCall call = backend_call(ctx, {});
  EXPECT_EQ(call.subcommand, "add-skill-xp");
  // The limit has to stay absent rather than become a number, since absence is what lets the
  // runner apply its own.
  EXPECT_FALSE(call.timeout_secs.has_value());
  EXPECT_TRUE(call.secrets.empty());
}

class BackendCallFake : public bridge::testing::FakeBackendTest {};

TEST_F(BackendCallFake, AHandlerReachesTheBackendInOneLine) {
  CommandTable table = command_rows();
  // The handler is given the user id alone; the password still reaches the request, because
  // run_backend gets the whole context.
  install_handler(table, "cleanup_incomplete_velms", {"userId"},
                  [](CallContext& ctx, const std::string& user) { return run_backend(ctx, {"--user-id", user}); });
  testing::ManualRunner runner;
  Dispatcher d(std::move(table), runner);
  testing::CallProbe probe;
  // A true result means that the call was accepted. The work waits in the manual runner until
  // run_all, so the answer is read after that.
  ASSERT_TRUE(d.invoke(probe.call("cleanup_incomplete_velms", {{"userId", "u1"}, {"masterPassword", "pw"}})));
  runner.run_all();
  const auto answer = probe.wait();
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "<unanswered>");
  // Nothing was running: the runner started the backend and sent the call once.
  EXPECT_EQ(answer->value, (json{{"command", "cleanup-incomplete-velms"},
                                 {"args", {"--user-id", "u1"}},
                                 {"secrets", {{"password", "pw"}}}}));
}

TEST_F(BackendCallFake, DiagnosticsAreAnsweredFromTheTable) {
  testing::ManualRunner runner;
  Dispatcher d(build_command_table(ShellSeams{}), runner);
  testing::CallProbe probe;
  ASSERT_TRUE(d.invoke(probe.call("get_backend_diagnostics")));
  runner.run_all();
  const auto answer = probe.wait();
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "<unanswered>");
  EXPECT_EQ(answer->value.at("backend_found"), true);
  EXPECT_EQ(answer->value.at("sidecar_name"), "velms-backend");
  EXPECT_EQ(answer->value.at("project_path"), bridge::display_path(program_dir()));
  // The packaged backend is reported as found, yet no child process exists, so the answer came
  // without starting one.
  EXPECT_TRUE(bridge::testing::child_processes().empty()) << "the backend was neither started nor asked";
}

}  // namespace
}  // namespace shell
