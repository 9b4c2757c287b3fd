#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/runtime/path_search.hpp"

#include "platform/runtime/process.hpp"
#include "bridge_test_support.hpp"

namespace platform::proc {
namespace {

using bridge::testing::process_alive;
using bridge::testing::wait_for_no_children;

// Hands out the given chunks one read at a time (at most `capacity` bytes each), then the end or
// an error.
class ScriptedReader : public ByteReader {
 public:
  ScriptedReader(std::deque<std::string> chunks, std::optional<std::string> error = std::nullopt)
      : chunks_(std::move(chunks)), error_(std::move(error)) {}
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (chunks_.empty()) {
      if (error_) return platform::make_error(*error_);
      return std::size_t{0};
    }
    std::string& c = chunks_.front();
    const std::size_t n = std::min(capacity, c.size());
    std::copy_n(c.data(), n, buffer);
    c.erase(0, n);
    if (c.empty()) chunks_.pop_front();
    return n;
  }

 private:
  std::deque<std::string> chunks_;
  std::optional<std::string> error_;
};

std::vector<std::string> all_lines(LineReader& r, std::string* error = nullptr) {
  std::vector<std::string> out;
  for (;;) {
    auto n = r.next();
    if (n.kind == LineReader::Kind::Line) {
      out.push_back(n.text);
      continue;
    }
    if (n.kind == LineReader::Kind::Error && error) *error = n.text;
    return out;
  }
}

TEST(LineReader, ReassemblesLinesFromShortAndSplitReads) {
  struct Case {
    std::deque<std::string> chunks;
    std::size_t buffer;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"{\"id\":", "\"req_1\"}\n{\"rea", "dy\":true}\r\n"}, 8192, {"{\"id\":\"req_1\"}", "{\"ready\":true}"}},
      {{"abc\ndef\n"}, 1, {"abc", "def"}},                      // one byte per read
      {{"last line without feed"}, 4, {"last line without feed"}},
      {{"a\r", "\nb\r"}, 3, {"a", "b"}},                          // CR split from its LF; CR at the end
      {{"\n\n"}, 8192, {"", ""}},
      {{"x\ry\n"}, 8192, {"x\ry"}},                               // only a CR right before LF goes
      {{}, 8192, {}},
      {{std::string(100000, 'z') + "\n"}, 8192, {std::string(100000, 'z')}},  // no length limit
  };
  for (const auto& c : cases) {
    ScriptedReader src(c.chunks);
    LineReader lr(src, c.buffer);
    EXPECT_EQ(all_lines(lr), c.lines);
  }
}

// Without waiting: what has arrived of a line is kept until its end comes, over as many calls as
// it takes, and the bound still holds across them.
TEST(LineReader, ReadsWhatHasArrivedWithoutWaitingAndKeepsAPartLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdReader source{Fd(fds[0])};
  LineReader lr(source, 4, 12);
  auto put = [&](const std::string& s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); };
  auto next = [&] {
    auto n = lr.next_ready();
    switch (n.kind) {
      case LineReader::Kind::Line: return (n.cut_off ? "cut:" : "line:") + n.text;
      case LineReader::Kind::Pending: return std::string("pending");
      case LineReader::Kind::TooLong: return std::string("too long");
      case LineReader::Kind::End: return std::string("end");
      case LineReader::Kind::Error: return "error:" + n.text;
    }
    return std::string();
  };
  EXPECT_EQ(next(), "pending");
  put("{\"id\":");
  EXPECT_EQ(next(), "pending");
  put("1}\r\nnext");
  EXPECT_EQ(next(), "line:{\"id\":1}");
  EXPECT_EQ(next(), "pending");
  put(" one\n" + std::string(9, 'x'));
  EXPECT_EQ(next(), "line:next one");
  EXPECT_EQ(next(), "pending");
  put(std::string(9, 'x'));  // 18 bytes: past the bound of 12
  EXPECT_EQ(next(), "too long");
  put("xx\nlast");
  EXPECT_EQ(next(), "pending");  // the rest of the long line is skipped
  ::close(fds[1]);
  EXPECT_EQ(next(), "cut:last");
  EXPECT_EQ(next(), "end");
}

