// The audio players through fake player programs on PATH: which player is chosen, the arguments
// it receives, the end reports, and stop ending every running player's whole process group.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.hpp"
#include "voice/players.hpp"

namespace {

using nlohmann::json;
using voice::AudioFormat;
using voice::PlayerChoice;
namespace fs = std::filesystem;

// Collects the end reports of the players.
class Reports {
 public:
  // The callback keeps a pointer to this object, so the object must outlive every player it was
  // given to. The payload is copied under the lock because reports may arrive while the test's
  // thread is reading.
  voice::AudioPlayers::Report sink() {
    return [this](const json& payload) {
      std::lock_guard lock(m_);
      payloads_.push_back(payload);
      cv_.notify_all();
    };
  }
  // Waits for at least n reports in total, not n new ones. The predicate is tested before
  // sleeping, so a report that came earlier is not missed; false means the limit ran out.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return payloads_.size() >= n; });
  }
  // Returns a copy, so a test can index it while later reports are still being added.
  std::vector<json> all() {
    std::lock_guard lock(m_);
    return payloads_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<json> payloads_;
};

void write_script(const fs::path& path, const std::string& body) {
  // The temporary stream is closed at the end of this statement. That matters because Linux
  // refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// Tests the condition before looking at the clock, so it is tried at least once, then again about
// every 10 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct ChoiceCase {
  std::string name;
  std::vector<std::string> on_path;
  AudioFormat format;
  std::string program;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of the object's raw
// bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, FirstPlayerOnPathForTheFormat) {
  const bridge::testing::TempFolderPathTrusted trusted;  // the test's PATH folder is below the temporary one
  const auto& c = GetParam();
  bridge::testing::TempDir dir;
  for (const auto& p : c.on_path) write_script(dir.path() / p, "exit 0");
  // The search path is passed in rather than taken from the environment, so players installed on
  // the machine do not sway the result.
  const auto choice = voice::choose_player("/a/b.wav", c.format, dir.path().string());
  EXPECT_EQ(choice.program, c.program);
  EXPECT_EQ(choice.args.back(), "/a/b.wav");
}

// The order of preference is ffplay, pw-play, paplay, aplay; on_path lists them the other way
// round, so taking the first one listed would fail. aplay is chosen for wav only. When nothing
// suitable is found a name is still returned: aplay for wav, otherwise paplay, as with mp3 and
// only aplay present.
INSTANTIATE_TEST_SUITE_P(
    Players, Choice,
    ::testing::Values(ChoiceCase{"FfplayFirst", {"aplay", "paplay", "pw-play", "ffplay"}, AudioFormat::wav, "ffplay"},
                      ChoiceCase{"PipeWireNext", {"aplay", "paplay", "pw-play"}, AudioFormat::mp3, "pw-play"},
                      ChoiceCase{"PulseAudioNext", {"aplay", "paplay"}, AudioFormat::wav, "paplay"},
                      ChoiceCase{"AlsaForWav", {"aplay"}, AudioFormat::wav, "aplay"},
                      ChoiceCase{"AlsaNeverForMp3", {"aplay"}, AudioFormat::mp3, "paplay"},
                      ChoiceCase{"AlsaNeverForUnknown", {"aplay"}, AudioFormat::unknown, "paplay"},
                      ChoiceCase{"NoneFoundWav", {}, AudioFormat::wav, "aplay"}));

TEST(Choice, ArgumentsOfEachPlayer) {
  const bridge::testing::TempFolderPathTrusted trusted;
  bridge::testing::TempDir dir;
  // An empty search path finds nothing, so this shows the arguments of the wav fallback.
  EXPECT_EQ(voice::choose_player("/x.wav", AudioFormat::wav, ""),
            (PlayerChoice{"aplay", {"-q", "/x.wav"}}));
  write_script(dir.path() / "ffplay", "exit 0");
  EXPECT_EQ(voice::choose_player("/x.wav", AudioFormat::wav, dir.path().string()),
            (PlayerChoice{"ffplay", {"-nodisp", "-autoexit", "-loglevel", "quiet", "/x.wav"}}));
  // A path that would read as an option is made relative explicitly.
  EXPECT_EQ(voice::choose_player("-x.wav", AudioFormat::wav, dir.path().string()).args.back(), "./-x.wav");
}

// Puts a folder of fake players in front of PATH for each test. Members are destroyed in reverse
// order, so players goes first, while the reports its callbacks write to and the folder of scripts
// still exist; keep it declared last.
class Players : public ::testing::Test {
 protected:
  // The test's PATH folder is below the temporary one.
  bridge::testing::TempFolderPathTrusted trusted_;
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not stay valid once setenv replaces
    // the value. The old path stays behind the test's folder, so the scripts still find sleep and
    // touch.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // Ends whatever a failed assertion left running, such as a script in a 300 second sleep,
    // before PATH is put back.
    players.stop_all();
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  // Returns the bare name, not the script's full path, so starting it depends on the PATH set in
  // SetUp.
  PlayerChoice fake(const std::string& name, const std::string& body, std::vector<std::string> args = {}) {
    write_script(dir.path() / name, body);
    return PlayerChoice{name, std::move(args)};
  }

