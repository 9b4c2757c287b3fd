/*
 * Gives the bridge's tests surroundings they control: captured log lines and events, temporary
 * folders, a look into /proc for leftover children, a fixture around a fake backend, a launcher
 * that starts no process and a timer moved by hand. The fixture changes the process-wide host,
 * timings and environment in SetUp and undoes that in TearDown, so two such tests must not overlap
 * in one process. Log lines, events, launches and time limits can be touched from several threads
 * and sit behind mutexes; the waiting helpers poll until a deadline.
 */
#include "bridge_test_support.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace bridge::testing {
namespace fs = std::filesystem;

LogCapture::LogCapture() {
  // The sink holds a bare pointer to this object, and the destructor puts back the sink found
  // here. Captures that overlap must therefore end in the reverse order of their creation.
  previous_ = platform::log::set_sink([this](std::string_view l) {
    std::lock_guard lock(m_);
    lines_.emplace_back(l);
  });
}
LogCapture::~LogCapture() { platform::log::set_sink(std::move(previous_)); }
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(m_);
  return lines_;
}
std::vector<std::string> LogCapture::stable_lines() const {
  std::vector<std::string> out = lines();
  // The writer thread is not joined, so whether this line has arrived when a test compares is a
  // matter of timing. The three escaped bytes are a dash in UTF-8.
  std::erase(out, std::string("[SIDECAR] Writer thread exiting \xE2\x80\x94 stdin pipe broken"));
  return out;
}
bool LogCapture::contains(const std::string& line) const { return count(line) > 0; }
std::size_t LogCapture::count(const std::string& line) const {
  std::lock_guard lock(m_);
  return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}
