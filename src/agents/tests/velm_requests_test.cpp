// The velm and skill commands through the dispatcher, against the fake backend: the request line
// of each family, the order of their guards, and calls refused before anything is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "agents/avatar_files.hpp"
#include "bridge/sidecar.hpp"
#include "bridge_test_support.hpp"
#include "call_probe.hpp"
#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::with;
using shell::testing::CallProbe;
using shell::testing::ManualRunner;

// The calls that create, delete or import velms or add experience are never sent twice; the reset
// and the clean-up may take 30 s, the others the runner's own 60 s.
using shell::testing::LineCase;

constexpr shell::testing::Marks kOnce = {.resendable = false};

// A sweep address in its normal form, the same in capitals without its prefix, and a legacy
// address with the normal form of its hash.
const std::string kSweep = "bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn";
const std::string kSweepUpper = "QP5HUQM8QE5LFHUVVTW8GQKXLS33ZJ6NSQJV5JHRCN";
const std::string kSweepLegacy = "3Qhq9dQpp8YjvbJvYTGUbwUzB4P7Yimwur";
const std::string kSweepOfLegacy = "bitcoincash:pr78y59zz80dm3cwuk388r097pupwdguaum9xjs2dd";
constexpr shell::testing::Marks kThirtySeconds = {.limit = 30};

class VelmRequests : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    set_env("TMPDIR", dir.make_dir("tmp").string());
    // Every typed reply reads; the others are the fake's echo of the request.
    const auto path = dir.path() / "results.json";
    json results;
    for (const char* sub : {"cleanup-incomplete-velms", "delete-velm", "reset-velm", "export-velm", "import-velm",
                            "import-from-wallet", "upload-avatar-to-ipfs", "get-velm-skills", "save-velm-skills"}) {
      results[sub] = {{"success", true}};
    }
    results["list-velms"] = json::array();
    std::ofstream(path) << results.dump();
    set_env("FAKE_BACKEND_RESULTS", path.string());
    // Paths "picked" in this run: those the test names.
    dispatch::process_user_paths().set_picked_query([this](const fs::path& p) { return picked_.count(p.string()) > 0; });
  }
  void TearDown() override {
    dispatch::process_user_paths().set_picked_query({});
    CommandTest::TearDown();
  }

  std::string saved_avatar() {
    const auto answer = call("save_cropped_avatar", {{"base64Data", "iVBORw0KGgo="}});
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value.get<std::string>();
  }

  std::set<std::string> picked_;
};

using shell::testing::kNoSecrets;

TEST_F(VelmRequests, Configuration) {
  const std::vector<LineCase> cases = {
      {"update_velm_config", {{"userId", "u"}, {"velmId", "v"}}, {"u", "v", "", "", "", "", ""}, kNoSecrets},
      {"update_velm_config",
       {{"userId", "u"}, {"velmId", "v"}, {"aiModel", "llama3.2"}, {"voiceModel", "kokoro:af"},
        {"favoriteColor", "#00ff88"}, {"ttsEnabled", true}, {"evaluationModel", "mistral:7b"}, {"password", "pw"}},
       {"u", "v", "llama3.2", "kokoro:af", "#00ff88", "true", "mistral:7b"}, {{"password", "pw"}}},
      {"update_velm_config", {{"userId", "u"}, {"velmId", "v"}, {"ttsEnabled", false}, {"password", ""}},
       {"u", "v", "", "", "", "false", ""}, {{"password", ""}}},
      {"update_velm_config",
       {{"userId", "u"}, {"velmId", "v"}, {"aiModel", nullptr}, {"ttsEnabled", nullptr}, {"password", nullptr},
        {"favoriteColor", ""}},
       {"u", "v", "", "", "", "", ""}, kNoSecrets},
  };
  expect_lines(cases);
  // The backend's own failure report is the command's result, untouched.
  const auto echoed = call("update_velm_config", {{"userId", "u"}, {"velmId", "v"}});
  EXPECT_EQ(echoed.value.at("command"), "update-velm-config");
}

