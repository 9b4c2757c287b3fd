// The local speech model and speech server commands through the real table and the fake backend:
// their request lines, the hour's limit and the single sending of the long jobs, the identifier
// checks that refuse a call before anything is sent, and replies handed over untouched.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.hpp"

namespace {

using nlohmann::json;
using shell::testing::RefusedCase;

class LocalSpeechCommands : public shell::testing::CommandTest {};

struct LineCase {
  std::string command;
  json body;
  json args;                  // the request line's positional values and flags
  std::optional<int> limit;   // the row's own time limit (none: the runner's 60 s)
  bool resendable;
};

TEST_F(LocalSpeechCommands, RequestLinesLimitsAndResends) {
  const json ada = {{"userId", "ada"}};
  const std::vector<LineCase> cases = {
      {"check_qwen3_status", ada, {"ada"}, std::nullopt, true},
      {"download_qwen3_model", {{"userId", "ada"}, {"modelName", "1.7B-Base"}}, {"ada", "1.7B-Base"}, std::nullopt, true},
      {"get_qwen3_download_progress", {{"userId", "ada"}, {"downloadId", "dl-1"}}, {"ada", "dl-1"}, std::nullopt, true},
      {"cancel_qwen3_download", {{"userId", "ada"}, {"downloadId", "dl-1"}}, {"ada", "dl-1"}, std::nullopt, true},
      {"delete_qwen3_model", {{"userId", "ada"}, {"modelName", "0.6B-Base"}}, {"ada", "0.6B-Base"}, std::nullopt, true},
      {"update_qwen3_preferences", ada, {"ada"}, std::nullopt, true},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"useFlashAttention", false}},
       {"ada", "--use-flash-attention", "false"}, std::nullopt, true},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"modelVariant", ""}}, {"ada", "--model-variant", ""},
       std::nullopt, true},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"useFlashAttention", true}, {"modelVariant", "0.6B"}},
       {"ada", "--model-variant", "0.6B", "--use-flash-attention", "true"}, std::nullopt, true},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"modelVariant", nullptr}, {"useFlashAttention", nullptr}},
       {"ada"}, std::nullopt, true},
      {"check_local_tts_models", ada, {"ada"}, std::nullopt, true},
      {"update_local_tts_models", ada, {"ada"}, 3600, false},
      {"check_kokoro_status", ada, {"ada"}, std::nullopt, true},
      {"get_tts_progress", ada, {"ada"}, std::nullopt, true},
      {"check_wsl2_tts_status", ada, {"ada"}, std::nullopt, true},
      {"setup_wsl2_tts", ada, {"ada"}, 3600, false},
      {"get_wsl2_tts_setup_progress", ada, {"ada"}, std::nullopt, true},
      {"start_wsl2_tts_server", ada, {"ada"}, std::nullopt, true},
      {"stop_wsl2_tts_server", ada, {"ada"}, std::nullopt, true},
      {"uninstall_wsl2_tts", ada, {"ada"}, std::nullopt, true},
      {"install_wsl2", json::object(), json::array(), 3600, false},
  };
  for (const auto& c : cases) {
    expect_line(c.command, c.body, line(shell::testing::dashed(c.command), c.args, json::object()));
    shell::testing::expect_marks(c.command, c.body, {.limit = c.limit, .resendable = c.resendable});
  }
}

TEST_F(LocalSpeechCommands, ARefusedReplyIsAResultHandedOverAsTheBackendWroteIt) {
  const json refused = {{"success", false}, {"error", "WSL2 is not installed"}, {"extra", {1, 2}}};
  const json progress = {{"success", true}, {"status", "downloading"}, {"percentage", 42.5}, {"files_total", 7}};
  answer_with({{"setup-wsl2-tts", refused}, {"get-qwen3-download-progress", progress}});
  const auto setup = call("setup_wsl2_tts", {{"userId", "ada"}});
  ASSERT_TRUE(setup.ok) << setup.error;
  EXPECT_EQ(json::parse(setup.result_text()), refused);
  const auto poll = call("get_qwen3_download_progress", {{"userId", "ada"}, {"downloadId", "d1"}});
  ASSERT_TRUE(poll.ok) << poll.error;
  EXPECT_EQ(json::parse(poll.result_text()), progress);
}

TEST_F(LocalSpeechCommands, IdentifiersAndMissingArgumentsAreRefusedBeforeAnythingIsSent) {
  const std::vector<RefusedCase> cases = {
      {"user with ..", "check_wsl2_tts_status", {{"userId", "a..b"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"empty user", "setup_wsl2_tts", {{"userId", ""}}, "user_id cannot be empty"},
      {"model user", "check_local_tts_models", {{"userId", "a/b"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"download id", "get_qwen3_download_progress", {{"userId", "ada"}, {"downloadId", "../jobs"}},
       "download_id contains invalid characters (path traversal attempt)"},
      {"empty download id", "cancel_qwen3_download", {{"userId", "ada"}, {"downloadId", ""}},
       "download_id cannot be empty"},
      {"control character", "download_qwen3_model", {{"userId", "a\x01"}, {"modelName", "1.7B-Base"}},
       "user_id contains invalid control characters"},
      {"no model name", "download_qwen3_model", {{"userId", "ada"}},
       "invalid args `modelName` for command `download_qwen3_model`: command download_qwen3_model missing required key modelName"},
      {"no download id", "get_qwen3_download_progress", {{"userId", "ada"}},
       "invalid args `downloadId` for command `get_qwen3_download_progress`: command get_qwen3_download_progress missing required key downloadId"},
  };
  expect_each_refused(cases);
}

}  // namespace
