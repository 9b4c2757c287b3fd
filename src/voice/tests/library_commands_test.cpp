// The voice library, voice settings, recording and credentials-path commands through the real
// table and dispatcher against the fake backend: the request line of each (the optional flags in
// their fixed order, an empty value still sent), the typed path records, the calls refused before
// anything is sent, and save_recorded_audio's own run of the backend with the sample on its
// standard input.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"
#include "shell/commands/table.hpp"
#include "voice/samples.hpp"

namespace {

using nlohmann::json;
using shell::testing::LineCase;
using shell::testing::RefusedCase;

class VoiceLibraryCommands : public shell::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Commands that take a sample path accept only recorded ones, so the line tests need this
    // entry. It covers that one file and not its folder: other.webm beside it is refused in
    // RefusedCallsSendNothing.
    dispatch::process_user_paths().record_written(voice::kVoiceSample, "/data/ada/recordings/ada-1.webm");
  }
  void TearDown() override {
    CommandTest::TearDown();
    // Checked after the base teardown, so that a child still running or not yet reaped at the end
    // of a test fails that test.
    EXPECT_TRUE(bridge::testing::wait_for_no_children());
  }

  // Each call sends exactly its line and its row's marks; a line without secrets comes from a row
  // that declares none.
  void expect_lines(const std::vector<LineCase>& cases) {
    // This method hides the base's of the same name, so the tests of this class get the row check
    // as well. The qualified name is needed: a plain call would recurse without end.
    CommandTest::expect_lines(cases);
    for (const auto& c : cases) {
      if (c.secrets.empty()) {
        EXPECT_TRUE(shell::testing::row(c.command).secrets.empty()) << c.command;
      }
    }
  }

  // The lines the fake logged for its one-shot runs ("argv: ...", "sample: ...", "secrets: ...").
  std::vector<std::string> oneshot_log() const {
    // Keeps the log's order and drops the lines of other kinds. rfind with position 0 can match
    // only at the start of the line, so a prefix that appears inside an argument is not taken for
    // an entry.
    std::vector<std::string> out;
    for (const auto& l : bridge::testing::read_lines(log_path())) {
      if (l.rfind("argv: ", 0) == 0 || l.rfind("sample: ", 0) == 0 || l.rfind("secrets: ", 0) == 0) out.push_back(l);
    }
    return out;
  }
};

using shell::testing::kNoSecrets;
// A preview synthesizes speech: it may take 180 s.
constexpr shell::testing::Marks kPreview = {.limit = 180};

TEST_F(VoiceLibraryCommands, LibraryLinesKeepTheirFlagOrder) {
  // The object keeps its keys sorted, not as written here: cloneAudioPath, cloneAudioText,
  // designPrompt, language, presetVoice. The expected flags follow neither order, so the order
  // must come from the command.
  const json all_five = {{"presetVoice", "Vivian"}, {"cloneAudioText", "hi -there"}, {"cloneAudioPath", "/data/ada/recordings/ada-1.webm"},
                         {"designPrompt", "warm"}, {"language", "en"}, {"voiceType", "clone"}, {"text", "Hello"},
                         {"userId", "ada"}};
  // Each row gives the command, the call's body and the arguments expected after the command's
  // name; the required values come first, without flags. Texts go through untouched: " Mine "
  // keeps its spaces, and "-Hallo" stays a value despite its leading dash.
  expect_lines({
      {"get_voice_library", {{"userId", "ada"}}, {"ada"}},
      {"delete_voice_from_library", {{"userId", "ada"}, {"voiceId", "v-17"}}, {"ada", "v-17"}},
      // An empty text is present: its flag goes with the empty value; a null adds nothing.
      {"add_voice_to_library",
       {{"userId", "ada"}, {"name", " Mine "}, {"voiceType", "designed"}, {"designPrompt", ""}, {"language", nullptr}},
       {"ada", " Mine ", "designed", "--design-prompt", ""}},
      {"add_voice_to_library",
       {{"userId", "ada"}, {"name", "Clone"}, {"voiceType", "cloned"}, {"language", "de"},
        {"cloneAudioText", "-Hallo"}, {"cloneAudioPath", "/data/ada/recordings/ada-1.webm"}},
       {"ada", "Clone", "cloned", "--language", "de", "--clone-audio-path", "/data/ada/recordings/ada-1.webm", "--clone-audio-text",
        "-Hallo"}},
      {"preview_voice",
       {{"userId", "ada"}, {"text", "Hello"}, {"voiceType", "preset"}, {"language", "en"}, {"presetVoice", "Vivian"}},
       {"ada", "Hello", "preset", "--language", "en", "--preset-voice", "Vivian"}, kNoSecrets, kPreview},
      // Whatever the order of the keys: language, prompt, sample path, sample text, preset.
      {"preview_voice", all_five,
       {"ada", "Hello", "clone", "--language", "en", "--design-prompt", "warm", "--clone-audio-path",
        "/data/ada/recordings/ada-1.webm", "--clone-audio-text", "hi -there", "--preset-voice", "Vivian"},
       kNoSecrets, kPreview},
      // A clone preview before any sample: both flags with empty values.
      {"preview_voice",
       {{"userId", "ada"}, {"text", "Hi"}, {"voiceType", "clone"}, {"cloneAudioPath", ""}, {"cloneAudioText", ""}},
       {"ada", "Hi", "clone", "--clone-audio-path", "", "--clone-audio-text", ""}, kNoSecrets, kPreview},
  });
}