TEST(LineReader, ReportsAReadErrorAfterTheCompleteLines) {
  ScriptedReader src({"one\ntw"}, "connection reset");
  LineReader lr(src, 4);
  std::string error;
  EXPECT_EQ(all_lines(lr, &error), std::vector<std::string>{"one"});
  EXPECT_EQ(error, "connection reset");
}

TEST(LineReader, GivesUpALineLongerThanItsBoundAndGoesOnAfterIt) {
  for (std::size_t buffer : {std::size_t{1}, std::size_t{4}, std::size_t{8192}}) {
    ScriptedReader src({"short\n" + std::string(10, 'a') + "\n" + std::string(10, 'b') + "\r\n" +
                        std::string(25, 'x') + "\nafter\n" + std::string(11, 'y')});
    LineReader lr(src, buffer, 10);
    std::vector<std::string> seen;
    for (;;) {
      auto n = lr.next();
      if (n.kind == LineReader::Kind::End || n.kind == LineReader::Kind::Error) break;
      if (n.kind == LineReader::Kind::TooLong) {
        EXPECT_GT(n.length, 10u);
        EXPECT_LE(n.length, 10u + buffer + 1);  // never holds much more than the bound
        seen.push_back("<too long>");
      } else {
        seen.push_back(n.text);
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"short", std::string(10, 'a'), std::string(10, 'b'), "<too long>",
                                              "after", "<too long>"}))
        << "buffer " << buffer;
  }
}

std::atomic<int> usr1_seen{0};
void on_usr1(int) { usr1_seen.fetch_add(1); }

// Whether the thread sits in a blocking read (the system call it is in, as /proc shows it).
bool blocked_in_read(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(f >> number) && number == SYS_read;
}

// Polls until the condition holds, for at most twenty seconds.
template <class F>
bool eventually(F condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(FdReader, RetriesAnInterruptedRead) {
  struct sigaction sa {};
  sa.sa_handler = on_usr1;  // no SA_RESTART: the blocked read returns EINTR
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  usr1_seen = 0;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  FdReader reader{Fd(p[0])};
  Fd writer(p[1]);
  platform::Result<std::size_t> got = std::size_t{0};
  char buf[16] = {};
  std::atomic<pid_t> tid{0};
  std::thread t([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    got = reader.read(buf, sizeof buf);
  });
  // The signal comes while the read blocks, and the data only once the read blocks again.
  const bool blocked = eventually([&] { return tid != 0 && blocked_in_read(tid); });
  ::pthread_kill(t.native_handle(), SIGUSR1);
  const bool handled = eventually([&] { return usr1_seen.load() == 1; });
  const bool blocked_again = eventually([&] { return blocked_in_read(tid); });
  ASSERT_EQ(::write(writer.get(), "hi", 2), 2);
  t.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(blocked) << "the read never blocked";
  EXPECT_TRUE(handled) << "the signal was not handled";
  EXPECT_TRUE(blocked_again) << "the interrupted read was not retried";
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_EQ(*got, 2u);
  EXPECT_EQ(std::string(buf, 2), "hi");
}

using bridge::testing::read_all;

struct Ran {
  std::string out, err;
  ExitStatus status;
};

Ran run(const ProcessCommand& cmd, const std::string& input = "") {
  auto child = posix_launcher()->spawn(cmd, StdioSetup{});
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error_text());
  if (!child.ok()) return {};
  auto in = (*child)->take_stdin();
  EXPECT_TRUE(in->write_all(input).ok());
  in.reset();
  auto out = (*child)->take_stdout();
  auto err = (*child)->take_stderr();
  Ran r;
  std::thread te([&] { r.err = read_all(*err); });
  r.out = read_all(*out);
  te.join();
  auto st = (*child)->wait();
  EXPECT_TRUE(st.ok());
  r.status = *st;
  return r;
}