  bridge::testing::TempDir dir;
  std::string old_path_;
  Reports reports;
  voice::AudioPlayers players{platform::proc::posix_launcher(), std::chrono::milliseconds(5)};
};

TEST_F(Players, ThePathIsOneArgumentNeverShellText) {
  const auto out = dir.path() / "args.txt";
  // No ffplay exists yet, so this first choice serves only to supply the path as choose_player
  // passes it on; the real choice follows once the script is written.
  auto chosen = voice::choose_player("/tmp/it's a $(touch " + (dir.path() / "pwned").string() + ") `id`;.wav",
                                     AudioFormat::wav, dir.path().string());
  // Writes each argument on a line of its own, so a path split at its spaces would show up as
  // extra lines.
  fake("ffplay", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() + "'");
  chosen = voice::choose_player(chosen.args.back(), AudioFormat::wav, dir.path().string());
  ASSERT_EQ(chosen.program, "ffplay");
  ASSERT_TRUE(players.play(chosen, reports.sink()).ok());
  ASSERT_TRUE(reports.wait_for(1));
  EXPECT_EQ(bridge::testing::read_lines(out),
            (std::vector<std::string>{"-nodisp", "-autoexit", "-loglevel", "quiet",
                                      "/tmp/it's a $(touch " + (dir.path() / "pwned").string() + ") `id`;.wav"}));
  // If a shell had expanded the file name, its touch command would have created this file.
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

struct EndCase {
  std::string name;
  std::string body;
  json error;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// Players already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Ends : public Players, public ::testing::WithParamInterface<EndCase> {};

TEST_P(Ends, ReportedOnceWithThePlaybackId) {
  const auto& c = GetParam();
  bridge::testing::LogCapture log;
  auto id = players.play(fake("pw-play", c.body), reports.sink());
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(reports.wait_for(1));
  // wait_for returns at the first report, so this pause gives a wrongly repeated one time to
  // arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(reports.all().size(), 1u);
  // A null error stands for success. For "exit 3" the payload has success false, the text ending
  // in "exit code: 3", and the id that play returned.
  EXPECT_EQ(reports.all()[0], (json{{"success", c.error.is_null()}, {"error", c.error}, {"playback_id", *id}}));
  if (!c.error.is_null()) {
    EXPECT_TRUE(log.contains("[play_audio_native] " + c.error.get<std::string>()));
  }
  EXPECT_EQ(players.running(), 0u);
}

// In the last script $$ is the shell's own process id, so the player dies by SIGTERM, number 15,
// and has no exit code to report.
INSTANTIATE_TEST_SUITE_P(
    Statuses, Ends,
    ::testing::Values(EndCase{"ExitZero", "exit 0", nullptr},
                      EndCase{"ExitNonZero", "exit 3", "Audio player exited with error: exit code: 3"},
                      EndCase{"KilledBySignal", "kill -TERM $$", "Audio player exited with error: signal: 15"}));

// play still returns an id when the program does not exist; the failure comes through the report,
// so callers have one place to handle it.
TEST_F(Players, StartFailureArrivesAsTheEnd) {
  auto id = players.play(PlayerChoice{"velms-no-such-player", {"/x.wav"}}, reports.sink());
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(reports.wait_for(1));
  const json end = reports.all()[0];
  EXPECT_EQ(end["success"], false);
  EXPECT_EQ(end["playback_id"], *id);
  // rfind with position 0 tests for a prefix only, leaving the system's own reason after the colon
  // open.
  EXPECT_EQ(end["error"].get<std::string>().rfind("Failed to start audio player 'velms-no-such-player': ", 0), 0u);
}

TEST_F(Players, StopEndsTheWholeGroupAndLeavesNoOrphan) {
  const auto pid_file = dir.path() / "child.pid";
  // The player starts a child of its own, as a player's helper would, and waits for it.
  auto id = players.play(fake("ffplay", "sleep 300 & echo $! > '" + pid_file.string() + "'; wait"), reports.sink());
  ASSERT_TRUE(id.ok());
  // The shell creates the file before echo writes to it, so existence alone could lead to reading
  // an empty pid.
  ASSERT_TRUE(wait_until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
  const int grandchild = std::stoi(bridge::testing::read_file(pid_file));
  // Without this check, a helper that had already died would let the test pass without stop_all
  // doing anything.
  ASSERT_TRUE(bridge::testing::process_alive(grandchild));

  players.stop_all();
  ASSERT_TRUE(reports.wait_for(1));
  EXPECT_EQ(reports.all()[0],
            (json{{"success", false}, {"error", "Audio player exited with error: signal: 9"}, {"playback_id", *id}}));
  EXPECT_TRUE(bridge::testing::wait_until_gone(grandchild));
  EXPECT_TRUE(bridge::testing::wait_for_no_children());
  EXPECT_EQ(players.running(), 0u);
}

TEST_F(Players, OverlappingPlayersEachRemoveOnlyTheirOwnAndStopEndsAll) {
  auto long_one = players.play(fake("paplay", "sleep 300"), reports.sink());
  // Reuses the paplay script written just above, so two players of the same name run at once.
  auto other_long = players.play(PlayerChoice{"paplay", {}}, reports.sink());
  auto short_one = players.play(fake("aplay", "exit 0"), reports.sink());
  ASSERT_TRUE(long_one.ok() && other_long.ok() && short_one.ok());
  EXPECT_NE(*long_one, *short_one);
  // Only the short player can end by itself in this time, so the first report must be its own.
  ASSERT_TRUE(reports.wait_for(1));
  EXPECT_EQ(reports.all()[0]["playback_id"], *short_one);
  // The short player's end left the two long ones stoppable.
  EXPECT_EQ(players.running(), 2u);
  players.stop_all();
  ASSERT_TRUE(reports.wait_for(3));
  // The two stopped players may report in either order, so only their error is compared; index 0
  // is the short player's.
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(reports.all()[i]["error"], "Audio player exited with error: signal: 9");
  EXPECT_TRUE(bridge::testing::wait_for_no_children());
}

TEST_F(Players, StopWithNothingRunningDoesNothing) {
  players.stop_all();
  players.stop_all();
  EXPECT_FALSE(reports.wait_for(1, std::chrono::milliseconds(50)));
}

}  // namespace