TEST_F(VoiceLibraryCommands, SettingsRecordingAndPathLines) {
  // This command reads its reply as a typed record and fails on one of the wrong kind, so the fake
  // is given a reply that parses.
  answer_with({{"set-google-tts-path", {{"success", true}}}});
  // The password is expected among the secrets and not in the argument list, which for the same
  // call is just "ada", "v1".
  const json pw = {{"password", "pw"}};
  // For optional values, absent and false differ: no ttsEnabled sends no flag, while false sends
  // "--tts-enabled" "false". A null duration counts as absent. A duration of -3 goes through as it
  // is, so its range is not checked on this side.
  expect_lines({
      {"get_voice_settings", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "pw"}}, {"ada", "v1"}, pw},
      {"update_voice_settings", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "pw"}}, {"ada", "v1"}, pw},
      {"update_voice_settings", {{"userId", "ada"}, {"velmId", "v1"}, {"password", "pw"}, {"ttsEnabled", false}},
       {"ada", "v1", "--tts-enabled", "false"}, pw},
      {"update_voice_settings",
       {{"userId", "ada"}, {"velmId", "v1"}, {"password", "pw"}, {"ttsEnabled", true}, {"voiceLibraryRef", ""}},
       {"ada", "v1", "--voice-library-ref", "", "--tts-enabled", "true"}, pw},
      {"record_voice_clone_audio", {{"userId", "ada"}}, {"ada"}},
      {"record_voice_clone_audio", {{"userId", "ada"}, {"durationSeconds", nullptr}}, {"ada"}},
      {"record_voice_clone_audio", {{"userId", "ada"}, {"durationSeconds", 15}}, {"ada", "--duration-seconds", "15"}},
      {"record_voice_clone_audio", {{"userId", "ada"}, {"durationSeconds", -3}}, {"ada", "--duration-seconds", "-3"}},
      {"transcribe_audio", {{"userId", "ada"}, {"audioPath", "/data/ada/recordings/ada-1.webm"}}, {"ada", "/data/ada/recordings/ada-1.webm"}},
      {"get_google_tts_path", {{"userId", "ada"}}, {"ada"}},
      // The credentials path goes as typed: dots, backslashes, the word "none".
      {"set_google_tts_path", {{"userId", "ada"}, {"path", " C:\\keys\\..\\sa.json "}}, {"ada", " C:\\keys\\..\\sa.json "}},
      {"set_google_tts_path", {{"userId", "ada"}, {"path", "none"}}, {"ada", "none"}},
  });
}