// The user id is the only value, the password (quotes and all) a secret.
TEST_F(VelmRequests, Listing) {
  expect_lines({{"list_velms", {{"userId", "user-1"}, {"password", "pw \"secret\""}}, {"user-1"},
                 {{"password", "pw \"secret\""}}}});
}

TEST_F(VelmRequests, Avatars) {
  const std::string avatar = saved_avatar();
  const std::vector<LineCase> cases = {
      {"update_velm_avatar", {{"userId", "u"}, {"velmId", "v"}, {"avatarPath", avatar}}, {"u", "v", avatar}, kNoSecrets},
      // The empty text names no file and keeps its meaning.
      {"update_velm_avatar", {{"userId", "u"}, {"velmId", "v"}, {"avatarPath", ""}}, {"u", "v", ""}, kNoSecrets},
      {"upload_avatar_to_ipfs", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}}, {"u", "v"}, {{"password", "pw"}}},
      {"upload_avatar_to_ipfs", {{"userId", "u"}, {"velmId", "v"}, {"password", ""}}, {"u", "v"}, {{"password", ""}}},
  };
  expect_lines(cases);
  const auto upload = call("upload_avatar_to_ipfs", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}});
  ASSERT_TRUE(upload.raw_json.has_value());
  EXPECT_EQ(*upload.raw_json,
            R"({"success":true,"velm_id":null,"velm_name":null,"avatar_ipfs_cid":null,"ipfs_gateway_url":null,"message":null,"error":null})");
}

TEST_F(VelmRequests, RemovalResetAndCleanUp) {
  const std::vector<LineCase> cases = {
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}}, {"u", "v"}, {{"password", "pw"}}, kOnce},
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", nullptr}}, {"u", "v"},
       {{"password", "pw"}}, kOnce},
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", ""}}, {"u", "v"},
       {{"password", "pw"}}, kOnce},
      // The sweep address goes in its normal form.
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", kSweep}},
       {"u", "v", "--sweep-address", kSweep}, {{"password", "pw"}}, kOnce},
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", " BITCOINCASH:" + kSweepUpper + "\n"}},
       {"u", "v", "--sweep-address", kSweep}, {{"password", "pw"}}, kOnce},
      {"delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", kSweepLegacy}},
       {"u", "v", "--sweep-address", kSweepOfLegacy}, {{"password", "pw"}}, kOnce},
      {"reset_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}}, {"u", "v"}, {{"password", "pw"}}, kThirtySeconds},
      {"cleanup_incomplete_velms", {{"userId", "u"}, {"masterPassword", "mp"}}, {"u"}, {{"password", "mp"}}, kThirtySeconds},
  };
  expect_lines(cases);
  const auto cleanup = call("cleanup_incomplete_velms", {{"userId", "u"}, {"masterPassword", "mp"}});
  ASSERT_TRUE(cleanup.raw_json.has_value());
  EXPECT_EQ(*cleanup.raw_json, R"({"success":true})");
  const auto deleted = call("delete_velm", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}});
  ASSERT_TRUE(deleted.raw_json.has_value());
  EXPECT_EQ(*deleted.raw_json, R"({"success":true,"velm_id":null,"swept_sats":null,"error":null})");
}

