// The backup, restore and network-token commands through the dispatcher, against the fake backend:
// each request line with its secrets (which are sent always, which only when given), the replies
// read as records, calls refused before anything is sent, and restores that are never sent twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "dispatch/guards.hpp"
#include "table_row.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::Marks;
using shell::testing::RefusedCase;

using shell::testing::kNoSecrets;

// Fixture for the backup tests: it stands in for the file dialogs. Paths are checked through the
// process-wide user-path object, so SetUp gives that object a query over this fixture's own set of
// picks and TearDown takes it away again. A test passes picked_file where the path should be
// accepted, and another path, or picked_file with text after it, where it should be refused.
class BackupCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The base SetUp has run by now. The name is built under the test's own folder, so it differs
    // between runs; expected lines and error texts must therefore be put together from this member
    // and not written out.
    picked_file = (dir.path() / "ada-backup.velm-backup").string();
    // As the scope once did for a path with a NUL, the query takes whatever begins with a pick.
    dispatch::process_user_paths().set_picked_query([this](const fs::path& p) {
      // rfind(f, 0) can match only at position 0, so this is a "begins with" test: with "/t/a"
      // picked, both "/t/a" and "/t/a\n" are accepted here. That makes the control-character cases
      // below meaningful, since their refusal cannot come from this query. Comparing std::string
      // values keeps a NUL and what follows it in the comparison.
      return std::any_of(picked.begin(), picked.end(), [&](const std::string& f) { return p.string().rfind(f, 0) == 0; });
    });
    // The query reads this member when it is called, not when it is installed, so filling the set
    // afterwards is enough. While the set is empty, any_of yields false and no path counts as
    // picked.
    picked = {picked_file};
  }
  // The order is the reverse of SetUp: the query goes before the base takes down what it set up.
  void TearDown() override {
    // The lambda holds this fixture's this pointer while the object it was given to lives as long
    // as the process. Left in place, it would be called by a later test through a destroyed
    // fixture.
    dispatch::process_user_paths().set_picked_query({});
    CommandTest::TearDown();
  }

  // Only the path matters: the tests here never create the file, because the fake backend answers
  // from its table.
  std::string picked_file;
  std::set<std::string> picked;
};

// The fake's answers: typed replies that read, and two untyped ones with extra members.
const json kResults = {
    {"export-account-backup", {{"success", true}, {"file_path", "/b/ada.velm-backup"}, {"velm_count", 3}, {"extra", 1}}},
    {"import-account-backup", {{"success", true}, {"imported_count", 2}, {"skipped_count", 1}, {"user_id", "ada"}}},
    {"import-account-backup-ipfs", {{"success", false}, {"error", "bad signature"}}},
    {"export-account-backup-ipfs", {{"success", true}, {"velm_count", 2}, {"ipfs_cid", "bafyX"}, {"note", {1, 2}}}},
    {"list-account-backups-pinata",
     {{"success", true}, {"backups", {{{"cid", "Qm1"}, {"name", "n"}, {"date", ""}, {"size_bytes", 2048}}}}}},
    {"sync-velm-to-ipfs-backup", {{"success", true}, {"ipfs_cid", "bafyV"}, {"odd", nullptr}}},
    {"authenticate-nft", {{"success", true}, {"token", "tok"}, {"token_expires_at", -5}, {"velmId", "ignored"}}},
    {"get-auth-status", {{"success", true}}},
    {"refresh-auth-token", {{"success", true}, {"token", "t2"}, {"expires_at", 9223372036854775807LL}}},
};

