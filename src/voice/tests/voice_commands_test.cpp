// The speech and native playback commands through the dispatcher: generate_speech's request line
// through the fake backend and its record, the checks that refuse a call before anything is
// sent, and play_audio_native / stop_audio_native / get_audio_base64 over fake players.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.hpp"
#include "command_fixture.hpp"
#include "dispatch/command_table.hpp"
#include "shell/commands/table.hpp"
#include "voice/commands.hpp"
#include "voice/speech_files.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string wav_one_second() {
  std::string b(44, '\0');
  b.replace(0, 4, "RIFF");
  b[22] = 2;                                           // channels
  b[24] = static_cast<char>(0x40), b[25] = 0x1F;       // 8000 Hz
  b[34] = 16;                                          // bits
  b[40] = static_cast<char>(0x00), b[41] = 0x7D;       // 32000 bytes
  return b;
}

class VoiceCommands : public shell::testing::CommandTest {
 protected:
  // The test's PATH folder of players is below the temporary one.
  bridge::testing::TempFolderPathTrusted trusted_;
  static constexpr std::uint64_t kAudioBound = std::uint64_t{1} << 20;
  void SetUp() override {
    CommandTest::SetUp();
    players_dir = dir.make_dir("players");
    audio_dir = dir.make_dir("backend");
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (players_dir.string() + ":" + old_path).c_str(), 1);
    own_table = shell::command_rows();
    // Audio files of at most 1 MiB (the program's bound, 64 MiB, would have the test read and
    // encode that much).
    voice::install_voice_commands(own_table, voice::VoiceSeams{[this] { return audio_dir; },
                                                           [this] { return players_dir.string(); }, &players, kAudioBound});
    // The backend's speech folders as its answers in this run made them known.
    voice::speech_folders().forget_all();
    voice::speech_folders().learn(audio_dir / "r_chunk_1.wav");
    voice::speech_folders().learn(audio_dir / "out" / "r_chunk_1.wav");
  }
  void TearDown() override {
    voice::speech_folders().forget_all();
    bridge::set_stream_observer(nullptr);
    players.stop_all();
    ::setenv("PATH", old_path.c_str(), 1);
    CommandTest::TearDown();
    EXPECT_TRUE(bridge::testing::wait_for_no_children());
  }

  void player(const std::string& name, const std::string& body) {
    std::ofstream(players_dir / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(players_dir / name, fs::perms::owner_all);
  }

  fs::path players_dir, audio_dir;
  std::string old_path;
  voice::AudioPlayers players{platform::proc::posix_launcher(), std::chrono::milliseconds(5)};
};

const json kSpeechBody = {{"userId", "u1"}, {"velmId", "v1"}, {"text", "Hello -there"}, {"password", "pw"}};