// The sweep's address is decoded with its checksum, as a wallet's sweep does: a mistyped one, a
// flag or one split by a line end is refused, with the sweep's own text, before anything is sent.
TEST_F(VelmRequests, ASweepAddressThatDoesNotDecodeIsRefused) {
  const auto del = [](std::string address) {
    return nlohmann::json{{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", std::move(address)}};
  };
  std::string mistyped = kSweep;
  mistyped.back() = mistyped.back() == 'q' ? 'p' : 'q';
  const std::string not_valid = "sweep_address is not a valid Bitcoin Cash address";
  const std::vector<shell::testing::RefusedCase> refused = {
      {"one character mistyped", "delete_velm", del(mistyped), not_valid},
      {"no address", "delete_velm", del("bitcoincash:qq1"), not_valid},
      {"another network's prefix", "delete_velm", del("ecash:" + kSweep.substr(kSweep.find(':') + 1)), not_valid},
      {"a flag", "delete_velm", del("--help"), not_valid},
      {"a line end", "delete_velm", del(kSweep + "\n--force"), not_valid},
  };
  expect_each_refused(refused);
  // The wallet's sweep refuses the same text alike.
  EXPECT_EQ(call("sweep_velm_wallet", {{"userId", "u"}, {"velmId", "v"}, {"password", "pw"}, {"sweepAddress", mistyped}}).error,
            not_valid);
  EXPECT_TRUE(backend_log().empty());
}

TEST_F(VelmRequests, ExportAndImport) {
  const std::string out = (dir.path() / "ada.velm").string();
  const std::string in = (dir.path() / "bob.velm").string();
  picked_ = {out, in};
  const std::vector<LineCase> cases = {
      {"export_velm", {{"velmId", "v"}, {"exportPath", out}, {"exportPassword", "ep"}, {"masterPassword", "mp"}},
       {"v", out}, {{"export_password", "ep"}, {"master_password", "mp"}}, {.finished_before_exit = true}},
      {"import_velm", {{"importPath", in}, {"importPassword", ""}, {"masterPassword", "mp"}}, {in},
       {{"import_password", ""}, {"master_password", "mp"}}, kOnce},
      {"import_velm", {{"importPath", ""}, {"importPassword", "ip"}, {"masterPassword", "mp"}}, {""},
       {{"import_password", "ip"}, {"master_password", "mp"}}, kOnce},
      {"import_from_wallet", {{"userId", "u"}, {"walletWif", ""}, {"categoryId", "ab12"}, {"password", "mp"}},
       {"u", "--category-id", "ab12"}, {{"password", "mp"}, {"wallet_wif", ""}}, kOnce},
      {"import_from_wallet", {{"userId", "_restore"}, {"walletWif", "K1"}, {"categoryId", ""}, {"password", "mp"}},
       {"_restore", "--category-id", ""}, {{"password", "mp"}, {"wallet_wif", "K1"}}, kOnce},
  };
  expect_lines(cases);
}

TEST_F(VelmRequests, Skills) {
  const std::vector<LineCase> cases = {
      {"get_velm_skills", {{"userId", "u"}, {"velmId", "v"}}, {"u", "v"}, kNoSecrets},
      {"save_velm_skills", {{"userId", "u"}, {"velmId", "v"}, {"skillsJson", "not json {"}}, {"u", "v", "not json {"}, kNoSecrets},
      {"unlock_skill", {{"userId", "u"}, {"velmId", "v"}, {"skillId", "../x/y"}}, {"u", "v", "../x/y"}, kNoSecrets},
      {"add_skill_xp", {{"userId", "u"}, {"velmId", "v"}, {"skillId", "s"}, {"xpAmount", -5}}, {"u", "v", "s", "-5"}, kNoSecrets, kOnce},
      {"add_skill_xp", {{"userId", "u"}, {"velmId", "v"}, {"skillId", "s"}, {"xpAmount", 25}, {"evidenceBlockId", nullptr}},
       {"u", "v", "s", "25"}, kNoSecrets, kOnce},
      {"add_skill_xp",
       {{"userId", "u"}, {"velmId", "v"}, {"skillId", "s"}, {"xpAmount", 2147483647}, {"evidenceBlockId", ""}},
       {"u", "v", "s", "2147483647", ""}, kNoSecrets, kOnce},
      {"add_skill_xp",
       {{"userId", "u"}, {"velmId", "v"}, {"skillId", "s"}, {"xpAmount", 0}, {"evidenceBlockId", "block-7"}},
       {"u", "v", "s", "0", "block-7"}, kNoSecrets, kOnce},
  };
  expect_lines(cases);
  // An untyped reply is returned as it came.
  const auto unlocked = call("unlock_skill", {{"userId", "u"}, {"velmId", "v"}, {"skillId", "s"}});
  EXPECT_EQ(unlocked.value, (json{{"command", "unlock-skill"}, {"args", {"u", "v", "s"}}, {"secrets", json::object()}}));
}

// Refused calls, each with the text of its first failing guard; none of them reaches the backend.
TEST_F(VelmRequests, GuardsRefuseInTheirOrderAndNothingIsSent) {
  const std::string avatar = saved_avatar();
  const std::string picked = (dir.path() / "picked.velm").string();
  picked_ = {picked};
  // A file in the avatar folder that the shell did not write in this run, and a link to a saved one.
  const std::string planted = (fs::path(avatar).parent_path() / "cropped_1.png").string();
  std::ofstream(planted) << "x";
  const std::string linked = (dir.path() / "link.png").string();
  fs::create_symlink(avatar, linked);

  const json u_v = {{"userId", "u"}, {"velmId", "v"}};
  const shell::testing::RefusedCase cases[] = {
      // Identifiers first, the user before the velm, then the path.
      {"user before velm and path", "update_velm_avatar", {{"userId", "a/b"}, {"velmId", ""}, {"avatarPath", "/etc/passwd"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"velm before path", "update_velm_avatar", {{"userId", "u"}, {"velmId", ""}, {"avatarPath", "/etc/passwd"}},
       "velm_id cannot be empty"},
      {"path not the shell's", "update_velm_avatar", with(u_v, {{"avatarPath", "/etc/passwd"}}),
       "Path not allowed: /etc/passwd"},
      {"planted avatar", "update_velm_avatar", with(u_v, {{"avatarPath", planted}}), "Path not allowed: " + planted},
      {"link to an avatar", "update_velm_avatar", with(u_v, {{"avatarPath", linked}}), "Path not allowed: " + linked},
      {"relative avatar", "update_velm_avatar", with(u_v, {{"avatarPath", "velms_avatars/x.png"}}),
       "Path not allowed: velms_avatars/x.png"},
      // A picked path is no avatar, and an avatar is no picked path.
      {"picked path as avatar", "update_velm_avatar", with(u_v, {{"avatarPath", picked}}),
       "Path not allowed: " + picked},
      {"avatar as export path", "export_velm", {{"velmId", "v"}, {"exportPath", avatar}, {"exportPassword", "e"}, {"masterPassword", "m"}},
       "Path not allowed: " + avatar},
      {"export velm id", "export_velm", {{"velmId", ".."}, {"exportPath", "/home/u/x"}, {"exportPassword", "e"}, {"masterPassword", "m"}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"export path not picked", "export_velm", {{"velmId", "v"}, {"exportPath", picked + ".other"}, {"exportPassword", "e"}, {"masterPassword", "m"}},
       "Path not allowed: " + picked + ".other"},
      {"import of a key file", "import_velm", {{"importPath", "/root/.ssh/id_rsa"}, {"importPassword", "i"}, {"masterPassword", "m"}},
       "Path not allowed: /root/.ssh/id_rsa"},
      {"relative import", "import_velm", {{"importPath", "relative.velm"}, {"importPassword", "i"}, {"masterPassword", "m"}},
       "Path not allowed: relative.velm"},
      // The configuration's ids are checked too.
      {"config velm too long", "update_velm_config", {{"userId", "u"}, {"velmId", std::string(257, 'v')}},
       "velm_id is too long (max 256 characters)"},
      {"config user control", "update_velm_config", {{"userId", "u\x01"}, {"velmId", "v"}},
       "user_id contains invalid control characters"},
      {"delete user first", "delete_velm", {{"userId", "u/1"}, {"velmId", ""}, {"password", "p"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"reset velm backslash", "reset_velm", {{"userId", "u"}, {"velmId", "a\\b"}, {"password", "p"}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"clean-up empty user", "cleanup_incomplete_velms", {{"userId", ""}, {"masterPassword", "m"}},
       "user_id cannot be empty"},
      {"wallet import user", "import_from_wallet", {{"userId", ".."}, {"walletWif", ""}, {"categoryId", "c"}, {"password", "p"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"skills empty user", "get_velm_skills", {{"userId", ""}, {"velmId", ".."}}, "user_id cannot be empty"},
      {"skills velm dots", "save_velm_skills", {{"userId", "u"}, {"velmId", "x..y"}, {"skillsJson", "{}"}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"unlock empty velm", "unlock_skill", {{"userId", "u"}, {"velmId", ""}, {"skillId", "s"}},
       "velm_id cannot be empty"},
      {"xp velm slash", "add_skill_xp", {{"userId", "u"}, {"velmId", "v/w"}, {"skillId", "s"}, {"xpAmount", 1}},
       "velm_id contains invalid characters (path traversal attempt)"},
      {"upload empty velm", "upload_avatar_to_ipfs", {{"userId", "u"}, {"velmId", ""}, {"password", "p"}},
       "velm_id cannot be empty"},
      // Arguments are read before any guard.
      {"xp amount read first", "add_skill_xp", {{"userId", ""}, {"velmId", "v"}, {"skillId", "s"}, {"xpAmount", 2147483648LL}},
       "invalid args `xpAmount` for command `add_skill_xp`: invalid value: integer `2147483648`, expected i32"},
      {"upload without password", "upload_avatar_to_ipfs", {{"userId", "u"}, {"velmId", "v"}},
       "invalid args `password` for command `upload_avatar_to_ipfs`: command upload_avatar_to_ipfs missing required key password"},
      {"wallet key null", "import_from_wallet", {{"userId", "u"}, {"walletWif", nullptr}, {"categoryId", "c"}, {"password", "p"}},
       "invalid args `walletWif` for command `import_from_wallet`: invalid type: null, expected a string"},
  };
  expect_each_refused(cases);
  // The same avatar and path, as the shell wrote or the user picked them, go through.
  EXPECT_TRUE(call("update_velm_avatar", with(u_v, {{"avatarPath", avatar}})).ok);
  EXPECT_TRUE(call("import_velm", {{"importPath", picked}, {"importPassword", "i"}, {"masterPassword", "m"}}).ok);
  EXPECT_EQ(requests().size(), 2u);
}

// create_velm's guards on a limiter of its own (the process-wide one allows one creation in 5 s).
TEST_F(VelmRequests, CreateVelmTakesOnlyAnAvatarTheShellWrote) {
  const std::string avatar = saved_avatar();
  auto guards = [&](json avatar_file) {
    json body = {{"userId", "u"}, {"name", "Ada"}, {"genesisPrompt", "g"}, {"aiProvider", "ollama"},
                 {"aiModel", "llama3.2"}, {"voiceModel", "kokoro:af"}, {"ownerPubkey", "02ab"}, {"password", "pw"},
                 {"encryptGenesis", false}, {"favoriteColor", "#00ff88"}, {"generateAvatar", false},
                 {"avatarFile", avatar_file}};
    dispatch::RateLimiter limiter;
    return dispatch::check_guards(shell::testing::row("create_velm"), shell::testing::args_of("create_velm", body), limiter);
  };
  EXPECT_EQ(guards("/home/u/.ssh/id_rsa").error_text(), "Path not allowed: /home/u/.ssh/id_rsa");
  EXPECT_EQ(guards((fs::path(avatar).parent_path() / "other.png").string()).error_text(),
            "Path not allowed: " + (fs::path(avatar).parent_path() / "other.png").string());
  EXPECT_TRUE(guards(avatar).ok());
  EXPECT_TRUE(guards("").ok());
  EXPECT_TRUE(guards(nullptr).ok());
}

// Experience points whose reply is lost are not sent a second time (a second sending would add
// them twice): the call fails, the backend got its line once, and no one-shot run adds them.
TEST_F(VelmRequests, LostSkillXpIsNotSentAgain) {
  set_env("FAKE_BACKEND_HOLD", "add-skill-xp");
  // The runner's 60 s limit passes on the test's clock.
  const auto answer = call_with_time_passing(
      "add_skill_xp", {{"userId", "u1"}, {"velmId", "v1"}, {"skillId", "s"}, {"xpAmount", 5}}, "add-skill-xp",
      std::chrono::seconds(60));
  EXPECT_FALSE(answer.ok);
  const auto lines = backend_log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("\"command\":\"add-skill-xp\"") != std::string::npos; }),
            1);
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("argv: "); }));
}

}  // namespace