// Each row gives the command, its body, the values expected in the line, the secrets expected
// beside them and the marks of the send. A last element names the backend's command where it is
// not simply the command with dashes, as for get_nft_auth_status. Passwords with inner spaces and
// a content id with outer ones would show up any trimming on the way.
TEST_F(BackupCommands, RequestLinesCarryTheirSecretsExactly) {
  answer_with(kResults);
  // The single masterPassword of a body is expected under two secret names, password and
  // master_password, with the same text.
  const json pw = {{"password", "m pw"}, {"master_password", "m pw"}};
  // Works on a copy of pw, so rows do not affect each other. For example,
  // secrets({{"export_password", "e pw"}}) gives three members: password, master_password and
  // export_password. On an equal key, update would let the extra one win.
  auto secrets = [&](json extra) {
    json s = pw;
    s.update(extra);
    return s;
  };
  // Backups and restores may take 300 s, the listing 30 s; restores are never sent twice.
  const Marks backup_run = {.limit = 300, .finished_before_exit = true};
  // Differs from backup_run only in resendable: a backup may be repeated, while a second restore
  // could write the velms again.
  const Marks restore_run = {.limit = 300, .resendable = false, .finished_before_exit = true};
  const json file_backup = {{"userId", "ada"}, {"exportPath", picked_file}, {"exportPassword", "e pw"}, {"masterPassword", "m pw"}};
  // "_restore" takes the place of a user id when no account is meant yet; it passes the id check
  // and travels as the first value like any other id.
  const json file_restore = {{"userId", "_restore"}, {"importPath", picked_file}, {"importPassword", "old pw"}, {"masterPassword", "m pw"}};
  const json cid_restore = {{"userId", "ada"}, {"ipfsCid", " Qm x "}, {"importPassword", "old pw"}, {"masterPassword", "m pw"}};
  // There is no path in this body, so the user id is the only value expected in the line; the rest
  // goes into the secrets.
  const json ipfs_backup = {{"userId", "ada"}, {"exportPassword", "e pw"}, {"masterPassword", "m pw"}};
  const json velm_backup = {{"userId", "ada"}, {"velmId", "v1"}, {"exportPassword", "e pw"}, {"masterPassword", "m pw"}};
  expect_lines({
      // The file backup sends its signature only when one is given (the empty text counts).
      {"export_account_backup", file_backup, {"ada", picked_file}, secrets({{"export_password", "e pw"}}),
       backup_run},
      {"export_account_backup", shell::testing::with(file_backup, {{"walletSig", nullptr}}),
       {"ada", picked_file}, secrets({{"export_password", "e pw"}}), backup_run},
      {"export_account_backup", shell::testing::with(file_backup, {{"walletSig", ""}}),
       {"ada", picked_file}, secrets({{"export_password", "e pw"}, {"wallet_sig", ""}}), backup_run},
      {"export_account_backup", shell::testing::with(file_backup, {{"walletSig", "SIG"}}),
       {"ada", picked_file}, secrets({{"export_password", "e pw"}, {"wallet_sig", "SIG"}}), backup_run},
      // The others always carry theirs, empty when not given.
      {"export_account_backup_ipfs", ipfs_backup, {"ada"},
       secrets({{"export_password", "e pw"}, {"wallet_sig", ""}}), backup_run},
      {"export_account_backup_ipfs", shell::testing::with(ipfs_backup, {{"walletSig", "SIG"}}), {"ada"},
       secrets({{"export_password", "e pw"}, {"wallet_sig", "SIG"}}), backup_run},
      {"sync_velm_to_ipfs_backup", shell::testing::with(velm_backup, {{"walletSig", nullptr}}),
       {"ada", "v1"}, secrets({{"export_password", "e pw"}, {"wallet_sig", ""}}), backup_run},
      {"import_account_backup", file_restore, {"_restore", picked_file},
       secrets({{"import_password", "old pw"}, {"wallet_sig", ""}, {"wallet_address", ""}}), restore_run},
      {"import_account_backup",
       shell::testing::with(file_restore, {{"walletSig", "SIG"}, {"walletAddress", "bitcoincash:qq"}}), {"_restore", picked_file},
       secrets({{"import_password", "old pw"}, {"wallet_sig", "SIG"}, {"wallet_address", "bitcoincash:qq"}}), restore_run},
      // The content id travels as given (the interface trims it).
      {"import_account_backup_ipfs", shell::testing::with(cid_restore, {{"walletAddress", nullptr}}),
       {"ada", " Qm x "}, secrets({{"import_password", "old pw"}, {"wallet_sig", ""}, {"wallet_address", ""}}), restore_run},
      {"list_account_backups_pinata", {{"userId", "_restore"}, {"pinataJwt", "eyJ.jwt"}}, {"_restore"},
       {{"pinata_jwt", "eyJ.jwt"}}, {.limit = 30}},
      // Network tokens: the master password and the token only as secrets; the status sends none.
      {"authenticate_nft", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "m pw"}}, {"ada", "v1"},
       {{"password", "m pw"}}, {}},
      {"refresh_auth_token", {{"token", "../a/b"}}, json::array(), {{"token", "../a/b"}}, {}},
      {"refresh_auth_token", {{"token", ""}}, json::array(), {{"token", ""}}, {}},
      {"get_nft_auth_status", {{"velmId", "v1"}, {"userId", "ignored"}}, {"v1"}, kNoSecrets, {}, "get-auth-status"},
  });
  // No password, signature or token ever stands among a line's values. The picked file's path is
  // left out of the search: its folder's name is random and may hold any of those letters.
  for (const auto& l : backend_log()) {
    // json::parse throws on a line that is not JSON, such as the "argv: " line of a one-shot run,
    // so this loop relies on the requests having gone to the running backend. Only args is
    // searched, because the secrets hold these texts on purpose.
    auto args = json::parse(l).at("args").dump();
    // After an erase the rest of the text moves down to at, so the next search starts there and
    // skips nothing. With "/t/x" as the path, ["ada","/t/x"] is cut at position 8 to ["ada",""],
    // and the next find ends the loop.
    for (auto at = args.find(picked_file); at != std::string::npos; at = args.find(picked_file, at)) {
      args.erase(at, picked_file.size());
    }
    // Fragments are enough: "pw" catches "m pw", "e pw" and "old pw" alike. The ordinary values,
    // such as "ada", "v1" and "_restore", contain none of the four, so a hit means a secret has
    // moved into args. A new row must keep its plain values free of them too.
    for (const char* secret : {"pw", "SIG", "jwt", "tok"}) EXPECT_EQ(args.find(secret), std::string::npos) << l;
  }
}