TEST_F(VoiceCommands, GenerateSpeechSendsItsLineAndAnswersTheRecord) {
  answer_with({{"generate-speech", {{"success", true}, {"audio_path", "out/r_chunk_1.wav"}, {"total_chunks", 3},
                                    {"engine", "kokoro"}}}});
  const auto answer =
      expect_line("generate_speech", kSpeechBody, line("generate-speech", {"u1", "v1", "Hello -there"}, {{"password", "pw"}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_TRUE(answer.raw_json.has_value());
  EXPECT_EQ(*answer.raw_json,
            R"({"success":true,"audio_path":"out/r_chunk_1.wav","total_chunks":3,"velm_id":null,"error":null})");
  // A synthesis may take 120 s and is paced by its own key.
  shell::testing::expect_marks("generate_speech", kSpeechBody, {.limit = 120, .rate_key = "generate_speech"});
}

TEST_F(VoiceCommands, GenerateSpeechFailuresAndRefusals) {
  answer_with({{"generate-speech", json::object()}});
  auto unread = call("generate_speech", kSpeechBody);
  ASSERT_FALSE(unread.ok);
  EXPECT_EQ(unread.error, "Failed to parse generate-speech response: missing field `success`");

  // Within 100 ms of the accepted call: refused, nothing sent.
  auto again = call("generate_speech", kSpeechBody);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error.rfind("Please wait ", 0), 0u) << again.error;
  EXPECT_EQ(requests().size(), 1u);

  clock.advance(dispatch::rate_limit_interval("generate_speech"));
  json bad = kSpeechBody;
  bad["velmId"] = "../other";
  auto refused = call("generate_speech", bad);
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("velm_id"), std::string::npos) << refused.error;
  EXPECT_EQ(requests().size(), 1u);

  json missing = kSpeechBody;
  missing.erase("password");
  clock.advance(dispatch::rate_limit_interval("generate_speech"));
  EXPECT_FALSE(call("generate_speech", missing).ok);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(VoiceCommands, PlayAnswersTheEstimateAndTheEndReachesTheWindows) {
  const auto args = dir.path() / "args.txt";
  player("ffplay", "printf '%s\\n' \"$@\" > '" + args.string() + "'");
  fs::create_directories(audio_dir / "out");
  std::ofstream(audio_dir / "out" / "a b.wav") << wav_one_second();

  const auto answer = call("play_audio_native", {{"filePath", "out/a b.wav"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["duration"], 1.0);
  EXPECT_EQ(answer.value["player"], "ffplay");
  ASSERT_TRUE(answer.value["playback_id"].is_number_unsigned());
  ASSERT_TRUE(app->wait_for_events(1));
  const auto events = app->events();
  EXPECT_EQ(events[0].event, "audio-playback-ended");
  EXPECT_EQ(events[0].payload,
            (json{{"success", true}, {"error", nullptr}, {"playback_id", answer.value["playback_id"]}}));
  EXPECT_EQ(bridge::testing::read_lines(args).back(), (audio_dir / "out" / "a b.wav").string());
  EXPECT_TRUE(log.contains("[play_audio_native] Playing " + (audio_dir / "out" / "a b.wav").string() +
                           ", duration: 1.0s"));
}

TEST_F(VoiceCommands, StopEndsThePlayerAndItsEndSaysSo) {
  player("ffplay", "sleep 300");
  std::ofstream(audio_dir / "long.mp3") << std::string("\xFF\xFB\x90", 3) + std::string(16000, '\0');
  const auto answer = call("play_audio_native", {{"filePath", (audio_dir / "long.mp3").string()}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["duration"], 16003 * 8 / 128000.0);
  // The player runs once the call has answered, so a stop at once reaches it.
  const auto stopped = call("stop_audio_native", json::object());
  ASSERT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.value.is_null());
  ASSERT_TRUE(app->wait_for_events(1));
  EXPECT_EQ(app->events()[0].payload["error"], "Audio player exited with error: signal: 9");
  EXPECT_EQ(app->events()[0].payload["playback_id"], answer.value["playback_id"]);
  EXPECT_TRUE(call("stop_audio_native", json::object()).ok);
}

TEST_F(VoiceCommands, FilesThatAreMissingOrNotRegularAreRefused) {
  const auto missing = call("play_audio_native", {{"filePath", "none.wav"}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Audio file does not exist: " + (audio_dir / "none.wav").string());

  ASSERT_EQ(::mkfifo((audio_dir / "fifo.wav").c_str(), 0600), 0);
  const auto fifo = call("play_audio_native", {{"filePath", "fifo.wav"}});
  ASSERT_FALSE(fifo.ok);
  EXPECT_EQ(fifo.error, "Failed to read audio file: not a regular file");
  const auto fifo64 = call("get_audio_base64", {{"filePath", "fifo.wav"}});
  ASSERT_FALSE(fifo64.ok);
  EXPECT_EQ(fifo64.error, "Failed to read audio file " + (audio_dir / "fifo.wav").string() + ": not a regular file");
  EXPECT_FALSE(call("play_audio_native", {{"filePath", 3}}).ok);
  EXPECT_TRUE(app->events().empty());
}

TEST_F(VoiceCommands, AudioBase64) {
  std::ofstream(audio_dir / "a.wav") << "abc";
  std::ofstream(audio_dir / "b.WAV") << "abc";
  std::ofstream(audio_dir / "empty.mp3");
  EXPECT_EQ(call("get_audio_base64", {{"filePath", "a.wav"}}).value, "data:audio/wav;base64,YWJj");
  EXPECT_EQ(call("get_audio_base64", {{"filePath", "b.WAV"}}).value, "data:audio/mpeg;base64,YWJj");
  const auto empty = call("get_audio_base64", {{"filePath", "empty.mp3"}});
  ASSERT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, "Audio file is empty: " + (audio_dir / "empty.mp3").string());
  const auto missing = call("get_audio_base64", {{"filePath", "x.wav"}});
  EXPECT_EQ(missing.error, "Audio file does not exist: " + (audio_dir / "x.wav").string());
}

// Only audio files in the backend's speech folders are read; everything else is refused before
// the file is looked at, by both commands alike, and no player starts.
TEST_F(VoiceCommands, OnlyAudioFilesOfTheSpeechFoldersAreRead) {
  const auto home = dir.make_dir("home");
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "id_ed25519") << "-----BEGIN OPENSSH PRIVATE KEY-----";
  fs::create_directories(dir.path() / "other");
  std::ofstream(dir.path() / "other" / "x.wav") << wav_one_second();
  std::ofstream(audio_dir / "notes.txt") << "text";
  fs::create_symlink(home / ".ssh" / "id_ed25519", audio_dir / "key.wav");
  fs::create_symlink(dir.path() / "other", audio_dir / "linked");
  player("ffplay", "exit 0");
  const std::string refused[] = {
      "/etc/hostname",
      "../../etc/hostname",
      (home / ".ssh" / "id_ed25519").string(),
      (dir.path() / "other" / "x.wav").string(),
      "notes.txt",                          // in a speech folder, but no audio file
      "key.wav",                            // an audio name leading out of the folder
      "linked/x.wav",                       // a folder link leading out
      "out/../../other/x.wav",
      (audio_dir / "out" / ".." / ".." / "other" / "x.wav").string(),
  };
  for (const auto& path : refused) {
    EXPECT_EQ(call("get_audio_base64", {{"filePath", path}}).error, "Path not allowed: " + path);
    EXPECT_EQ(call("play_audio_native", {{"filePath", path}}).error, "Path not allowed: " + path);
  }
  EXPECT_TRUE(app->events().empty()) << "a player was started";
  // A missing file outside the folders says nothing about whether it exists.
  EXPECT_EQ(call("get_audio_base64", {{"filePath", "/nonexistent/x.wav"}}).error, "Path not allowed: /nonexistent/x.wav");
}

TEST_F(VoiceCommands, ASpeechFileAboveTheBoundIsRefusedWithoutReadingIt) {
  const auto huge = audio_dir / "out" / "r_chunk_2.wav";
  fs::create_directories(huge.parent_path());
  std::ofstream(huge) << wav_one_second();
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 30), 0);  // 1 GiB, sparse
  player("ffplay", "exit 0");
  const std::string text = "Audio file too large: " + huge.string() + " (1073741824 bytes; at most 1 MiB)";
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(call("get_audio_base64", {{"filePath", "out/r_chunk_2.wav"}}).error, text);
  EXPECT_EQ(call("play_audio_native", {{"filePath", huge.string()}}).error, text);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(app->events().empty());
  // At the bound it is read.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kAudioBound)), 0);
  const auto at_bound = call("get_audio_base64", {{"filePath", "out/r_chunk_2.wav"}});
  ASSERT_TRUE(at_bound.ok) << at_bound.error;
  EXPECT_EQ(at_bound.value.get<std::string>().size(), std::string("data:audio/wav;base64,").size() + (kAudioBound + 2) / 3 * 4);
  // One byte more is refused.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kAudioBound + 1)), 0);
  EXPECT_EQ(call("get_audio_base64", {{"filePath", "out/r_chunk_2.wav"}}).error,
            "Audio file too large: " + huge.string() + " (1048577 bytes; at most 1 MiB)");
  // The program's own bound.
  EXPECT_EQ(voice::kMaxAudioFileBytes, std::uint64_t{64} << 20);
  EXPECT_EQ(voice::VoiceSeams{}.max_audio_file_bytes, voice::kMaxAudioFileBytes);
}

// The folders come from the backend's answers: a synthesis's reply and a streamed sentence.
TEST_F(VoiceCommands, TheSpeechFoldersAreLearntFromTheBackendsAnswers) {
  voice::speech_folders().forget_all();
  const auto tts = dir.make_dir("tts");
  const auto failed = dir.make_dir("failed");
  const auto streamed = dir.make_dir("stream");
  for (const auto& f : {tts / "r_chunk_1.wav", tts / "r_chunk_2.wav", failed / "f.wav", streamed / "s1.wav"}) {
    std::ofstream(f) << "abc";
  }
  const auto readable = [&](const fs::path& p) { return call("get_audio_base64", {{"filePath", p.string()}}).ok; };
  EXPECT_FALSE(readable(tts / "r_chunk_2.wav"));

  answer_with({{"generate-speech", {{"success", false}, {"audio_path", (failed / "f.wav").string()}, {"error", "no voice"}}}});
  ASSERT_TRUE(call("generate_speech", kSpeechBody).ok);
  EXPECT_FALSE(readable(failed / "f.wav")) << "a failed synthesis taught its folder";

  // A reply that names a file but does not read whole as the row's record fails and teaches nothing.
  answer_with({{"generate-speech", {{"success", true}, {"audio_path", (failed / "f.wav").string()}, {"total_chunks", "2"}}}});
  clock.advance(dispatch::rate_limit_interval("generate_speech"));
  const auto unread = call("generate_speech", kSpeechBody);
  EXPECT_FALSE(unread.ok);
  EXPECT_EQ(unread.error, R"(Failed to parse generate-speech response: invalid type: string "2", expected i32)");
  EXPECT_FALSE(readable(failed / "f.wav")) << "an unreadable reply taught its folder";

  answer_with({{"generate-speech", {{"success", true}, {"audio_path", (tts / "r_chunk_1.wav").string()}, {"total_chunks", 2}}}});
  clock.advance(dispatch::rate_limit_interval("generate_speech"));
  ASSERT_TRUE(call("generate_speech", kSpeechBody).ok);
  EXPECT_TRUE(readable(tts / "r_chunk_1.wav"));
  EXPECT_TRUE(readable(tts / "r_chunk_2.wav"));  // the further chunks lie beside the first

  const auto streams = dir.path() / "streams.json";
  std::ofstream(streams) << json{{"send-message-streaming",
                                  {{{"stream", "tts-audio-ready"},
                                    {"data", {{"audio_path", (streamed / "s1.wav").string()}, {"chunk_index", 1},
                                              {"is_final", true}, {"error", nullptr}, {"sentence_text", "Hi."}}}}}}}
                                .dump();
  set_env("FAKE_BACKEND_STREAMS", streams.string());
  bridge::stop_sidecar();  // the synthesis started one without the streams
  ASSERT_TRUE(bridge::start_sidecar(app).ok());
  EXPECT_FALSE(readable(streamed / "s1.wav"));
  ASSERT_TRUE(bridge::send_sidecar_request(bridge::SidecarRequest{"send-message-streaming", {}, {}, 100, app}).outcome.ok());
  EXPECT_TRUE(readable(streamed / "s1.wav"));
  EXPECT_FALSE(readable(dir.path() / "other.wav"));
}

}  // namespace