TEST(PosixLauncher, PipesAllThreeStreamsAndReportsTheExitStatus) {
  const Ran r = run({"/bin/sh", {"-c", "cat; echo oops >&2; exit 3"}}, "hello\n");
  EXPECT_EQ(r.out, "hello\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.status, (ExitStatus{ExitStatus::Kind::Exited, 3}));
  EXPECT_EQ(r.status.text(), "exit code: 3");
  EXPECT_EQ((ExitStatus{ExitStatus::Kind::Signaled, 9}).text(), "signal: 9");
  EXPECT_EQ((ExitStatus{ExitStatus::Kind::Exited, 0}).text(), "exit code: 0");
}

TEST(PosixLauncher, SetsTheWorkingFolderAndAddsEnvironmentVariables) {
  bridge::testing::TempDir dir;
  ::setenv("VELMS_TEST_INHERITED", "kept", 1);
  ::setenv("VELMS_TEST_REPLACED", "old", 1);
  ProcessCommand cmd{"sh", {"-c", "pwd; echo $VELMS_TEST_INHERITED $VELMS_TEST_REPLACED $VELMS_TEST_ADDED"}};
  cmd.working_dir = dir.path();
  cmd.env = {{"VELMS_TEST_REPLACED", "new"}, {"VELMS_TEST_ADDED", "added"}};
  const Ran r = run(cmd);
  ::unsetenv("VELMS_TEST_INHERITED");
  ::unsetenv("VELMS_TEST_REPLACED");
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\nkept new added\n");
}

TEST(PosixLauncher, PassesNoDescriptorBeyondTheThreeStreams) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  const Ran r = run({"/bin/sh", {"-c", "ls /proc/self/fd"}});
  ::close(leaked);
  // 0, 1, 2 and the descriptor ls itself opens to read the folder.
  std::vector<int> fds;
  std::istringstream in(r.out);
  for (int fd; in >> fd;) fds.push_back(fd);
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(fds[0], 0);
  EXPECT_EQ(fds[1], 1);
  EXPECT_EQ(fds[2], 2);
  EXPECT_LE(fds.size(), 4u) << r.out;
  EXPECT_EQ(std::count(fds.begin(), fds.end(), leaked), fds.size() == 4 && fds[3] == leaked ? 1 : 0)
      << "only ls's own folder descriptor may follow";
}

TEST(PosixLauncher, FailsWithTheSystemTextForAMissingProgram) {
  auto c = posix_launcher()->spawn({"velms-no-such-program-xyz", {}}, StdioSetup{});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error_text(), "No such file or directory (os error 2)");
  auto d = posix_launcher()->spawn({"/nonexistent/prog", {}}, StdioSetup{});
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error_text(), "No such file or directory (os error 2)");
}

TEST(PosixLauncher, KillEndsTheWholeProcessGroup) {
  auto child = posix_launcher()->spawn({"/bin/sh", {"-c", "sleep 60 & echo $!; wait"}}, StdioSetup{});
  ASSERT_TRUE(child.ok());
  auto out = (*child)->take_stdout();
  LineReader lines(*out);
  const int grandchild = std::stoi(lines.next().text);
  EXPECT_TRUE(process_alive(grandchild));
  ASSERT_TRUE((*child)->kill().ok());
  auto st = wait_with_limit(**child, std::chrono::seconds(5));
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->text(), "signal: 9");
  EXPECT_TRUE(bridge::testing::wait_until_gone(grandchild)) << "the grandchild outlived the kill";
  // Killing an ended, reaped child counts as success.
  EXPECT_TRUE((*child)->kill().ok());
}

