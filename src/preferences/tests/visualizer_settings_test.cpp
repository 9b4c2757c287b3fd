// The two visualizer-settings commands against the fake backend: the password as the last
// positional value (the empty text when none is given) and never on a one-shot run's command line,
// the reply read as the settings record in both its forms, and refused calls that send nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "table_row.hpp"

namespace {

using nlohmann::json;
using shell::testing::with;

// The two identifiers both commands need. get_visualizer_settings accepts this body as it is;
// save_visualizer_settings also needs the settings text.
const json kUv = {{"userId", "ada"}, {"velmId", "v1"}};
// A full settings reply, with values that differ from the record's defaults, so a field lost on
// the way shows up in the comparison.
const json kStored = {{"enabled", true},           {"waveform_style", 7},  {"color_theme", "fire"},
                      {"gradient_style", "solid"}, {"sensitivity", 80},    {"animation_smoothness", "ultra"},
                      {"audio_offset_ms", -120},   {"frequency_range", 35}, {"output_monitor", 2}};
// The same settings as kStored, written as text with the keys in the order of the record's
// fields(). It serves both as the expected result of reading and as the settings text of a save.
constexpr const char* kStoredText =
    R"({"enabled":true,"waveform_style":7,"color_theme":"fire","gradient_style":"solid","sensitivity":80,)"
    R"("animation_smoothness":"ultra","audio_offset_ms":-120,"frequency_range":35,"output_monitor":2})";

class VisualizerSettings : public shell::testing::CommandTest {};

// A password that is missing and one that is null both go out as the empty text. The number of
// values therefore stays the same, three for reading and four for saving, and the backend finds
// the password in the last place each time.
TEST_F(VisualizerSettings, PasswordIsTheLastPositionalValueAndNoSecretIsSent) {
  answer_with({{"get-visualizer-settings", kStored}, {"save-visualizer-settings", {{"success", true}}}});
  // Both are sent again after a lost connection, never run one-shot (the password would stand on
  // its command line), and have the runner's 60 s.
  const shell::testing::Marks marks = {.oneshot = false};
  const json none = json::object();
  expect_lines({
      {"get_visualizer_settings", with(kUv, {{"password", "pw"}}), {"ada", "v1", "pw"}, none, marks},
      {"get_visualizer_settings", kUv, {"ada", "v1", ""}, none, marks},
      {"get_visualizer_settings", with(kUv, {{"password", nullptr}}), {"ada", "v1", ""}, none, marks},
      {"save_visualizer_settings", with(kUv, {{"settings", kStoredText}, {"password", "pw"}}), {"ada", "v1", kStoredText, "pw"},
       none, marks},
      {"save_visualizer_settings", with(kUv, {{"settings", kStoredText}}), {"ada", "v1", kStoredText, ""}, none, marks},
      // The settings text is neither parsed nor checked.
      {"save_visualizer_settings", with(kUv, {{"settings", "not json {"}, {"password", nullptr}}), {"ada", "v1", "not json {", ""},
       none, marks},
  });
}

// Unlike the configuration commands, this one reads the reply into VisualizerSettingsResponse and
// writes it out again. Unknown keys therefore disappear, a missing output_monitor is written as 0,
// and a value of the wrong type fails the call.
TEST_F(VisualizerSettings, TheReplyReadsAsTheSettingsRecord) {
  // A reply that cannot be read fails with this prefix, which carries the backend's command name,
  // followed by the reader's own message.
  const std::string prefix = "Failed to parse get-visualizer-settings response: ";
  // An array is read by position in the order of fields(). Eight elements end at frequency_range
  // and leave output_monitor at 0, a ninth sets it, seven lack a required field and ten are one
  // too many. The default covers an absent output_monitor, not a null one. The number 2147483648
  // is one more than a signed 32-bit integer holds. The reply with success false fails because it
  // has no settings, starting with enabled.
  const struct {
    const char* name;
    json reply;
    bool ok;
    std::string expected;  // the written record, or the failure
  } cases[] = {
      {"all nine", kStored, true, kStoredText},
      {"extra keys are dropped", with(kStored, {{"zeta", 1}, {"success", true}}), true, kStoredText},
      {"no output monitor means the overlay", [] { json r = kStored; r.erase("output_monitor"); return r; }(), true,
       R"({"enabled":true,"waveform_style":7,"color_theme":"fire","gradient_style":"solid","sensitivity":80,)"
       R"("animation_smoothness":"ultra","audio_offset_ms":-120,"frequency_range":35,"output_monitor":0})"},
      {"eight elements", json::array({false, 3, "ice", "gradient-dark", 50, "medium", 0, 20}), true,
       R"({"enabled":false,"waveform_style":3,"color_theme":"ice","gradient_style":"gradient-dark","sensitivity":50,)"
       R"("animation_smoothness":"medium","audio_offset_ms":0,"frequency_range":20,"output_monitor":0})"},
      {"nine elements", json::array({false, 3, "ice", "gradient-dark", 50, "medium", 0, 20, 1}), true,
       R"({"enabled":false,"waveform_style":3,"color_theme":"ice","gradient_style":"gradient-dark","sensitivity":50,)"
       R"("animation_smoothness":"medium","audio_offset_ms":0,"frequency_range":20,"output_monitor":1})"},
      {"seven elements", json::array({false, 3, "ice", "gradient-dark", 50, "medium", 0}), false,
       prefix + "invalid length 7, expected struct VisualizerSettingsResponse with 9 elements"},
      {"ten elements", json::array({false, 3, "ice", "gradient-dark", 50, "medium", 0, 20, 1, 9}), false,
       prefix + "invalid length 10, expected fewer elements in array"},
      {"output monitor null", with(kStored, {{"output_monitor", nullptr}}), false,
       prefix + "invalid type: null, expected i32"},
      {"a success-false reply", {{"success", false}, {"error", "no such velm"}}, false, prefix + "missing field `enabled`"},
      {"a number beyond 32 bits", with(kStored, {{"sensitivity", 2147483648LL}}), false,
       prefix + "invalid value: integer `2147483648`, expected i32"},
      {"a string", "settings", false, prefix + "invalid type: string \"settings\", expected struct VisualizerSettingsResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply has to be replaced before each call, or a case would be judged on the reply of the
    // one before.
    answer_with({{"get-visualizer-settings", c.reply}});
    const auto answer = call("get_visualizer_settings", kUv);
    // Stops the test on a mismatch, because ok decides whether the result or the error is compared
    // below.
    ASSERT_EQ(answer.ok, c.ok) << answer.error;
    if (c.ok) {
      EXPECT_EQ(answer.result_text(), c.expected);
    } else {
      EXPECT_EQ(answer.error, c.expected);
    }
  }
}

// A save is answered with GenericSuccessResponse, for which success false is a valid record, so
// the call succeeds and the caller has to look at success. The absent message is written out as
// null.
TEST_F(VisualizerSettings, ASaveThatFailsInTheBackendIsStillAnAnswer) {
  answer_with({{"save-visualizer-settings", {{"success", false}, {"error", "velm not found"}}}});
  const auto answer = call("save_visualizer_settings", with(kUv, {{"settings", kStoredText}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.result_text(), R"({"success":false,"message":null,"error":"velm not found"})");
}

// With a backend that never reports ready, both commands must end in the timeout error and not
// turn to a one-shot run. Both get the same body; the settings key that get_visualizer_settings
// does not use does not make it fail.
TEST_F(VisualizerSettings, WithTheBackendDownThePasswordNeverReachesACommandLine) {
  never_ready();
  for (const char* command : {"get_visualizer_settings", "save_visualizer_settings"}) {
    const auto answer = call(command, with(kUv, {{"settings", "{}"}, {"password", "hunter2"}}));
    ASSERT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.error, "[SIDECAR] Timed out waiting for ready signal") << command;
  }
  for (const auto& l : backend_log()) {
    // The first check rules out a logged command line altogether, even one without the password;
    // the second looks for the password in the whole of each line.
    EXPECT_FALSE(l.starts_with("argv: ")) << l;
    EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
  }
}

// The arguments are read first, then the user is checked, then the velm: with the user "a/b" and
// an empty velm, the error names the user alone. A password may be null or missing, but a number
// is refused rather than turned into text.
TEST_F(VisualizerSettings, RefusedCallsSendNothing) {
  const shell::testing::RefusedCase cases[] = {
      {"empty velm", "get_visualizer_settings", {{"userId", "ada"}, {"velmId", ""}}, "velm_id cannot be empty"},
      {"both bad: the user is named", "save_visualizer_settings", {{"userId", "a/b"}, {"velmId", ""}, {"settings", "{}"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"password a number", "get_visualizer_settings", with(kUv, {{"password", 5}}),
       "invalid args `password` for command `get_visualizer_settings`: invalid type: integer `5`, expected a string"},
      {"settings missing", "save_visualizer_settings", kUv,
       "invalid args `settings` for command `save_visualizer_settings`: command save_visualizer_settings missing required "
       "key settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.command, c.body, c.error);
  }
}

}  // namespace
