#pragma once
// Helpers of the bridge tests: captured log lines, a recording application handle, temporary
// folders, the fake backend placed where the probes look, and the check for left-over children.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/location.hpp"
#include "platform/runtime/path_search.hpp"
#include "platform/runtime/process.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/log.hpp"

namespace bridge::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  // The lines without the one a backend instance's writer thread logs when it ends: that thread
  // ends on its own whenever it notices a stop, so its line may fall anywhere, even after a later
  // clear(). Tests that compare lines by position or number compare these.
  std::vector<std::string> stable_lines() const;
  bool contains(const std::string& line) const;
  std::size_t count(const std::string& line) const;
  // Waits until the line has been logged (up to the limit).
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  platform::log::Sink previous_;
};

struct Emitted {
  std::string event;
  platform::json payload;
};

class RecordingApp : public platform::AppHandle {
 public:
  platform::Status emit(std::string_view event, const platform::json& payload) override;
  platform::Status emit_to(std::string_view, std::string_view event, const platform::json& payload) override;
  bool has_window(std::string_view) const override { return true; }
  void request_exit(int) override {}
  std::vector<Emitted> events() const;
  bool wait_for_events(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex m_;
  std::vector<Emitted> events_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path make_dir(const std::filesystem::path& rel) const;
  std::filesystem::path write_file(const std::filesystem::path& rel, std::size_t size) const;

 private:
  std::filesystem::path path_;
};

// Process ids of the children of this process (running or zombie).
std::vector<int> child_processes();
// Whether a process with this id still runs (zombies count as ended).
bool process_alive(int pid);
// How far a process has to be gone: ended (its zombie may wait for its parent) or also reaped
// (its id is gone: no zombie left).
enum class Gone { ended, reaped };
// Waits, polling, until the process is gone that far; false when it is not within the limit.
bool wait_until_gone(int pid, Gone how = Gone::ended, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Waits until this process has no children left; false when some remain after the limit.
bool wait_for_no_children(std::chrono::milliseconds limit = std::chrono::seconds(5));

std::string read_file(const std::filesystem::path& p);
// Everything a reader gives until end of input (or a read error).
std::string read_all(platform::proc::ByteReader& r);
// A call's error text, or "<success>" when it succeeded.
inline std::string error_of(const platform::Result<nlohmann::json>& r) { return r.ok() ? "<success>" : r.error_text(); }
// The bytes as lower-case hexadecimal digits (the fake backend's *_HEX controls take this form).
std::string hex(std::string_view bytes);
std::vector<std::string> read_lines(const std::filesystem::path& p);

// A program folder holding the fake backend in the packaged folder form; the bridge's host sees
// the program as <folder>/velms. Shortened timings where a wait is meant to run out (a stop's grace,
// the ready poll), generous ones where it waits for something that will happen (the ready line,
// which a busy machine may take seconds to start the fake for); the fake logs to <folder>/backend.log.
class FakeBackendTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets a FAKE_BACKEND_* variable for the next start (undone at teardown).
  void set_env(const std::string& name, const std::string& value);
  // The fake never writes its ready line, and ready waits, which are then meant to run out, last
  // 300 ms instead of the fixture's generous bound.
  void never_ready();
  // A stop waits a second after the shutdown line before it kills the fake (instead of the
  // fixture's 50 ms): for tests that read the exit status of a fake that ends on that line.
  void graceful_stops();
  // The longest line read from the backend and the most output a run may write, 4 MiB instead of
  // the program's 64 MiB: for tests of output without end, which then end in a fraction of the
  // time and memory. Messages name the bound ("more than 4 MiB of output").
  void small_output_bound();
  static constexpr std::size_t kSmallOutputBound = std::size_t{4} << 20;
  // The lines the fake has logged so far; a line it is still writing is left out.
  std::vector<std::string> backend_log() const;
  std::filesystem::path log_path() const { return dir.path() / "backend.log"; }
  std::filesystem::path program_dir() const { return dir.path(); }

  SidecarReply request(std::string command, std::vector<std::string> args = {},
                       std::optional<std::uint64_t> timeout_secs = 100);

  TempDir dir;
  LogCapture log;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  Host previous_host;
  SidecarTimings previous_timings;
  std::vector<std::string> env_names;
};

}  // namespace bridge::testing