bool LogCapture::wait_for(const std::string& line, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The line is looked for before the clock, so one already logged succeeds even with a limit of
  // zero. The lock is held only inside each look, which lets other threads log between polls.
  while (!contains(line)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
void LogCapture::clear() {
  std::lock_guard lock(m_);
  lines_.clear();
}

platform::Status RecordingApp::emit(std::string_view event, const platform::json& payload) {
  std::lock_guard lock(m_);
  events_.push_back({std::string(event), payload});
  return {};
}
// The target is dropped: an event sent to one window is recorded just like one sent to all.
platform::Status RecordingApp::emit_to(std::string_view, std::string_view event, const platform::json& payload) {
  return emit(event, payload);
}
std::vector<Emitted> RecordingApp::events() const {
  std::lock_guard lock(m_);
  return events_;
}
bool RecordingApp::wait_for_events(std::size_t n, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // More than n events also satisfy the wait, and n = 0 returns at once.
  while (events().size() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "velms-bridge-XXXXXX").string();
  // mkdtemp replaces the X characters in place, hence the writable string. When it fails, the
  // throw leaves no object, so the destructor does not run on an empty path.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}
TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing out of a destructor, which
  // would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}
// The path must be relative: joining an absolute one would replace the temporary folder and create
// directories outside it.
fs::path TempDir::make_dir(const fs::path& rel) const {
  fs::create_directories(path_ / rel);
  return path_ / rel;
}
fs::path TempDir::write_file(const fs::path& rel, std::size_t size) const {
  const fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << std::string(size, 'x');
  return p;
}

// The text of a /proc file, or empty when the process has gone meanwhile (a read of a vanished
// process fails with ESRCH, which the standard streams turn into an exception).
static std::string read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A failed read discards what came before it, so callers see a vanished process and never half
    // an entry.
    if (n < 0) text.clear();
    break;
  }
  ::close(fd);
  return text;
}

std::vector<int> child_processes() {
  std::vector<int> out;
  const int self = static_cast<int>(::getpid());
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    // Names that are not numbers, such as "self", give 0 and are skipped.
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string text = read_proc_file(fmt::format("/proc/{}/stat", pid));
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // the fields are counted from the last. In "12 (a) b) S 7" the text two places after it starts
    // with "S 7": state S, parent 7.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    // The state is not tested, so a child that has ended but has not been waited for still counts.
    if (ppid == self) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  const std::string text = read_proc_file(fmt::format("/proc/{}/stat", pid));
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  // Z is a process that has ended but was not yet waited for and X a dead one; neither runs code
  // any more.
  return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool wait_until_gone(int pid, Gone how, std::chrono::milliseconds limit) {
  // Gone::ended accepts a process that still awaits its parent's wait; otherwise its /proc entry
  // must have disappeared too. A pid of 0 or less counts as ended at once, but under the stricter
  // test it is never gone and the wait times out.
  const auto gone = [&] {
    if (how == Gone::ended) return !process_alive(pid);
    return pid > 0 && !fs::exists(fmt::format("/proc/{}", pid));
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!gone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool wait_for_no_children(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!child_processes().empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_all(platform::proc::ByteReader& r) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = r.read(buf, sizeof buf);
    // A read error ends the text just as the end of the stream does, and the bytes read so far are
    // returned.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

std::string hex(std::string_view bytes) {
  static constexpr char k[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes. 0xE2 gives 14 and
  // 2, written as "e2".
  for (unsigned char c : bytes) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream f(p, std::ios::binary);
  // A last line without a newline is returned as well, unlike in backend_log.
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

void FakeBackendTest::SetUp() {
  ASSERT_TRUE(child_processes().empty()) << "children left by an earlier test";
  dir.make_dir("velms-backend");
  fs::create_symlink(VELMS_FAKE_BACKEND, dir.path() / "velms-backend" / "velms-backend");
  Host host;
  host.program_path = [p = dir.path() / "velms"]() -> std::optional<fs::path> { return p; };
  previous_host = set_host(host);
  // The grace and the kill wait are cut from 500 ms and 5 s to 50 ms and 2 s, since every test
  // pays for a stop; a request's second keeps its real length.
  SidecarTimings t;
  t.ready_timeout = std::chrono::seconds(20);
  t.ready_poll = std::chrono::milliseconds(5);
  t.stop_grace = std::chrono::milliseconds(50);
  t.stop_wait_limit = std::chrono::milliseconds(2000);
  t.request_second = std::chrono::milliseconds(1000);
  previous_timings = set_sidecar_timings(t);
  // A child gets its environment when it starts, so variables for the fake backend must be set
  // before the start; later ones do not reach a running instance.
  set_env("FAKE_BACKEND_LOG", log_path().string());
}

void FakeBackendTest::TearDown() {
  // The stop comes first, while the short timings are still in force. The check for children comes
  // last, as the process may need a moment to disappear.
  stop_sidecar();
  set_host(previous_host);
  set_sidecar_timings(previous_timings);
  for (const auto& n : env_names) ::unsetenv(n.c_str());
  EXPECT_TRUE(wait_for_no_children()) << "a child process was left behind";
}

std::vector<std::string> FakeBackendTest::backend_log() const {
  std::vector<std::string> out;
  const std::string text = read_file(log_path());
  std::size_t begin = 0;
  // Only lines ended by a newline are returned, so one the backend is still writing is left out:
  // "a\nb" gives just "a".
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    out.push_back(text.substr(begin, end - begin));
  }
  return out;
}

void FakeBackendTest::never_ready() {
  set_env("FAKE_BACKEND_READY", "never");
  // Working on a copy of the timings in force changes this one wait and keeps the others, so these
  // helpers can be combined in one test.
  SidecarTimings t = sidecar_timings();
  t.ready_timeout = std::chrono::milliseconds(300);
  set_sidecar_timings(t);
}

void FakeBackendTest::graceful_stops() {
  SidecarTimings t = sidecar_timings();
  // A whole second instead of 50 ms gives the backend time to act on the shutdown line before the
  // kill; each stop of an instance then takes at least that long.
  t.stop_grace = std::chrono::seconds(1);
  set_sidecar_timings(t);
}

void FakeBackendTest::small_output_bound() {
  SidecarTimings t = sidecar_timings();
  t.max_line_bytes = kSmallOutputBound;
  set_sidecar_timings(t);
}

void FakeBackendTest::set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  env_names.push_back(name);
}

SidecarReply FakeBackendTest::request(std::string command, std::vector<std::string> args,
                                      std::optional<std::uint64_t> timeout_secs) {
  // Without a handle of its own, the request's stream events go to the one given at the start. An
  // absent limit means 60 seconds.
  return send_sidecar_request(SidecarRequest{std::move(command), std::move(args), {}, timeout_secs, nullptr});
}

}  // namespace bridge::testing

namespace bridge::testing {
namespace {
// Text read once, then the end.
class TextReader : public platform::proc::ByteReader {
 public:
  explicit TextReader(std::string text) : text_(std::move(text)) {}
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    // at_ never passes the size, so the subtraction cannot wrap. A text of 14 bytes read with a
    // capacity of 4096 gives 14, then 0, which is the end.
    const std::size_t n = std::min(capacity, text_.size() - at_);
    std::copy_n(text_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// A child that is over before anyone asks: wait and try_wait answer at once with the given code,
// and kill has nothing to do.
class EndedChild : public platform::proc::Child {
 public:
  EndedChild(int code, std::string out) : code_(code), out_(std::move(out)) {}
  int id() const override { return 0; }
  std::unique_ptr<platform::proc::ByteWriter> take_stdin() override { return nullptr; }
  std::unique_ptr<platform::proc::ByteReader> take_stdout() override {
    if (!out_) return nullptr;
    auto reader = std::make_unique<TextReader>(std::move(*out_));
    // An optional whose value was moved out still counts as filled; the reset makes a second take
    // return null.
    out_.reset();
    return reader;
  }
  std::unique_ptr<platform::proc::ByteReader> take_stderr() override { return nullptr; }
  platform::Status kill() override { return {}; }
  platform::Result<platform::proc::ExitStatus> wait() override { return platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Exited, code_}; }
  platform::Result<std::optional<platform::proc::ExitStatus>> try_wait() override {
    return std::optional<platform::proc::ExitStatus>(platform::proc::ExitStatus{platform::proc::ExitStatus::Kind::Exited, code_});
  }

 private:
  int code_;
  std::optional<std::string> out_;
};

// A program of the fake PATH by its name; any other as given.
std::string program_name(const std::string& program) {
  // A bare name such as "wsl" has an empty parent path and stays as it is, while the full path of
  // the fake "python" is cut to "python".
  const fs::path p(program);
  return p.parent_path() == fake_path_folder() ? p.filename().string() : program;
}
}  // namespace

const fs::path& fake_path_folder() {
  // Made once per process, at first use. The pointer is never deleted, so the returned reference
  // stays valid even while other statics are destroyed at exit.
  static const fs::path* folder = [] {
    std::string templ = (fs::temp_directory_path() / "velms-fake-path-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    for (const char* name : {"python", "py", "python3"}) {
      const fs::path at = fs::path(templ) / name;
      // The temporary stream closes at the end of this statement, so the script is fully written
      // before it is made executable.
      std::ofstream(at) << "#!/bin/sh\necho 'Python 3.11.2'\n";
      fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    }
    return new fs::path(templ);
  }();
  return *folder;
}

fs::path fake_program(const std::string& name) { return fake_path_folder() / name; }

platform::Result<std::unique_ptr<platform::proc::Child>> FakeLauncher::spawn(const platform::proc::ProcessCommand& command,
                                                                   const platform::proc::StdioSetup& stdio) {
  std::lock_guard lock(m_);
  // Recorded before the outcome is decided, so refused starts appear in calls() too.
  calls_.push_back({command, stdio});
  // An interpreter's probe answers with its version.
  const bool probe = command.args == std::vector<std::string>{"--version"};
  // runs_fail spares the version probe, so a test can have an interpreter that is found but whose
  // real run then fails to start.
  if (std::find(startable_.begin(), startable_.end(), program_name(command.program)) == startable_.end() ||
      (runs_fail && !probe)) {
    return platform::make_error("No such file or directory (os error 2)");
  }
  return std::unique_ptr<platform::proc::Child>(
      std::make_unique<EndedChild>(exit_code_, probe && stdio.out == platform::proc::Stdio::Pipe ? "Python 3.11.2\n" : ""));
}
std::vector<FakeLauncher::Call> FakeLauncher::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}
std::vector<std::string> FakeLauncher::programs() const {
  std::vector<std::string> out;
  for (const auto& c : calls()) out.push_back(program_name(c.command.program));
  return out;
}

std::vector<std::string> FakeLauncher::launches() const {
  std::vector<std::string> out;
  for (const auto& c : calls()) {
    // Probes are left out, so only real runs are compared. A run without a working folder ends in
    // "@-", as in "wsl -d Ubuntu-22.04 -- pkill -f tts_server.py @-".
    if (c.command.args == std::vector<std::string>{"--version"}) continue;
    std::string line = program_name(c.command.program);
    for (const auto& a : c.command.args) line += " " + a;
    line += " @" + (c.command.working_dir ? c.command.working_dir->string() : std::string("-"));
    out.push_back(line);
  }
  return out;
}

Host make_host(std::optional<fs::path> program, std::optional<fs::path> cwd,
               std::shared_ptr<platform::proc::ProcessLauncher> launcher, std::optional<std::string> path) {
  Host h;
  h.program_path = [program] { return program; };
  h.current_dir = [cwd] { return cwd; };
  // Without a given path the host sees only the fake folder, so interpreters installed on the
  // machine do not affect the test. An empty string given on purpose remains an empty PATH.
  h.path_variable = [path = path ? *path : fake_path_folder().string()]() -> std::optional<std::string> { return path; };
  h.launcher = std::move(launcher);
  h.entry_owner = owners_with_temp_folder_private();
  h.bytecode_folder = [] { return fake_path_folder() / "bytecode"; };
  return h;
}

std::function<std::optional<EntryOwner>(const fs::path&)> owners_with_temp_folder_private() {
  const fs::path temp = fs::weakly_canonical(fs::temp_directory_path());
  const auto real = real_host().entry_owner;
  return [temp, real](const fs::path& p) -> std::optional<EntryOwner> {
    // Walks from the temporary folder up to the root. For /var/tmp the paths /var/tmp, /var and /
    // are reported as root's directories with mode 0755, whatever their real modes; other paths
    // get the real answer.
    for (fs::path above = temp;; above = above.parent_path()) {
      if (p == above) return EntryOwner{0, S_IFDIR | 0755};
      // The root is its own parent, which is what ends the walk.
      if (!above.has_parent_path() || above.parent_path() == above) break;
    }
    return real(p);
  };
}

// Replaces the process-wide owners lookup for as long as the object lives; nested objects must end
// in reverse order.
TempFolderPathTrusted::TempFolderPathTrusted()
    : previous_(platform::proc::set_path_owners(platform::proc::Owners{owners_with_temp_folder_private(), {}})) {}
TempFolderPathTrusted::~TempFolderPathTrusted() { (void)platform::proc::set_path_owners(previous_); }

// The resident set of this process in bytes.
std::size_t resident_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  // The second number is the resident size in pages: 2000 pages of 4096 bytes give 8192000. An
  // unreadable file gives 0.
  f >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

RequestTimer::Token ManualRequestTimer::schedule(std::chrono::milliseconds after, std::function<void()> fn) {
  std::lock_guard lock(m_);
  const Token token = next_++;
  // Nothing runs here, even for a zero delay: the function waits for the next advance.
  entries_.push_back(Entry{now_ + after, token, std::move(fn)});
  return token;
}

void ManualRequestTimer::cancel(Token token) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(m_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
  // A token whose function has run or is running is no longer listed and is ignored; cancel does
  // not wait for a running function.
  if (it == entries_.end()) return;
  dropped = std::move(it->fn);
  entries_.erase(it);
}

void ManualRequestTimer::advance(std::chrono::milliseconds by) {
  std::unique_lock lock(m_);
  const auto until = now_ + by;
  for (;;) {
    // The earliest limit that has come, the first scheduled among equal times.
    auto due = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->when <= until && (due == entries_.end() || it->when < due->when)) due = it;
    }
    if (due == entries_.end()) break;
    // The clock stops at each limit on the way, so new limits count from there. With one at 10 ms
    // and advance(30), a function that schedules 15 more is due at 25 and still runs in this call.
    now_ = due->when;
    std::function<void()> fn = std::move(due->fn);
    entries_.erase(due);
    // The function may schedule or cancel, which takes this lock and can move the entries; that is
    // why each round searches from the beginning.
    lock.unlock();
    fn();
    // Destroys what the function captured while the lock is still free.
    fn = nullptr;
    lock.lock();
  }
  now_ = until;
}

std::size_t ManualRequestTimer::armed() const {
  std::lock_guard lock(m_);
  // Counts limits neither run nor cancelled; one whose function is running is already out.
  return entries_.size();
}

}  // namespace bridge::testing
