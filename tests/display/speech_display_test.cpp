// Native playback end to end: a page in a real web view plays a small generated WAV through the
// real ffplay (SDL's dummy audio output, so no sound device is needed) and receives the player's
// "audio-playback-ended" with the playback id its play call answered.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "page_run.hpp"
#include "voice/speech_files.hpp"
#include "platform/runtime/process.hpp"

namespace {

using json = nlohmann::json;
using namespace velms_display;

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script nonce="__VELMS_SCRIPT_NONCE__">
const V = window.__VELMS__;
async function run() {
  const out = {label: V.windowLabel};
  const ended = new Promise((res) => {
    V.listen('audio-playback-ended', (e) => res(e.payload)).then(() => {
      const started = Date.now();
      V.invoke('play_audio_native', {filePath: WAV_PATH}).then((r) => { out.reply = r; out.started = started; },
                                                               (e) => { out.reply_error = String(e); });
    });
  });
  out.end = await Promise.race([ended, new Promise((res) => setTimeout(() => res('no end within 20 s'), 20000))]);
  out.elapsed_ms = Date.now() - out.started;
  await V.invoke('report', out);
}
run().catch((e) => V.invoke('report', {label: V.windowLabel, failed: String(e)}));
</script></head><body>speech test</body></html>)";

// 0.4 s of silence: 8 kHz, mono, 16 bits.
std::string silent_wav() {
  const std::uint32_t data = 6400;
  std::string b = "RIFF";
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(36 + data, 4);
  b += "WAVEfmt ";
  put(16, 4);
  put(1, 2);      // PCM
  put(1, 2);      // channels
  put(8000, 4);   // sample rate
  put(16000, 4);  // bytes per second
  put(2, 2);      // block align
  put(16, 2);     // bits
  b += "data";
  put(data, 4);
  b.append(data, '\0');
  return b;
}

TEST(SpeechDisplay, RealFfplayPlaysAWavAndTheEndReachesThePage) {
  const char* path = std::getenv("PATH");
  ASSERT_TRUE(platform::proc::exists_on_path("ffplay", path ? path : ""))
      << "ffplay is missing (Debian package ffmpeg, listed in scripts/apt-packages.txt)";
  const auto home = std::filesystem::temp_directory_path() / ("velms-speech-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const auto wav = home / "it's a test.wav";
  std::ofstream(wav, std::ios::binary) << silent_wav();
  voice::speech_folders().learn(wav);  // as a synthesis reporting it would make it known
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  std::string page = kPage;
  replace_all(page, "WAV_PATH", json(wav.string()).dump());
  PageRun run;
  run.page = page;
  run.windows = {"main"};
  run.limit = std::chrono::seconds(45);
  PageRunOutcome out = run_pages(std::move(run));
  std::filesystem::remove_all(home);
  ASSERT_TRUE(out.error.empty()) << out.error;
  ASSERT_EQ(out.exit_code, 0) << "timed out; reports: " << json(out.reports).dump();
  const json& main = out.reports["main"];
  ASSERT_FALSE(main.contains("failed")) << main.dump();
  ASSERT_FALSE(main.contains("reply_error")) << main.dump();
  EXPECT_EQ(main["reply"]["player"], "ffplay") << main.dump();
  EXPECT_DOUBLE_EQ(main["reply"]["duration"].get<double>(), 0.4);
  ASSERT_TRUE(main["end"].is_object()) << main.dump();
  EXPECT_EQ(main["end"], (json{{"success", true}, {"error", nullptr}, {"playback_id", main["reply"]["playback_id"]}}));
  // The player sounded the file rather than failing at once.
  EXPECT_GE(main["elapsed_ms"].get<int>(), 300) << main.dump();
}

}  // namespace