// Typed replies are written out again from their record: members the record lacks are dropped
// ("extra", "velmId") and absent ones become null. A reply with success false is still a
// successful call, as the import by content id shows. The number 9223372036854775807 is the
// largest signed 64-bit value and would not survive a detour through a double.
TEST_F(BackupCommands, RepliesAreReadAsTheirRecordsOrPassedOn) {
  answer_with(kResults);
  const json ipfs_backup = {{"userId", "ada"}, {"exportPassword", "e"}, {"masterPassword", "m"}};
  struct Case {
    const char* command;
    json body;
    std::string written;  // the typed reply's text, or the untyped reply's JSON
  } cases[] = {
      {"export_account_backup",
       {{"userId", "ada"}, {"exportPath", picked_file}, {"exportPassword", "e"}, {"masterPassword", "m"}},
       R"({"success":true,"file_path":"/b/ada.velm-backup","velm_count":3,"error":null})"},
      {"import_account_backup",
       {{"userId", "_restore"}, {"importPath", picked_file}, {"importPassword", "i"}, {"masterPassword", "m"}},
       R"({"success":true,"imported_count":2,"skipped_count":1,"user_id":"ada","error":null})"},
      {"import_account_backup_ipfs", {{"userId", "ada"}, {"ipfsCid", "Qm1"}, {"importPassword", "i"}, {"masterPassword", "m"}},
       R"({"success":false,"imported_count":null,"skipped_count":null,"user_id":null,"error":"bad signature"})"},
      {"authenticate_nft", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "m"}},
       R"({"success":true,"authenticated":null,"velm_id":null,"public_key":null,"category_id":null,"nft_verified":null,"token":"tok","token_expires_at":-5,"error":null})"},
      {"get_nft_auth_status", {{"velmId", "v1"}},
       R"({"success":true,"velm_id":null,"registered":null,"can_authenticate":null,"has_nft":null,"category_id":null,"error":null})"},
      {"refresh_auth_token", {{"token", "t"}},
       R"({"success":true,"token":"t2","expires_at":9223372036854775807,"velm_id":null,"error":null})"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.body);
    // The assertions stop the test here because the next steps dereference raw_json, which must
    // hold a value for that.
    ASSERT_TRUE(answer.ok) << c.command << ": " << answer.error;
    ASSERT_TRUE(answer.raw_json.has_value()) << c.command;
    // Compares text, not parsed JSON, so the order of the members and the written nulls are part
    // of what is checked.
    EXPECT_EQ(*answer.raw_json, c.written) << c.command;
  }
  // The untyped replies come back whole, extra members included.
  EXPECT_EQ(call("export_account_backup_ipfs", ipfs_backup).value, kResults["export-account-backup-ipfs"]);
  // kResults is const, so its operator[] cannot insert: a key named here must exist in the table,
  // or the behaviour is undefined.
  EXPECT_EQ(call("list_account_backups_pinata", {{"userId", "_restore"}, {"pinataJwt", "j"}}).value,
            kResults["list-account-backups-pinata"]);
  // The reply's "odd" member is null and has to come back as null, not disappear.
  EXPECT_EQ(call("sync_velm_to_ipfs_backup", {{"userId", "ada"}, {"velmId", "v"}, {"exportPassword", "e"}, {"masterPassword", "m"}}).value,
            kResults["sync-velm-to-ipfs-backup"]);
}

