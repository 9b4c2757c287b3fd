// The mint commands through the dispatcher, against the fake backend: the request lines of every
// avatar case, the avatar path the shell must have written, and calls refused before sending.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bridge_test_support.hpp"
#include "command_fixture.hpp"
#include "table_row.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how a call body becomes the backend's request line. The fixture prepares a canned reply,
// and its helpers build a valid body and the arguments expected from it, so a test states only
// what differs. One test then compares request lines and the returned record, one checks the
// refusals, and the last compares two rows of the command table without any backend.
const json kMintReply = {{"pending_id", "p1"}, {"velm_id", "v1"}, {"wc_transaction", "{}"}, {"category_id", "c"},
                         {"commitment", "00"}};

class MintRequests : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The temporary folder is a subfolder of the test's own directory, so a file placed directly
    // in that directory lies outside it.
    set_env("TMPDIR", dir.make_dir("tmp").string());
    answer_with({{"prepare-velm-mint", kMintReply}});
  }

  std::string saved_avatar() {
    const auto answer = call("save_cropped_avatar", {{"base64Data", "iVBORw0KGgo="}});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so can't
    // be used in a function that returns a string.
    EXPECT_TRUE(answer.ok) << answer.error;
    return answer.value.get<std::string>();
  }

  static json body(json more) {
    json b = {{"userId", "u"},         {"name", "Ada"},           {"genesisPrompt", "Be kind"},
              {"aiProvider", "ollama"}, {"aiModel", "llama3.2"},    {"voiceModel", "kokoro:af"},
              {"ownerPubkey", "02ab"},  {"userAddress", "bitcoincash:qq1"}, {"password", "pw"},
              {"encryptGenesis", true}, {"favoriteColor", "#00ff88"}, {"generateAvatar", false}};
    // Replaces or adds top-level keys. A nullptr stays in the body as an explicit null; it does
    // not remove the key.
    b.update(more);
    return b;
  }

  // The user id comes first without a flag, then nine flag and value pairs. The password is left
  // out because it is expected under the line's secrets.
  static std::vector<std::string> fixed(std::string voice = "kokoro:af", std::string encrypt = "true") {
    return {"u",          "--name",          "Ada",   "--genesis-prompt", "Be kind",         "--ai-provider", "ollama",
            "--ai-model", "llama3.2",        "--voice-model", voice,     "--owner-pubkey",  "02ab",
            "--user-address", "bitcoincash:qq1", "--encrypt-genesis", encrypt, "--favorite-color", "#00ff88"};
  }
};

TEST_F(MintRequests, PrepareSendsTheFixedFlagsThenOneAvatarGroup) {
  const std::string avatar = saved_avatar();
  auto plus = [](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  struct Case {
    json more;
    std::vector<std::string> args;
  };
  // A null file counts as no file, and a style without generation adds nothing. False is sent as
  // the text "false", and an empty voice keeps its flag with an empty value.
  const Case cases[] = {
      // A file wins over generation and style.
      {{{"avatarFile", avatar}, {"generateAvatar", true}, {"avatarStyle", "anime"}},
       plus(fixed(), {"--avatar-file", avatar})},
      {{{"generateAvatar", true}}, plus(fixed(), {"--generate-avatar"})},
      {{{"generateAvatar", true}, {"avatarStyle", "pixel"}, {"avatarFile", nullptr}},
       plus(fixed(), {"--generate-avatar", "--avatar-style", "pixel"})},
      {{{"generateAvatar", false}, {"avatarStyle", "pixel"}}, fixed()},
      {{{"encryptGenesis", false}, {"voiceModel", ""}}, fixed("", "false")},
  };
  // Each preparation sets up a pending registration in the backend: never sent twice; the
  // runner's default time limit.
  for (const auto& c : cases) {
    expect_line("prepare_velm_mint", body(c.more), line("prepare-velm-mint", c.args, {{"password", "pw"}}));
    shell::testing::expect_marks("prepare_velm_mint", body(c.more), {.resendable = false, .rate_key = "prepare_velm_mint"});
  }
  // 1 user id + 9 pairs * 2 = 19.
  ASSERT_EQ(fixed().size(), 19u);
  const auto answer = call("prepare_velm_mint", body(json::object()));
  ASSERT_TRUE(answer.raw_json.has_value());
  // Compared as text to pin the field order: nlohmann's json sorts keys, so dumping kMintReply
  // would put category_id first.
  EXPECT_EQ(*answer.raw_json,
            R"({"pending_id":"p1","velm_id":"v1","wc_transaction":"{}","category_id":"c","commitment":"00"})");
}

TEST_F(MintRequests, PrepareRefusesBeforeSending) {
  const std::string planted = (dir.path() / "avatar.png").string();
  std::ofstream(planted) << "x";
  // Both values are bad, and the expected text shows that the user id is reported first.
  expect_refused("prepare_velm_mint", body({{"userId", "a/b"}, {"avatarFile", "/etc/passwd"}}),
                 "user_id contains invalid characters (path traversal attempt)");
  // The file exists, so the refusal is about where it lies, not about a missing file.
  expect_refused("prepare_velm_mint", body({{"avatarFile", planted}}), "Path not allowed: " + planted);
  expect_refused("prepare_velm_mint", body({{"userAddress", nullptr}}),
                 "invalid args `userAddress` for command `prepare_velm_mint`: invalid type: null, expected a string");
}

TEST(MintRows, TheAvatarGroupIsCreateVelms) {
  const auto& prepare = shell::testing::row("prepare_velm_mint");
  const auto& create = shell::testing::row("create_velm");
  ASSERT_TRUE(prepare.request && create.request);
  auto avatar_group = [](const dispatch::CommandSpec& s) {
    std::vector<dispatch::RequestValue> group;
    for (const auto& v : *s.request) {
      // The prefix catches keys such as avatarFile and avatarStyle; generateAvatar doesn't start
      // with it and is named separately.
      if (v.key.starts_with("avatar") || v.key == "generateAvatar") group.push_back(v);
    }
    return group;
  };
  // Vector equality also compares order, so reordering the group in just one row fails here.
  EXPECT_EQ(avatar_group(prepare), avatar_group(create));
}

}  // namespace