namespace bridge::testing {

// A folder (made once, under the temporary folder) holding "python", "py" and "python3", each a
// script that prints "Python 3.11.2": the PATH of make_host's hosts unless a test gives another.
const std::filesystem::path& fake_path_folder();
// fake_path_folder() / name.
std::filesystem::path fake_program(const std::string& name);

// A launcher that starts nothing: it records every command and "starts" only the programs it is
// told to (a program of the fake PATH by its name); its children have already ended with the given
// exit code, an interpreter's probe ("--version") having printed "Python 3.11.2".
class FakeLauncher : public platform::proc::ProcessLauncher {
 public:
  explicit FakeLauncher(std::vector<std::string> startable, int exit_code = 0)
      : startable_(std::move(startable)), exit_code_(exit_code) {}
  platform::Result<std::unique_ptr<platform::proc::Child>> spawn(const platform::proc::ProcessCommand& command,
                                                       const platform::proc::StdioSetup& stdio) override;
  struct Call {
    platform::proc::ProcessCommand command;
    platform::proc::StdioSetup stdio;
  };
  std::vector<Call> calls() const;
  std::vector<std::string> programs() const;
  // "<program> <args...> @<working folder>" ("@-": none) for every call but an interpreter probe
  // ("--version"); a program of the fake PATH by its name, as programs() gives it.
  std::vector<std::string> launches() const;
  // Set: only an interpreter's probe ("--version") starts; every other start fails as a missing
  // program does.
  bool runs_fail = false;

 private:
  mutable std::mutex m_;
  std::vector<std::string> startable_;
  int exit_code_;
  std::vector<Call> calls_;
};

// The owners of entries as lstat gives them, except that the system's temporary folder and the
// folders above it read as root's and writable by no one else: the tests' folders lie below it,
// and a script put in one then counts as one in the user's own tree. The tests of the script's
// check give owners of their own.
std::function<std::optional<EntryOwner>(const std::filesystem::path&)> owners_with_temp_folder_private();

// While it lives, the launcher's look-up of a bare program name and exists_on_path judge PATH
// entries by owners_with_temp_folder_private(): a test's folders below the temporary folder may
// hold the programs it puts on PATH.
class TempFolderPathTrusted {
 public:
  TempFolderPathTrusted();
  ~TempFolderPathTrusted();
  TempFolderPathTrusted(const TempFolderPathTrusted&) = delete;
  TempFolderPathTrusted& operator=(const TempFolderPathTrusted&) = delete;

 private:
  platform::proc::Owners previous_;
};

// A host whose program is `program` (nothing when empty), whose current folder is `cwd` and whose
// launcher is the given one, its PATH `path` (none: fake_path_folder()); owners are
// owners_with_temp_folder_private(); the interpreter's bytecode folder is fake_path_folder()/bytecode.
Host make_host(std::optional<std::filesystem::path> program, std::optional<std::filesystem::path> cwd,
               std::shared_ptr<platform::proc::ProcessLauncher> launcher, std::optional<std::string> path = std::nullopt);

// The resident set of this process in bytes.
std::size_t resident_bytes();

// A request timer on a clock only the test moves; its limits last request_second per second.
class ManualRequestTimer : public RequestTimer {
 public:
  Token schedule(std::chrono::milliseconds after, std::function<void()> fn) override;
  void cancel(Token token) override;
  // Moves the clock on and runs, on the calling thread and in the order of their times, every
  // limit that has come by then.
  void advance(std::chrono::milliseconds by);
  // The limits scheduled and neither run nor cancelled.
  std::size_t armed() const;

 private:
  struct Entry {
    std::chrono::milliseconds when;
    Token token;
    std::function<void()> fn;
  };
  mutable std::mutex m_;
  std::chrono::milliseconds now_{0};
  Token next_ = 1;
  std::vector<Entry> entries_;
};

// Puts a request timer in for the requests sent while it lives, and the previous one back after.
class RequestTimerInstalled {
 public:
  explicit RequestTimerInstalled(std::shared_ptr<RequestTimer> timer) : previous_(set_request_timer(std::move(timer))) {}
  ~RequestTimerInstalled() { set_request_timer(previous_); }
  RequestTimerInstalled(const RequestTimerInstalled&) = delete;
  RequestTimerInstalled& operator=(const RequestTimerInstalled&) = delete;

 private:
  std::shared_ptr<RequestTimer> previous_;
};

}  // namespace bridge::testing