TEST(PosixLauncher, AChildOutlivesTheWorkerThreadThatStartedIt) {
  // The parent-death signal is tied to the forking thread; children are forked by the launcher's
  // own long-lived thread, so a worker that ends takes nothing with it.
  std::unique_ptr<Child> child;
  std::thread([&] {
    auto c = posix_launcher()->spawn({"sleep", {"60"}}, StdioSetup{Stdio::Null, Stdio::Null, Stdio::Null});
    ASSERT_TRUE(c.ok()) << c.error_text();
    child = std::move(*c);
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto running = child->try_wait();
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value()) << "the child ended with its starting thread";
  ASSERT_TRUE(child->kill().ok());
  EXPECT_TRUE(child->wait().ok());
}

// SIGTERM-ignoring children (the backend may be one) must not outlive a program that is killed:
// the stand-in program starts one through the launcher and is killed with SIGKILL.
TEST(PosixLauncher, AChildThatIgnoresSigtermEndsWhenTheProgramIsKilled) {
  auto program = posix_launcher()->spawn(
      {VELMS_SPAWN_AND_WAIT, {"/bin/sh", "-c", "trap '' TERM; echo $$; exec sleep 60"}},
      StdioSetup{Stdio::Null, Stdio::Pipe, Stdio::Null});
  ASSERT_TRUE(program.ok()) << program.error_text();
  auto out = (*program)->take_stdout();
  LineReader lines(*out);
  const auto first = lines.next();
  ASSERT_EQ(first.kind, LineReader::Kind::Line);
  const int child = std::stoi(first.text);
  ASSERT_TRUE(process_alive(child));
  // The child does ignore SIGTERM (its mask of ignored signals, from /proc).
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  unsigned long long ignored = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_NE(ignored & (1ULL << (SIGTERM - 1)), 0u);

  ASSERT_EQ(::kill((*program)->id(), SIGKILL), 0);
  ASSERT_TRUE((*program)->wait().ok());
  const bool gone = bridge::testing::wait_until_gone(child, bridge::testing::Gone::ended, std::chrono::seconds(10));
  if (!gone) ::kill(child, SIGKILL);
  EXPECT_TRUE(gone) << "the child outlived the killed program";
}

TEST(PosixLauncher, WaitWithLimitRunsOutOnARunningChild) {
  auto child = posix_launcher()->spawn({"sleep", {"60"}}, StdioSetup{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(child.ok());
  auto st = wait_with_limit(**child, std::chrono::milliseconds(30));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_text(), "timed out after 30ms");
  ASSERT_TRUE((*child)->kill().ok());
  EXPECT_TRUE((*child)->wait().ok());
}

TEST(PosixLauncher, DroppedAndDetachedChildrenAreReaped) {
  {
    auto child = posix_launcher()->spawn({"true", {}}, StdioSetup{});
    ASSERT_TRUE(child.ok());
  }
  ASSERT_TRUE(start_detached(*posix_launcher(), {"sh", {"-c", "echo discarded; echo discarded >&2"}}).ok());
  EXPECT_FALSE(start_detached(*posix_launcher(), {"velms-no-such-program-xyz", {}}).ok());
  EXPECT_TRUE(wait_for_no_children()) << "zombie left";
}

// Over owners that read the temporary folder as private: only executable regular files, by the
// absolute path of the entry they were found in.
TEST(SearchPath, FindsOnlyExecutableFilesByTheirAbsolutePath) {
  bridge::testing::TempDir dir;
  const auto exe = dir.write_file("bin/wsl", 10);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  dir.write_file("bin/notexec", 10);
  dir.make_dir("bin/folder");
  const Owners owners{bridge::testing::owners_with_temp_folder_private(), {}};
  const std::string path = "/nonexistent:" + (dir.path() / "bin").string() + "/";
  EXPECT_EQ(search_path("wsl", path, owners).found, exe);
  EXPECT_FALSE(search_path("notexec", path, owners).found);
  EXPECT_FALSE(search_path("folder", path, owners).found);
  EXPECT_FALSE(search_path("wsl", "/nonexistent", owners).found);
  EXPECT_FALSE(search_path("bin/wsl", dir.path().string(), owners).found);
  EXPECT_TRUE(search_path("wsl", path, owners).skipped.empty());
}

// On the machine as it is: the system's folders are searched; the temporary folder, which everyone
// may write, and empty or relative entries never are.
TEST(ExistsOnPath, SearchesOnlyFoldersNoOneElseMayChange) {
  EXPECT_TRUE(exists_on_path("sh", "/usr/bin:/bin"));
  bridge::testing::TempDir dir;
  const auto exe = dir.write_file("bin/velms-probe", 10);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  EXPECT_FALSE(exists_on_path("velms-probe", (dir.path() / "bin").string()));
  const auto search = search_path("velms-probe", (dir.path() / "bin").string());
  ASSERT_EQ(search.skipped.size(), 1u);
  EXPECT_NE(search.skipped[0].find(" is writable by others)"), std::string::npos) << search.skipped[0];
  // Started from a folder holding it, an empty or relative entry still finds nothing.
  EXPECT_FALSE(search_path("velms-probe", ":.:bin", real_owners()).found);
}

}  // namespace
}  // namespace platform::proc
