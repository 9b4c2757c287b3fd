// The account commands through the dispatcher, against the fake backend: request lines, guard
// order, the warm-up after an accepted sign-in, the legacy folder rule, and the four roads of
// the first-run check with their log lines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "accounts/commands.hpp"
#include "bridge_test_support.hpp"
#include "command_fixture.hpp"

namespace {

using nlohmann::json;

class AccountCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    accounts::forget_legacy_folders();
  }
  void TearDown() override {
    accounts::forget_legacy_folders();
    CommandTest::TearDown();
  }

  void script(const char* variable, const json& table) {
    const auto path = dir.path() / (std::string(variable) + ".json");
    std::ofstream(path) << table.dump();
    set_env(variable, path.string());
  }

  std::vector<std::string> commands_sent() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.at("command"));
    return out;
  }

  void start_backend() { ASSERT_TRUE(bridge::start_sidecar(app).ok()); }

  std::vector<std::string> first_run_log() const {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
      if (l.rfind("[check_first_run]", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

const json kSignedIn = {{"success", true}, {"user_id", "ada"}, {"data_dir", "/data/ada"}};

// ---- request lines ----

TEST_F(AccountCommands, RequestLinesOfTheAccountRows) {
  script("FAKE_BACKEND_RESULTS", {{"authenticate", kSignedIn},
                                  {"check-first-run", {{"is_first_run", true}, {"users", json::array()},
                                                       {"legacy_data_dir", "/old data"}, {"legacy_users", {"ada"}}}},
                                  {"migrate-user-data", {{"success", true}}},
                                  {"change-master-password", {{"success", true}, {"re_encrypted_count", 12}}},
                                  {"delete-user-account", {{"success", false}, {"error", "in use"}}}});
  start_backend();
  const json password_change = {{"userId", "ada"}, {"oldPassword", " old pw"}, {"newPassword", "new pw 8+"}};
  expect_lines({
      {"authenticate", {{"username", "ada"}, {"password", "  pw with spaces "}}, {"ada"}, {{"password", "  pw with spaces "}}},
      {"check_first_run", json::object(), json::array()},
      {"migrate_user_data", {{"oldDataDir", "/old data"}, {"userId", "ada"}}, {"/old data", "ada"}, json::object(),
       {.resendable = false}},
      // Re-keying and deleting an account are never sent twice; the change may run for 120000 s.
      {"change_master_password", password_change, {"ada"},
       {{"password", " old pw"}, {"old_password", " old pw"}, {"new_password", "new pw 8+"}},
       {.limit = 120000, .resendable = false}},
      {"delete_user_account", {{"userId", "ada"}}, {"ada"}, json::object(), {.resendable = false}},
  });
  // The replies are the commands' results, one that reports a failure too.
  EXPECT_EQ(call("change_master_password", password_change).value, (json{{"success", true}, {"re_encrypted_count", 12}}));
  EXPECT_EQ(call("delete_user_account", {{"userId", "ada"}}).value, (json{{"success", false}, {"error", "in use"}}));
  // The sign-in's password appears once in the whole log: in the secrets of its line; no password
  // stands among any line's values.
  std::size_t seen = 0;
  for (const auto& l : backend_log()) {
    seen += l.find("pw with spaces") != std::string::npos;
    EXPECT_EQ(json::parse(l).at("args").dump().find("pw"), std::string::npos) << l;
  }
  EXPECT_EQ(seen, 1u);
}

TEST_F(AccountCommands, PasswordChangeAndDeletionRefusals) {
  struct Case {
    const char* command;
    json body;
    std::string error;
  } cases[] = {
      {"delete_user_account", {{"userId", "a/b"}}, "user_id contains invalid characters (path traversal attempt)"},
      {"delete_user_account", {{"userId", ""}}, "user_id cannot be empty"},
      {"change_master_password", {{"userId", ".."}, {"oldPassword", "a"}, {"newPassword", "b"}},
       "user_id contains invalid characters (path traversal attempt)"},
      // The arguments are read, in order, before the check.
      {"change_master_password", {{"userId", "a/b"}, {"oldPassword", "a"}},
       "invalid args `newPassword` for command `change_master_password`: command change_master_password missing "
       "required key newPassword"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.body).error, c.error) << c.command;
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(AccountCommands, AuthenticateAnswersItsRecordAndWarmsUpOnlyAfterSuccess) {
  script("FAKE_BACKEND_RESULTS", {{"authenticate", {{"success", false}, {"error", "ACCOUNT_CORRUPTED: key"}}}});
  start_backend();
  auto refused = call("authenticate", {{"username", "ada"}, {"password", "pw"}});
  ASSERT_TRUE(refused.ok) << refused.error;
  EXPECT_EQ(*refused.raw_json, R"({"success":false,"user_id":null,"data_dir":null,"error":"ACCOUNT_CORRUPTED: key"})");
  // A later request is written after anything the sign-in started: no warm-up came before it.
  ASSERT_TRUE(request("echo").outcome.ok());
  EXPECT_EQ(commands_sent(), (std::vector<std::string>{"authenticate", "echo"}));

  script("FAKE_BACKEND_RESULTS", {{"authenticate", kSignedIn}});
  auto accepted = call("authenticate", {{"username", "ada"}, {"password", "pw"}});
  ASSERT_TRUE(accepted.ok) << accepted.error;
  EXPECT_EQ(*accepted.raw_json, R"({"success":true,"user_id":"ada","data_dir":"/data/ada","error":null})");
  ASSERT_TRUE(request("echo").outcome.ok());
  EXPECT_EQ(commands_sent(), (std::vector<std::string>{"authenticate", "echo", "authenticate", "warm-up", "echo"}));

  script("FAKE_BACKEND_RESULTS", {{"authenticate", {{"user_id", "ada"}}}});
  auto unreadable = call("authenticate", {{"username", "ada"}, {"password", "pw"}});
  ASSERT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.error, "Failed to parse authenticate response: missing field `success`");
  ASSERT_TRUE(request("echo").outcome.ok());
  EXPECT_EQ(commands_sent().back(), "echo");
  EXPECT_EQ(commands_sent()[commands_sent().size() - 2], "authenticate");
}

TEST_F(AccountCommands, ThePackagingCheckComesBeforeTheUserName) {
  // A program folder without the packaged backend, run from an AppImage.
  bridge::testing::TempDir bare;
  bridge::Host host;
  host.program_path = [p = bare.path() / "velms"]() -> std::optional<std::filesystem::path> { return p; };
  const bridge::Host packaged = bridge::set_host(host);
  set_env("APPIMAGE", "");
  EXPECT_EQ(call("authenticate", {{"username", ".."}, {"password", "pw"}}).error, "APPIMAGE_NO_BACKEND");
  EXPECT_EQ(call("check_first_run").error, "APPIMAGE_NO_BACKEND");
  // With the packaged backend beside the program the same call goes on to the user name.
  bridge::set_host(packaged);
  EXPECT_EQ(call("authenticate", {{"username", ".."}, {"password", "pw"}}).error,
            "username contains invalid characters (path traversal attempt)");
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(AccountCommands, RefusedCallsSendNothing) {
  struct Case {
    const char* command;
    json body;
    std::string error;
  } cases[] = {
      {"authenticate", {{"username", ""}, {"password", "pw"}}, "username cannot be empty"},
      {"authenticate", {{"username", "a\x01"}, {"password", "pw"}}, "username contains invalid control characters"},
      {"authenticate", {{"username", std::string(257, 'a')}, {"password", "pw"}},
       "username is too long (max 256 characters)"},
      {"authenticate", {{"username", "ada"}}, "invalid args `password` for command `authenticate`: command authenticate missing required key password"},
      {"migrate_user_data", {{"oldDataDir", "/old"}, {"userId", "a/b"}},
       "user_id contains invalid characters (path traversal attempt)"},
      // No first-run check has reported this folder.
      {"migrate_user_data", {{"oldDataDir", "/home/ada/.ssh"}, {"userId", "ada"}}, "Path not allowed: /home/ada/.ssh"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.body).error, c.error) << c.command;
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(AccountCommands, MigrationTakesOnlyTheFolderReportedInThisRun) {
  script("FAKE_BACKEND_RESULTS", {{"check-first-run", {{"is_first_run", true}, {"users", json::array()},
                                                       {"legacy_data_dir", "/old"}, {"legacy_users", {"ada"}}}},
                                  {"migrate-user-data", {{"success", false}, {"error", "nothing there"}}}});
  start_backend();
  EXPECT_EQ(call("migrate_user_data", {{"oldDataDir", "/old"}, {"userId", "ada"}}).error, "Path not allowed: /old");
  ASSERT_TRUE(call("check_first_run").ok);
  EXPECT_EQ(call("migrate_user_data", {{"oldDataDir", "/old/"}, {"userId", "ada"}}).error, "Path not allowed: /old/");
  const auto migrated = call("migrate_user_data", {{"oldDataDir", "/old"}, {"userId", "ada"}});
  ASSERT_TRUE(migrated.ok) << migrated.error;
  EXPECT_EQ(migrated.value, (json{{"success", false}, {"error", "nothing there"}}));  // passed through
  EXPECT_EQ(commands_sent(), (std::vector<std::string>{"check-first-run", "migrate-user-data"}));
}

// ---- the four roads of check_first_run ----

TEST_F(AccountCommands, FirstRunThroughTheReadyBackend) {
  script("FAKE_BACKEND_RESULTS", {{"check-first-run", {{"is_first_run", false}, {"users", {"ada"}}, {"x", 1}}}});
  start_backend();
  const auto answer = call("check_first_run");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(*answer.raw_json, R"({"is_first_run":false,"users":["ada"]})");
  EXPECT_EQ(first_run_log(), (std::vector<std::string>{"[check_first_run] Using sidecar"}));
}

TEST_F(AccountCommands, FirstRunReplyThatDoesNotReadFailsWithoutAnOwnRun) {
  script("FAKE_BACKEND_RESULTS", {{"check-first-run", {{"is_first_run", true}}}});
  start_backend();
  EXPECT_EQ(call("check_first_run").error, "Sidecar parse error: missing field `users`");
  EXPECT_EQ(first_run_log(), (std::vector<std::string>{"[check_first_run] Using sidecar"}));
  for (const auto& l : backend_log()) EXPECT_NE(l.rfind("argv: ", 0), 0u) << "a one-shot run: " << l;
}

TEST_F(AccountCommands, FirstRunFallsBackToItsOwnRunWhenTheBackendFails) {
  script("FAKE_BACKEND_ERRORS", {{"check-first-run", "not now"}});
  set_env("FAKE_BACKEND_ONESHOT_STDOUT",
          R"({"is_first_run":true,"users":[],"legacy_data_dir":"/old","legacy_users":["ada","bob"]})"
          "\n");
  start_backend();
  const auto answer = call("check_first_run");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(*answer.raw_json, R"({"is_first_run":true,"users":[],"legacy_data_dir":"/old","legacy_users":["ada","bob"]})");
  EXPECT_EQ(first_run_log(),
            (std::vector<std::string>{
                "[check_first_run] Using sidecar",
                "[check_first_run] Sidecar failed: [APP] not now \u2014 falling back to subprocess",
                "[check_first_run] Using subprocess fallback",
                R"([check_first_run] Success. stdout: {"is_first_run":true,"users":[],"legacy_data_dir":"/old","legacy_users":["ada","bob"]})"
                "\n"}));
  // The own run: the subcommand alone, nothing on standard input.
  const auto lines = backend_log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"(argv: ["check-first-run"])"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "secrets: "), lines.end());
  EXPECT_TRUE(accounts::legacy_folder_reported("/old"));
}

TEST_F(AccountCommands, FirstRunWithoutAReadyBackendRunsItOnce) {
  struct Case {
    const char* name;
    std::string out;
    std::string exit_code;
    std::string sleep_ms;
    std::string answer;  // the written record, or the error text
    std::vector<std::string> log;
    bool times_out = false;  // the run outlasts its limit, which is then made 3 s (not 60)
  } cases[] = {
      {"Reads", "{\"is_first_run\":false,\"users\":[\"ada\"]}\n", "0", "0", R"({"is_first_run":false,"users":["ada"]})",
       {"[check_first_run] Using subprocess fallback",
        "[check_first_run] Success. stdout: {\"is_first_run\":false,\"users\":[\"ada\"]}\n"}},
      {"LogLineBeforeTheJson", "loading\n{\"is_first_run\":true,\"users\":[]}", "0", "0",
       "Failed to parse response: expected value at line 1 column 1. Output: loading\n{\"is_first_run\":true,\"users\":[]}",
       {"[check_first_run] Using subprocess fallback",
        "[check_first_run] Success. stdout: loading\n{\"is_first_run\":true,\"users\":[]}"}},
      {"FailureStatus", std::string(600, 'o'), "1", "0", R"({"is_first_run":true,"users":[]})",
       {"[check_first_run] Using subprocess fallback", "[check_first_run] Backend failed with status: exit code: 1",
        "[check_first_run] stdout: " + std::string(500, 'o'), "[check_first_run] stderr: "}},
      {"TooSlow", "{}", "0", "30000", R"({"is_first_run":true,"users":[]})",
       {"[check_first_run] Using subprocess fallback", "[check_first_run] Backend failed: timed out after 3s"}, true},
  };
  // The runs that answer keep the whole 60 s of real time, however slow the machine; only the run
  // that must time out has its limit cut to 3 s, so that it is waited for no longer.
  const bridge::SidecarTimings previous = bridge::sidecar_timings();
  bridge::SidecarTimings fast = previous;
  fast.request_second = std::chrono::milliseconds(50);
  for (const auto& c : cases) {
    bridge::set_sidecar_timings(c.times_out ? fast : previous);
    log.clear();
    set_env("FAKE_BACKEND_ONESHOT_STDOUT", c.out);
    set_env("FAKE_BACKEND_ONESHOT_EXIT", c.exit_code);
    set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", c.sleep_ms);
    const auto answer = call("check_first_run");
    EXPECT_EQ(answer.ok ? *answer.raw_json : answer.error, c.answer) << c.name;
    EXPECT_EQ(first_run_log(), c.log) << c.name;
  }
  bridge::set_sidecar_timings(previous);
  EXPECT_FALSE(bridge::sidecar_ready());
}

using bridge::testing::resident_bytes;

// A backend that writes without end (gigabytes, were it read whole): the command's own run reads
// at most the bound every reader of the backend takes (here 4 MiB), ends the child and answers the
// default.
TEST_F(AccountCommands, FirstRunOwnRunOfEndlessOutputIsBoundedAndAnswersTheDefault) {
  set_env("FAKE_BACKEND_ONESHOT_ENDLESS", "1");
  small_output_bound();
  const std::size_t start = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{start};
  std::thread sampler([&] {
    while (!done.load()) {
      const std::size_t now = resident_bytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto answer = call("check_first_run");
  done = true;
  sampler.join();
  EXPECT_EQ(answer.ok ? *answer.raw_json : answer.error, R"({"is_first_run":true,"users":[]})");
  EXPECT_EQ(first_run_log(), (std::vector<std::string>{"[check_first_run] Using subprocess fallback",
                                                       "[check_first_run] Backend failed: wrote more than 4 MiB of output"}));
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps freed memory in quarantine
  EXPECT_LT(peak.load() - start, std::size_t{64} * 1024 * 1024) << "peak " << peak.load() << " start " << start;
#endif
  // The child was ended, not left writing (TearDown checks that no child is left).
}

TEST_F(AccountCommands, FirstRunWhenTheBackendCannotBeStarted) {
  // The script is there, and an interpreter whose run cannot be started.
  std::ofstream(dir.path() / "gui_bridge.py") << "";
  auto launcher = std::make_shared<bridge::testing::FakeLauncher>(std::vector<std::string>{"python3"});
  launcher->runs_fail = true;
  const bridge::Host previous = bridge::set_host(bridge::testing::make_host(dir.path() / "none" / "velms", dir.path(), launcher));
  const auto answer = call("check_first_run");
  bridge::set_host(previous);
  EXPECT_EQ(answer.ok ? *answer.raw_json : answer.error, R"({"is_first_run":true,"users":[]})");
  ASSERT_EQ(first_run_log().size(), 2u);
  EXPECT_EQ(first_run_log()[1], "[check_first_run] Failed to execute backend: No such file or directory (os error 2)");
}

TEST(AccountFirstChars, CountsCharactersNotBytes) {
  EXPECT_EQ(accounts::first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(accounts::first_chars("a\xFF" "b", 2), "a\xEF\xBF\xBD");
  EXPECT_EQ(accounts::first_chars("ab", 5), "ab");
}

// Neither the packaged backend nor the script: the first-run check fails at once with the places
// looked at (the start screen shows them), and nothing is started; either form alone is enough.
TEST_F(AccountCommands, FirstRunWithoutAnyBackendNamesThePlacesLookedAt) {
  auto launcher = std::make_shared<bridge::testing::FakeLauncher>(std::vector<std::string>{});
  const auto program = dir.path() / "app" / "velms";
  const auto work = dir.path() / "work";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::create_directories(work);
  const bridge::Host previous = bridge::set_host(bridge::testing::make_host(program, work, launcher));
  const auto shown = [](const std::filesystem::path& p) { return bridge::display_path(p); };
  const auto missing = call("check_first_run");
  // The script was looked for in the working folder and in every folder above it.
  std::string script_places;
  for (auto at = work;; at = at.parent_path()) {
    script_places += "\n" + shown(at / "gui_bridge.py");
    if (at.parent_path() == at) break;
  }
  EXPECT_EQ(missing.error, "NO_BACKEND_FOUND: no backend was found. Looked for:\n" +
                               shown(program.parent_path() / "velms-backend" / "velms-backend") + "\n" +
                               shown(program.parent_path() / "velms-backend") + script_places);
  EXPECT_TRUE(first_run_log().empty());
  EXPECT_TRUE(launcher->calls().empty());

  // With the script, the check goes on (here to a run that cannot start: the default answer).
  std::ofstream(work / "gui_bridge.py") << "";
  const auto with_script = call("check_first_run");
  EXPECT_TRUE(with_script.ok) << with_script.error;
  std::filesystem::remove(work / "gui_bridge.py");
  // A placeholder beside the program (1024 bytes or less) is no backend.
  std::ofstream(program.parent_path() / "velms-backend") << "x";
  EXPECT_EQ(call("check_first_run").error.rfind("NO_BACKEND_FOUND: ", 0), 0u);
  bridge::set_host(previous);
}

}  // namespace