TEST_F(BackupCommands, UnreadableRepliesFailWithTheirCommandsText) {
  // Each reply breaks one rule: a required member is missing, an array is one element short of the
  // record's five, a count is negative, a number is 2^63 and so one above the signed 64-bit range,
  // a text stands for a boolean, and a text stands for the whole record.
  answer_with({{"export-account-backup", {{"velm_count", 1}}},
               {"import-account-backup", json::array({true, 1, 1, nullptr})},
               {"import-account-backup-ipfs", {{"success", true}, {"imported_count", -1}}},
               {"authenticate-nft", {{"success", true}, {"token_expires_at", 9223372036854775808ULL}}},
               {"get-auth-status", {{"success", true}, {"has_nft", "true"}}},
               {"refresh-auth-token", "a token"}});
  struct Case {
    const char* command;
    json body;
    std::string error;
  };
  // A restore is never sent twice: its unreadable answer says it may have been carried out.
  const std::string may_have_run =
      "Not sent again, it may have been carried out. Look at the velm list "
      "before trying again: ";
  // The two restores carry the prefix and the other commands do not, the file backup included,
  // although it also writes something. A command that becomes non-resendable would need its
  // expected text changed here.
  const Case cases[] = {
      {"export_account_backup", {{"userId", "ada"}, {"exportPath", picked_file}, {"exportPassword", "e"}, {"masterPassword", "m"}},
       "Failed to parse export-account-backup response: missing field `success`"},
      {"import_account_backup", {{"userId", "ada"}, {"importPath", picked_file}, {"importPassword", "i"}, {"masterPassword", "m"}},
       may_have_run +
           "Failed to parse import-account-backup response: invalid length 4, expected struct ImportAccountBackupResponse with 5 elements"},
      {"import_account_backup_ipfs", {{"userId", "ada"}, {"ipfsCid", "Qm"}, {"importPassword", "i"}, {"masterPassword", "m"}},
       may_have_run + "Failed to parse import-account-backup-ipfs response: invalid value: integer `-1`, expected u32"},
      {"authenticate_nft", {{"userId", "ada"}, {"velmId", "v"}, {"password", "m"}},
       "Failed to parse authenticate-nft response: invalid value: integer `9223372036854775808`, expected i64"},
      {"get_nft_auth_status", {{"velmId", "v"}},
       "Failed to parse get-auth-status response: invalid type: string \"true\", expected a boolean"},
      {"refresh_auth_token", {{"token", "t"}},
       "Failed to parse refresh-auth-token response: invalid type: string \"a token\", expected struct TokenRefreshResponse"},
  };
  // Unlike the loop over readable replies, nothing is dereferenced here, so plain expectations
  // suffice and one failing case does not hide the next.
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.body);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error, c.error) << c.command;
  }
}

