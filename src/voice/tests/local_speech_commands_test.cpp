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

// Drives each command by name with JSON arguments, as a caller would, and checks it at three
// points. Tables of cases give the backend name's arguments in the order they must appear,
// together with any limit that differs from the usual one. Canned answers then show that a reply
// saying the work failed still counts as a successful call. The last table holds calls that must
// end in an exact error text, so changing a message or an argument's name means changing its row.
class LocalSpeechCommands : public shell::testing::CommandTest {};

using shell::testing::LineCase;

// Installs and set-ups may take an hour and are never sent twice; the others have the runner's 60 s.
constexpr shell::testing::Marks kHour = {.limit = 3600, .resendable = false};

TEST_F(LocalSpeechCommands, RequestLinesLimitsAndResends) {
  // The nested braces make an object, {"userId":"ada"}, because the inner list is a pair that
  // starts with a string.
  const json ada = {{"userId", "ada"}};
  // In the preference rows an absent or null option adds nothing, while false and the empty text
  // are real values and are sent. With both set, --model-variant comes before
  // --use-flash-attention, although that row names useFlashAttention first.
  const std::vector<LineCase> cases = {
      {"check_qwen3_status", ada, {"ada"}},
      {"download_qwen3_model", {{"userId", "ada"}, {"modelName", "1.7B-Base"}}, {"ada", "1.7B-Base"}},
      {"get_qwen3_download_progress", {{"userId", "ada"}, {"downloadId", "dl-1"}}, {"ada", "dl-1"}},
      {"cancel_qwen3_download", {{"userId", "ada"}, {"downloadId", "dl-1"}}, {"ada", "dl-1"}},
      {"delete_qwen3_model", {{"userId", "ada"}, {"modelName", "0.6B-Base"}}, {"ada", "0.6B-Base"}},
      {"update_qwen3_preferences", ada, {"ada"}},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"useFlashAttention", false}},
       {"ada", "--use-flash-attention", "false"}},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"modelVariant", ""}}, {"ada", "--model-variant", ""}},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"useFlashAttention", true}, {"modelVariant", "0.6B"}},
       {"ada", "--model-variant", "0.6B", "--use-flash-attention", "true"}},
      {"update_qwen3_preferences", {{"userId", "ada"}, {"modelVariant", nullptr}, {"useFlashAttention", nullptr}},
       {"ada"}},
      {"check_local_tts_models", ada, {"ada"}},
      {"update_local_tts_models", ada, {"ada"}, json::object(), kHour},
      {"check_kokoro_status", ada, {"ada"}},
      {"get_tts_progress", ada, {"ada"}},
      {"check_wsl2_tts_status", ada, {"ada"}},
      {"setup_wsl2_tts", ada, {"ada"}, json::object(), kHour},
      {"get_wsl2_tts_setup_progress", ada, {"ada"}},
      {"start_wsl2_tts_server", ada, {"ada"}},
      {"stop_wsl2_tts_server", ada, {"ada"}},
      {"uninstall_wsl2_tts", ada, {"ada"}},
      {"install_wsl2", json::object(), json::array(), json::object(), kHour},
  };
  expect_lines(cases);
}

TEST_F(LocalSpeechCommands, ARefusedReplyIsAResultHandedOverAsTheBackendWroteIt) {
  const json refused = {{"success", false}, {"error", "WSL2 is not installed"}, {"extra", {1, 2}}};
  const json progress = {{"success", true}, {"status", "downloading"}, {"percentage", 42.5}, {"files_total", 7}};
  // Answers are keyed by the backend's hyphenated name, while call() below takes the underscored
  // command name.
  answer_with({{"setup-wsl2-tts", refused}, {"get-qwen3-download-progress", progress}});
  const auto setup = call("setup_wsl2_tts", {{"userId", "ada"}});
  ASSERT_TRUE(setup.ok) << setup.error;
  // Both sides are compared as parsed values, so the unnamed key "extra" and its array must
  // survive, but spacing and key order do not matter here.
  EXPECT_EQ(json::parse(setup.result_text()), refused);
  const auto poll = call("get_qwen3_download_progress", {{"userId", "ada"}, {"downloadId", "d1"}});
  ASSERT_TRUE(poll.ok) << poll.error;
  EXPECT_EQ(json::parse(poll.result_text()), progress);
}

TEST_F(LocalSpeechCommands, IdentifiersAndMissingArgumentsAreRefusedBeforeAnythingIsSent) {
  // Every row has a single fault, so its message can come from one check alone. Identifier
  // messages say user_id or download_id, while a missing argument is reported under the caller's
  // own spelling, such as downloadId.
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
