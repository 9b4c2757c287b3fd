// The backend requests of velm listing and creation, and the handling of their replies.

#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <string>
#include <vector>

#include "model/velm_requests.hpp"

namespace {

using model::json;

// Holds the eight required fields and nothing else, so a reply built from it reads until a test
// removes one of them.
const std::string kVelm =
    R"({"velm_id":"v","name":"n","ai_provider":"p","ai_model":"m","genesis_prompt":"g","favorite_color":"c",)"
    R"("created_at":"t","status":"active"})";

TEST(ListVelmsRequest, UserIdIsTheOnlyValueAndThePasswordASecret) {
  // The quotes inside the password show that it is stored as given, with no escaping added.
  auto req = model::list_velms_request("user-1", "pw \"secret\"");
  EXPECT_EQ(req.subcommand, "list-velms");
  EXPECT_EQ(req.args, std::vector<std::string>{"user-1"});
  EXPECT_EQ(req.secrets, (std::map<std::string, std::string>{{"password", "pw \"secret\""}}));
  EXPECT_FALSE(req.timeout_secs);
}

// Does not touch the three avatar fields, since the table test sets them for each case. The spaces
// around the prompt must survive: create_velm_request passes it on untrimmed.
model::CreateVelmArgs base_args() {
  model::CreateVelmArgs a;
  a.user_id = "u";
  a.name = "Ada";
  a.genesis_prompt = "  kind  ";
  a.ai_provider = "ollama";
  a.ai_model = "deepseek-r1:8b";
  a.voice_model = "kokoro:af_heart";
  a.owner_pubkey = "02ab";
  a.password = "hunter2";
  a.encrypt_genesis = false;
  a.favorite_color = "#00ff88";
  return a;
}

// The user id comes first without a flag, then eight flag and value pairs: 1 + 8 * 2 = 17 values.
// The order must match create_velm_request exactly, because the test compares whole vectors.
const std::vector<std::string> kFixedValues = {
    "u",           "--name",          "Ada",           "--genesis-prompt", "  kind  ",
    "--ai-provider", "ollama",        "--ai-model",    "deepseek-r1:8b",   "--voice-model",
    "kokoro:af_heart", "--owner-pubkey", "02ab",       "--encrypt-genesis", "false",
    "--favorite-color", "#00ff88"};

struct AvatarCase {
  std::string name;
  std::optional<std::string> avatar_file;
  bool generate_avatar;
  std::optional<std::string> avatar_style;
  std::vector<std::string> tail;  // the values after the seventeen fixed ones
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const AvatarCase& c, std::ostream* os) { *os << c.name; }

class CreateVelmAvatarTable : public ::testing::TestWithParam<AvatarCase> {};

TEST_P(CreateVelmAvatarTable, AvatarValuesByTheFirstRuleThatApplies) {
  auto a = base_args();
  a.avatar_file = GetParam().avatar_file;
  a.generate_avatar = GetParam().generate_avatar;
  a.avatar_style = GetParam().avatar_style;
  auto req = model::create_velm_request(a);
  auto expected = kFixedValues;
  expected.insert(expected.end(), GetParam().tail.begin(), GetParam().tail.end());
  EXPECT_EQ(req.subcommand, "create-velm");
  EXPECT_EQ(req.args, expected);
  EXPECT_EQ(req.secrets, (std::map<std::string, std::string>{{"password", "hunter2"}}));
  // The password may travel only in secrets. EXPECT_EQ does not stop the test, so a password among
  // the arguments is reported here as well as by the list comparison.
  EXPECT_EQ(std::count(req.args.begin(), req.args.end(), "hunter2"), 0);
  EXPECT_FALSE(req.timeout_secs);
}

// A file comes first, then generation, then nothing. A style counts only under generation, so it
// vanishes when a file is set or generation is off. The case name becomes part of the test name,
// so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Avatars, CreateVelmAvatarTable,
    ::testing::Values(
        AvatarCase{"FileWinsOverGeneration", "/tmp/a.png", true, "cyberpunk", {"--avatar-file", "/tmp/a.png"}},
        AvatarCase{"EmptyFileIsStillAFile", "", false, std::nullopt, {"--avatar-file", ""}},
        AvatarCase{"GenerateWithoutStyle", std::nullopt, true, std::nullopt, {"--generate-avatar"}},
        AvatarCase{"GenerateWithStyle", std::nullopt, true, "cyberpunk",
                   {"--generate-avatar", "--avatar-style", "cyberpunk"}},
        AvatarCase{"NoAvatarStyleIgnored", std::nullopt, false, "cyberpunk", {}}),
    [](const auto& info) { return info.param.name; });

TEST(CreateVelmRequest, EncryptGenesisAsText) {
  auto a = base_args();
  a.encrypt_genesis = true;
  // The user id is at index 0 and the value of pair n at 2n; --encrypt-genesis is the seventh
  // pair, so its value is at 14.
  EXPECT_EQ(model::create_velm_request(a).args[14], "true");
  EXPECT_EQ(model::avatar_style_flag(), "--avatar-style");
}

TEST(ListVelmsResult, WritesTheListOrFailsWithTheCommandText) {
  auto empty = model::list_velms_result(json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");

  json two = json::array({json::parse(kVelm), json::parse(kVelm)});
  two[0]["velm_id"] = "first";
  two[1]["extra"] = 1;
  auto ok = model::list_velms_result(two);
  ASSERT_TRUE(ok) << ok.error_text();
  json written = json::parse(*ok);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["velm_id"], "first");
  // The 8 given fields plus 41 absent ones written as null make 49; the extra key is not among
  // them.
  EXPECT_EQ(written[1].size(), 49u);
  EXPECT_FALSE(written[1].contains("extra"));

  auto object = model::list_velms_result(json{{"success", false}, {"error", "locked"}});
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error_text(), "Failed to parse list-velms response: invalid type: map, expected a sequence");

  // Only the middle element is broken, yet no list comes back: one bad velm fails the whole reply.
  json bad = json::array({json::parse(kVelm), json::parse(kVelm), json::parse(kVelm)});
  bad[1].erase("status");
  auto failed = model::list_velms_result(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_text(), "Failed to parse list-velms response: missing field `status`");
}

TEST(CreateVelmResult, WritesTheVelmOrFailsWithTheCommandText) {
  json v = json::parse(kVelm);
  v["extra"] = "x";
  auto ok = model::create_velm_result(v);
  ASSERT_TRUE(ok);
  EXPECT_EQ(json::parse(*ok).size(), 49u);
  EXPECT_EQ(ok->find("extra"), std::string::npos);

  v.erase("status");
  auto failed = model::create_velm_result(v);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_text(), "Failed to parse create-velm response: missing field `status`");
}

}  // namespace