TEST_F(VoiceLibraryCommands, RefusedCallsSendNothing) {
  // Each row breaks one rule, and the exact text shows which check stopped it: a missing key, an
  // id that is empty or steps out of its folder, a path that was not recorded, or a value of the
  // wrong kind. Numbers are not bent to fit: 1.5 is not cut to 1, and 256 does not wrap round to
  // 0.
  const std::vector<RefusedCase> cases = {
      {"no password", "get_voice_settings", {{"userId", "ada"}, {"velmId", "v1"}},
       "invalid args `password` for command `get_voice_settings`: command get_voice_settings missing required key password"},
      {"voice id steps out", "delete_voice_from_library", {{"userId", "ada"}, {"voiceId", "../v"}},
       "voice_id contains invalid characters (path traversal attempt)"},
      {"empty voice id", "delete_voice_from_library", {{"userId", "ada"}, {"voiceId", ""}}, "voice_id cannot be empty"},
      {"unknown sample", "transcribe_audio", {{"userId", "ada"}, {"audioPath", "/home/ada/.ssh/id_ed25519"}},
       "Path not allowed: /home/ada/.ssh/id_ed25519"},
      {"unknown clone sample", "preview_voice",
       {{"userId", "ada"}, {"text", "x"}, {"voiceType", "clone"}, {"cloneAudioPath", "/etc/passwd"}},
       "Path not allowed: /etc/passwd"},
      {"unknown library sample", "add_voice_to_library",
       {{"userId", "ada"}, {"name", "x"}, {"voiceType", "cloned"}, {"cloneAudioPath", "/data/ada/recordings/other.webm"}},
       "Path not allowed: /data/ada/recordings/other.webm"},
      {"fraction", "record_voice_clone_audio", {{"userId", "ada"}, {"durationSeconds", 1.5}},
       "invalid args `durationSeconds` for command `record_voice_clone_audio`: invalid type: floating point `1.5`, "
       "expected i32"},
      {"optional not a text", "add_voice_to_library", {{"userId", "ada"}, {"name", "x"}, {"voiceType", "designed"}, {"language", 3}},
       "invalid args `language` for command `add_voice_to_library`: invalid type: integer `3`, expected a string"},
      {"credentials user", "set_google_tts_path", {{"userId", "a\\b"}, {"path", "x"}},
       "user_id contains invalid characters (path traversal attempt)"},
      {"byte above 255", "save_recorded_audio", {{"userId", "ada"}, {"audioData", {1, 256}}},
       "invalid args `audioData` for command `save_recorded_audio`: invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.command, c.body, c.error);
  }
  // save_recorded_audio starts a backend run of its own, so for its row a refusal also means that
  // no such run reached the fake's log.
  EXPECT_TRUE(oneshot_log().empty());
}

TEST_F(VoiceLibraryCommands, TheCredentialsPathRecords) {
  struct Case {
    json reply;
    std::string written;
  };
  // An object is read by name and an array by position. Unknown members are dropped, and a missing
  // or null path is written out as null, so the interface finds the member in each of these
  // answers.
  const std::vector<Case> reads = {
      {{{"path", "/keys/sa.json"}, {"extra", 1}}, R"({"path":"/keys/sa.json"})"},
      {{{"path", nullptr}}, R"({"path":null})"},
      {json::object(), R"({"path":null})"},
      {json::array({"/keys/a.json"}), R"({"path":"/keys/a.json"})"},
      {json::array({nullptr}), R"({"path":null})"},
  };
  for (const auto& c : reads) {
    answer_with({{"get-google-tts-path", c.reply}});
    const auto answer = call("get_google_tts_path", {{"userId", "ada"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // The exact text is compared, not the parsed value, so a change in the order or the set of
    // members shows up too. The assertion guards the dereference below it.
    ASSERT_TRUE(answer.raw_json.has_value());
    EXPECT_EQ(*answer.raw_json, c.written) << c.reply.dump();
  }
  // An empty array is an error although an empty object is not: by position the one element has to
  // be there, even if it is null.
  answer_with({{"get-google-tts-path", json::array()}});
  EXPECT_EQ(call("get_google_tts_path", {{"userId", "ada"}}).error,
            "Failed to parse get-google-tts-path response: invalid length 0, expected struct GoogleTTSPathResponse with 1 element");
  // success false is an answer like any other.
  answer_with({{"set-google-tts-path", {{"error", "no such file"}, {"success", false}}}});
  // `ok` tells that the call was answered, not that the path was accepted; the caller has to look
  // at `success`. The record is written in its own order, success, path, error, with the path
  // added as null although the reply had none.
  const auto refused = call("set_google_tts_path", {{"userId", "ada"}, {"path", "/x.json"}});
  ASSERT_TRUE(refused.ok) << refused.error;
  EXPECT_EQ(*refused.raw_json, R"({"success":false,"path":null,"error":"no such file"})");
  answer_with({{"set-google-tts-path", true}});
  EXPECT_EQ(call("set_google_tts_path", {{"userId", "ada"}, {"path", "/x.json"}}).error,
            "Failed to parse set-google-tts-path response: invalid type: boolean `true`, expected struct SetPathResponse");
}

TEST_F(VoiceLibraryCommands, ListedAndSavedSamplesBecomeKnown) {
  // Only v1 has a clone_audio_path, so it is the one voice here whose listing can make a sample
  // known.
  answer_with({{"get-voice-library",
                {{"success", true},
                 {"voice_library",
                  {{"v1", {{"name", "Ada"}, {"voice_type", "cloned"}, {"clone_audio_path", "/data/ada/lib/v1.wav"}}},
                   {"v2", {{"name", "Bo"}, {"voice_type", "designed"}, {"design_prompt", "calm"}}}}}}}});
  // Has to come before the listing: it shows that the path is not yet known, so the same call
  // succeeding further down is owed to get_voice_library.
  EXPECT_EQ(call("transcribe_audio", {{"userId", "ada"}, {"audioPath", "/data/ada/lib/v1.wav"}}).error, "Path not allowed: /data/ada/lib/v1.wav");
  const auto listed = call("get_voice_library", {{"userId", "ada"}});
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_EQ(listed.value["voice_library"]["v2"]["design_prompt"], "calm");  // passed on untouched
  const auto transcribed = call("transcribe_audio", {{"userId", "ada"}, {"audioPath", "/data/ada/lib/v1.wav"}});
  EXPECT_TRUE(transcribed.ok) << transcribed.error;

  const auto saved = call("save_recorded_audio", {{"userId", "ada"}, {"audioData", {26, 69, 223, 163}}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The path is taken from the answer and not spelled out, since the backend picks it. The preview
  // passes only if the save recorded this very path.
  const std::string path = saved.value["audio_path"];
  const auto previewed = call("preview_voice", {{"userId", "ada"}, {"text", "x"}, {"voiceType", "clone"}, {"cloneAudioPath", path}});
  EXPECT_TRUE(previewed.ok) << previewed.error;
}

// ---- save_recorded_audio ---------------------------------------------------------------------

std::vector<std::uint8_t> sample_bytes(std::size_t n) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated. The varied
  // content matters: in a sample of one repeated byte, swapped chunks would leave the hash
  // unchanged.
  std::vector<std::uint8_t> b(n);
  std::uint32_t x = 12345;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few steps:
    // bit 0 merely alternates. The multiplication wraps modulo 2^32, which is defined for unsigned
    // types.
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

std::string fnv(const std::vector<std::uint8_t>& bytes) {
  // 64-bit FNV-1a, which has to agree with what the fake logs for the sample it read. With no
  // input the loop does not run and the start value itself is returned, cbf29ce484222325 in hex.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const auto c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  // Sixteen digits, padded with zeros, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

TEST_F(VoiceLibraryCommands, AFiveMebibyteSampleReachesABackendWithHeavyStandardError) {
  // 4 MiB of standard error before the fake reads a byte: a run that wrote the whole sample before
  // draining both outputs would wait for ever (both pipes full).
  set_env("FAKE_BACKEND_SAMPLE_STDERR_BYTES", std::to_string(4 * 1024 * 1024));
  // At 5 MiB the sample is far larger than a pipe's buffer, so it cannot be handed over in one
  // write before the child starts reading.
  const auto bytes = sample_bytes(5 * 1024 * 1024);
  // The space and the quotes in the user id would be split or lost if the command line went
  // through a shell.
  const auto answer = call("save_recorded_audio", {{"userId", "ada lovelace \"x\""}, {"audioData", bytes}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["bytes"], bytes.size());
  // Two arguments as they are, the sample alone on standard input: no secrets line.
  EXPECT_TRUE(shell::testing::row("save_recorded_audio").secrets.empty());
  // Comparing the whole log also shows that there was a single run, that no secrets line was
  // written, and by length and hash that the sample arrived complete and in order.
  EXPECT_EQ(oneshot_log(), (std::vector<std::string>{
                               R"(argv: ["save-recorded-audio","ada lovelace \"x\""])",
                               "sample: " + std::to_string(bytes.size()) + " " + fnv(bytes)}));
}

TEST_F(VoiceLibraryCommands, SaveRecordedAudioEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool ok;
    std::string text;  // the error, or the answer's JSON
  };
  // Shown when the run fails without a word on standard error that could explain it.
  const std::string fallback = "Save recorded audio failed. Please try again or check the logs for details.";
  const std::vector<Case> cases = {
      {"permission", {{"FAKE_BACKEND_ONESHOT_EXIT", "2"}, {"FAKE_BACKEND_ONESHOT_STDERR", "open: Permission DENIED\n"}},
       false, "Permission denied"},
      {"silent failure", {{"FAKE_BACKEND_ONESHOT_EXIT", "1"}, {"FAKE_BACKEND_SAMPLE_STDOUT", "{}"}}, false, fallback},
      {"no json", {{"FAKE_BACKEND_SAMPLE_STDOUT", "saved"}}, false,
       "Failed to parse JSON response: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
       "while parsing value - invalid literal. Output: saved"},
      {"trailing text", {{"FAKE_BACKEND_SAMPLE_STDOUT", "{\"success\":true}\nbye\n"}}, false,
       "Failed to parse JSON response: [json.exception.parse_error.101] parse error at line 2, column 1: syntax error "
       "while parsing value - invalid literal; expected end of input. Output: {\"success\":true}\nbye\n"},
      {"blank lines after", {{"FAKE_BACKEND_SAMPLE_STDOUT", "{\"success\":true}\n\n\n"}}, true, R"({"success":true})"},
      // A byte that is not UTF-8 inside a string reads as U+FFFD.
      {"bad byte", {{"FAKE_BACKEND_ONESHOT_HEX", "1"}, {"FAKE_BACKEND_SAMPLE_STDOUT", bridge::testing::hex("{\"e\":\"a\xff\"}")}},
       true, "{\"e\":\"a\xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for this one call and removed right after it, so that no case sees the settings of the
    // one before.
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    // The sample is empty in these cases, so they differ only in how the fake ends and what it
    // prints.
    const auto answer = call("save_recorded_audio", {{"userId", "ada"}, {"audioData", json::array()}});
    for (const auto& [k, v] : c.env) ::unsetenv(k.c_str());
    EXPECT_EQ(answer.ok, c.ok) << answer.error;
    EXPECT_EQ(c.ok ? answer.value.dump() : answer.error, c.text);
  }
  // The caller got only the short "Permission denied"; the backend's own words must still be found
  // in the log.
  EXPECT_TRUE(log.contains("[BACKEND ERROR] Save recorded audio: open: Permission DENIED\n") ||
              log.contains("[BACKEND ERROR] Save recorded audio: open: Permission DENIED"));
  // An empty sample: the fake read the end of its input at once.
  const auto runs = oneshot_log();
  // The second value is the hash of no bytes, the start value in fnv. The count equals the number
  // of cases, so the runs that fail also got an empty input with its end and read it.
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "sample: 0 cbf29ce484222325"), static_cast<std::ptrdiff_t>(cases.size()));
}

TEST_F(VoiceLibraryCommands, ARunPastItsLimitIsKilledAndReaped) {
  // Starts from the current timings and changes a single one, so the others keep their values.
  auto timings = bridge::sidecar_timings();
  timings.oneshot_second = std::chrono::milliseconds(5);  // the 60 s limit passes in 300 ms
  bridge::set_sidecar_timings(timings);
  // The child would sleep for 30 s, longer than the 20 s allowed below, so the test passes only if
  // the child is killed and not waited for.
  set_env("FAKE_BACKEND_ONESHOT_SLEEP_MS", "30000");
  const auto started = std::chrono::steady_clock::now();
  const auto answer = call("save_recorded_audio", {{"userId", "ada"}, {"audioData", {1, 2, 3}}});
  ASSERT_FALSE(answer.ok);
  // The message names the row's limit of 60 s and not the 300 ms that really passed; the scaled
  // second affects the waiting only.
  EXPECT_EQ(answer.error, "Save recorded audio timed out after 60s");
  EXPECT_EQ(shell::testing::row("save_recorded_audio").timeout_s, 60);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // A killed child stays as a zombie until it is waited for, so this checks the reaping apart from
  // the kill.
  EXPECT_TRUE(bridge::testing::wait_for_no_children());
}

}  // namespace

// ---- the fed child run itself ----------------------------------------------------------------

TEST(FedRun, InputAndBothOutputsFlowAtOnceAndEveryEndIsReported) {
  // Uses the real launcher and the system's shell, without the fake backend, so the scripts decide
  // exactly how each child treats its input and outputs.
  auto launcher = platform::proc::posix_launcher();
  const auto sh = [](std::string script) {
    platform::proc::ProcessCommand c;
    c.program = "/bin/sh";
    c.args = {"-c", std::move(script)};
    return c;
  };
  // Many times a pipe's buffer, so the parent's write cannot finish unless the child reads or goes
  // away.
  const std::string eight_mib(8u * 1024 * 1024, 'a');
  struct Case {
    const char* name;
    platform::proc::ProcessCommand command;
    std::string input;
    std::chrono::milliseconds limit;
    // The most output the run may collect. 64u << 20 is 64 MiB, ample for 8 MiB on each output; 1u
    // << 20 is 1 MiB, which "yes" soon passes.
    std::size_t bound;
    voice::FedRun::End end;
  };
  // Each row forces another end. In "never reads" the failed write is reported, not the exit
  // status 3. In the last two rows cat returns only when its input ends, so the run must close the
  // child's input after the last byte; otherwise "yes" would never start and that row would time
  // out.
  const std::vector<Case> cases = {
      // 8 MiB through the child to each output while it is still being written: no side waits.
      {"echoed to both", sh("tee /dev/stderr"), eight_mib, std::chrono::seconds(30), 64u << 20, voice::FedRun::End::exited},
      {"never reads", sh("exit 3"), eight_mib, std::chrono::seconds(30), 64u << 20, voice::FedRun::End::write_failed},
      {"writes without end", sh("cat >/dev/null; yes"), "x", std::chrono::seconds(30), 1u << 20,
       voice::FedRun::End::too_much_output},
      {"hangs", sh("cat >/dev/null; sleep 30"), "x", std::chrono::milliseconds(300), 1u << 20, voice::FedRun::End::timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const voice::FedRun run = voice::run_fed_child(*launcher, c.command, c.input, c.limit, c.bound);
    EXPECT_EQ(run.end, c.end) << run.failure;
    // 25 s is below both the 30 s limits and the 30 s sleep, so a run that got stuck until its
    // limit, or waited for the sleeper, fails here even if its end were right.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    // The status and full outputs are checked only for a child that ended by itself; the other
    // runs are broken off, so how much they collected is not fixed.
    if (c.end == voice::FedRun::End::exited) {
      EXPECT_TRUE(run.status.success());
      EXPECT_EQ(run.out.size(), eight_mib.size());
      EXPECT_EQ(run.err.size(), eight_mib.size());
    }
  }
  // Also covers the runs that were cut short: the one still writing and the one still sleeping
  // must be ended and reaped, not left behind.
  EXPECT_TRUE(bridge::testing::wait_for_no_children());
}