TEST_F(BackupCommands, RefusedBeforeAnythingIsSent) {
  // Lies in the same folder as picked_file but does not begin with its full name, so a check that
  // accepted the whole folder of a pick would be noticed.
  const std::string other = (dir.path() / "elsewhere.velm-backup").string();
  // The shared part of the bodies holds valid passwords only; with() adds the id and the path or
  // content id, so the refusal is due to those.
  const json restore = {{"importPassword", "i"}, {"masterPassword", "m"}};
  const json backup = {{"exportPassword", "e"}, {"masterPassword", "m"}};
  using shell::testing::with;
  // Rows with two bad arguments fix the order of the checks: the error must name the first one, as
  // with user "a/b" and an unpicked path. Ids of 257 characters are one over the limit of 256. The
  // NUL case passes the length 24 (the NUL plus 23 characters) because a string built from the
  // bare literal would end at the NUL and be empty.
  const std::vector<RefusedCase> cases = {
      // A file the user did not pick in this run, however plausible its name.
      {"restore path not picked", "import_account_backup", with(restore, {{"userId", "_restore"}, {"importPath", other}}),
       "Path not allowed: " + other},
      {"restore relative path", "import_account_backup", with(restore, {{"userId", "_restore"}, {"importPath", "ada.velm-backup"}}),
       "Path not allowed: ada.velm-backup"},
      {"backup path not picked", "export_account_backup", with(backup, {{"userId", "ada"}, {"exportPath", "/tmp/../etc/x"}}),
       "Path not allowed: /tmp/../etc/x"},
      // A NUL or another control character after a picked path: refused, whatever the scope says
      // of the text before it, and shown escaped.
      {"restore path with a NUL", "import_account_backup",
       with(restore, {{"userId", "_restore"}, {"importPath", picked_file + std::string("\0/../../../../etc/passwd", 24)}}),
       "Path not allowed: " + picked_file + "\\u0000/../../../../etc/passwd"},
      {"backup path with a line end", "export_account_backup",
       with(backup, {{"userId", "ada"}, {"exportPath", picked_file + "\n"}}), "Path not allowed: " + picked_file + "\\u000a"},
      // The user id first, then the path or the content id.
      {"user before path", "export_account_backup", with(backup, {{"userId", "a/b"}, {"exportPath", other}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"empty user", "import_account_backup", with(restore, {{"userId", ""}, {"importPath", other}}), "user_id cannot be empty"},
      {"cid traversal", "import_account_backup_ipfs", with(restore, {{"userId", "ada"}, {"ipfsCid", "../Qm"}}),
       "ipfs_cid contains invalid characters (path traversal attempt)"},
      {"cid empty", "import_account_backup_ipfs", with(restore, {{"userId", "ada"}, {"ipfsCid", ""}}), "ipfs_cid cannot be empty"},
      {"cid control", "import_account_backup_ipfs", with(restore, {{"userId", "ada"}, {"ipfsCid", "Qm\n"}}),
       "ipfs_cid contains invalid control characters"},
      {"cid after user", "import_account_backup_ipfs", with(restore, {{"userId", ".."}, {"ipfsCid", ""}}),
       "user_id contains invalid characters (path traversal attempt)"},
      {"velm backup velm", "sync_velm_to_ipfs_backup", with(backup, {{"userId", "ada"}, {"velmId", ""}}), "velm_id cannot be empty"},
      {"velm backup both", "sync_velm_to_ipfs_backup", with(backup, {{"userId", ""}, {"velmId", ""}}), "user_id cannot be empty"},
      {"listing user", "list_account_backups_pinata", {{"userId", std::string(257, 'u')}, {"pinataJwt", "j"}},
       "user_id is too long (max 256 characters)"},
      {"nft user first", "authenticate_nft", {{"userId", "a\\b"}, {"velmId", ".."}, {"password", "p"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"nft velm", "authenticate_nft", {{"userId", "a"}, {"velmId", ".."}, {"password", "p"}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"status long id", "get_nft_auth_status", {{"velmId", std::string(257, 'v')}}, "velm_id is too long (max 256 characters)"},
      {"token missing", "refresh_auth_token", json::object(),
       "invalid args `token` for command `refresh_auth_token`: command refresh_auth_token missing required key token"},
  };
  expect_each_refused(cases);
}

// A restore whose reply is lost is not sent again: the backend may already have written the velms.
TEST_F(BackupCommands, ALostRestoreIsNotSentAgain) {
  // The hold goes by the backend's name of the command, with dashes, while the call below uses the
  // one with underscores.
  set_env("FAKE_BACKEND_HOLD", "import-account-backup");
  // Its 300 s limit passes on the test's clock.
  const auto answer = call_with_time_passing(
      "import_account_backup",
      {{"userId", "_restore"}, {"importPath", picked_file}, {"importPassword", "i"}, {"masterPassword", "m"}},
      "import-account-backup", std::chrono::seconds(300));
  EXPECT_FALSE(answer.ok);
  // Read after the call has returned, so a repeat made during the call would already be among the
  // lines.
  const auto lines = backend_log();
  // The quotes are part of the search, so "import-account-backup-ipfs" would not count. Exactly
  // one matters in both directions: none would mean the restore never reached the backend and the
  // test showed nothing, two that it was sent again.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("\"import-account-backup\"") != std::string::npos; }),
            1);
  // A one-shot run logs its arguments on a line beginning "argv: ". Finding none shows that the
  // lost restore was not repeated by that road either.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("argv: "); }));
}

}  // namespace
