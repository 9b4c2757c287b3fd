// The rows of velm listing and creation: the values and secrets they send, and their replies.

#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <string>
#include <vector>

#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using dispatch::Args;
using dispatch::CommandSpec;
using Secrets = std::vector<std::pair<std::string, std::string>>;

using shell::testing::row;
// The arguments of a call, read as the dispatcher reads them.
constexpr auto read = shell::testing::args_of;

// The row's reply handling: the written text, or the error text.
platform::Result<std::string> reply(std::string_view name, json value) {
  // The value is moved in, so each call needs a JSON value of its own; the tests pass copies and
  // can go on changing theirs.
  auto r = dispatch::read_reply(row(name), std::move(value));
  if (!r) return platform::make_error(r.error_text());
  return r.written()->text;
}

// Eight keys are enough for a velm to be read. The tests below expect 49 keys in the written
// record, so the reader itself adds the ones that are not given here.
const std::string kVelmText =
    R"({"velm_id":"v","name":"n","ai_provider":"p","ai_model":"m","genesis_prompt":"g","favorite_color":"c",)"
    R"("created_at":"t","status":"active"})";

// Holds no avatarFile, avatarStyle or other optional key, so a test adds just what it checks. The
// blanks around the genesis prompt show that it is sent untrimmed.
json base_args() {
  return {{"userId", "u"}, {"name", "Ada"}, {"genesisPrompt", "  kind  "}, {"aiProvider", "ollama"},
          {"aiModel", "deepseek-r1:8b"}, {"voiceModel", "kokoro:af_heart"}, {"ownerPubkey", "02ab"},
          {"password", "hunter2"}, {"encryptGenesis", false}, {"favoriteColor", "#00ff88"},
          {"generateAvatar", false}};
}

// Order matters, since the whole list is compared: the user id stands first without a flag, then
// come eight flag and value pairs, 17 entries in all. The text after --encrypt-genesis is at index
// 14.
const std::vector<std::string> kFixedValues = {
    "u",           "--name",          "Ada",           "--genesis-prompt", "  kind  ",
    "--ai-provider", "ollama",        "--ai-model",    "deepseek-r1:8b",   "--voice-model",
    "kokoro:af_heart", "--owner-pubkey", "02ab",       "--encrypt-genesis", "false",
    "--favorite-color", "#00ff88"};

// An empty optional leaves its key out of the call, while an empty string is sent as a value; the
// two give different tails.
struct AvatarCase {
  std::string name;
  std::optional<std::string> avatar_file;
  bool generate_avatar;
  std::optional<std::string> avatar_style;
  std::vector<std::string> tail;  // the values after the seventeen fixed ones
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AvatarCase; a failing case is then printed by its name.
void PrintTo(const AvatarCase& c, std::ostream* os) { *os << c.name; }

class CreateVelmAvatarTable : public ::testing::TestWithParam<AvatarCase> {};

// A given file wins, even an empty one; without a file, generation adds its flag and then the
// style if there is one; otherwise nothing is added. So a file with generation on and a style
// gives just --avatar-file and the path.
TEST_P(CreateVelmAvatarTable, AvatarValuesByTheFirstRuleThatApplies) {
  auto body = base_args();
  if (GetParam().avatar_file) body["avatarFile"] = *GetParam().avatar_file;
  body["generateAvatar"] = GetParam().generate_avatar;
  if (GetParam().avatar_style) body["avatarStyle"] = *GetParam().avatar_style;
  const auto args = read("create_velm", body);
  const auto values = dispatch::request_values(row("create_velm"), args);
  auto expected = kFixedValues;
  expected.insert(expected.end(), GetParam().tail.begin(), GetParam().tail.end());
  EXPECT_EQ(row("create_velm").subcommand, "create-velm");
  EXPECT_EQ(values, expected);
  EXPECT_EQ(dispatch::backend_secrets(row("create_velm"), args), (Secrets{{"password", "hunter2"}}));
  // The password may travel among the secrets alone, never in the values, which form the request's
  // arguments.
  EXPECT_EQ(std::count(values.begin(), values.end(), "hunter2"), 0);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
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
  auto body = base_args();
  body["encryptGenesis"] = true;
  EXPECT_EQ(dispatch::request_values(row("create_velm"), read("create_velm", body))[14], "true");
}

TEST(ListVelmsResult, WritesTheListOrFailsWithTheCommandText) {
  auto empty = reply("list_velms", json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");

  // The two velms differ in one key each, which shows that the order is kept and that an unknown
  // key is dropped instead of failing the read.
  json two = json::array({json::parse(kVelmText), json::parse(kVelmText)});
  two[0]["velm_id"] = "first";
  two[1]["extra"] = 1;
  auto ok = reply("list_velms", two);
  ASSERT_TRUE(ok) << ok.error_text();
  json written = json::parse(*ok);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["velm_id"], "first");
  EXPECT_EQ(written[1].size(), 49u);
  EXPECT_FALSE(written[1].contains("extra"));

  // The reply must be an array: an object fails on its type, and its own error text, "locked",
  // does not reach the caller.
  auto object = reply("list_velms", json{{"success", false}, {"error", "locked"}});
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error_text(), "Failed to parse list-velms response: invalid type: map, expected a sequence");

  // One bad velm between two good ones fails the whole list; no shortened list is returned.
  json bad = json::array({json::parse(kVelmText), json::parse(kVelmText), json::parse(kVelmText)});
  bad[1].erase("status");
  auto failed = reply("list_velms", bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_text(), "Failed to parse list-velms response: missing field `status`");
}

TEST(CreateVelmResult, WritesTheVelmOrFailsWithTheCommandText) {
  json v = json::parse(kVelmText);
  v["extra"] = "x";
  auto ok = reply("create_velm", v);
  ASSERT_TRUE(ok);
  EXPECT_EQ(json::parse(*ok).size(), 49u);
  EXPECT_EQ(ok->find("extra"), std::string::npos);

  // Unlike the listing, a creation whose reply cannot be read gets a warning before the parse
  // error: the backend has answered, so the velm may exist and a second try could make another.
  v.erase("status");
  auto failed = reply("create_velm", v);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_text(),
            "Not sent again, it may have been carried out. Look at the velm "
            "list before trying again: Failed to parse create-velm response: missing field `status`");
}

}  // namespace
