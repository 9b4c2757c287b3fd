#include "platform/runtime/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/runtime/errno_text.hpp"
#include "platform/runtime/path_search.hpp"

extern char** environ;

namespace platform::proc {

using platform::make_error;
using platform::Result;
using platform::Status;

namespace {

// Writing to a pipe whose reader has gone must fail with EPIPE, not end the program.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

ExitStatus decode_status(int raw) {
  if (WIFSIGNALED(raw)) return {ExitStatus::Kind::Signaled, WTERMSIG(raw)};
  return {ExitStatus::Kind::Exited, WEXITSTATUS(raw)};
}

class PosixChild final : public Child {
 public:
  PosixChild(pid_t pid, Fd in, Fd out, Fd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

  ~PosixChild() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    // Nobody waits for this child any more: reap it when it ends so it never stays a zombie.
    const pid_t pid = pid_;
    try {
      std::thread([pid] {
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the zombie stays until the program ends.
    }
  }

  int id() const override { return pid_; }

  std::unique_ptr<ByteWriter> take_stdin() override {
    if (!in_) return nullptr;
    return std::make_unique<FdWriter>(std::move(in_));
  }
  std::unique_ptr<ByteReader> take_stdout() override {
    if (!out_) return nullptr;
    return std::make_unique<FdReader>(std::move(out_));
  }
  std::unique_ptr<ByteReader> take_stderr() override {
    if (!err_) return nullptr;
    return std::make_unique<FdReader>(std::move(err_));
  }

  Status kill() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
    if (::kill(-pid_, SIGKILL) == 0 || errno == ESRCH) return {};
    return make_error(os_error_text(errno));
  }

  Result<ExitStatus> wait() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
    int raw = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &raw, 0);
      if (r == pid_) break;
      if (r < 0 && errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    reaped_ = true;
    status_ = decode_status(raw);
    return status_;
  }

  Result<std::optional<ExitStatus>> try_wait() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return std::optional<ExitStatus>(status_);
    int raw = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
      if (r == 0) return std::optional<ExitStatus>();
      if (r == pid_) break;
      if (r < 0 && errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    reaped_ = true;
    status_ = decode_status(raw);
    return std::optional<ExitStatus>(status_);
  }

 private:
  std::mutex mutex_;
  pid_t pid_;
  Fd in_, out_, err_;
  bool reaped_ = false;
  ExitStatus status_{};
};

// The inherited environment with the command's variables added or replaced.
std::vector<std::string> child_environment(const ProcessCommand& command) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    const std::string_view key = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& [k, v] : command.env) {
      if (k == key) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : command.env) env.push_back(k + "=" + v);
  return env;
}

// The program's path: as given when it holds a slash, else the first executable of that name on
// the PATH the child will see, from the entries that may be searched (search_path: never an empty
// or relative entry, nor a link or folder someone else may change), by the path without links that
// was judged, looked up here, before the fork, so the child only calls execve.
std::optional<std::string> resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string_view path = kDefaultPath;
  for (const auto& e : env) {
    if (e.rfind("PATH=", 0) == 0) path = std::string_view(e).substr(5);
  }
  const PathSearch search = search_path(program, path);
  if (!search.found) return std::nullopt;
  return search.found->string();
}

// Every child is forked by this one thread, which never ends: the kernel's parent-death signal
// is tied to the thread that forked, so a child started for a worker thread that later ends is
// not signalled then, only when the whole program ends.
class SpawnThread {
 public:
  static SpawnThread& get() {
    static SpawnThread* t = new SpawnThread();  // never destroyed: its thread outlives main
    return *t;
  }
  // Runs the job on the spawn thread and waits for it.
  void run(const std::function<void()>& job) {
    if (std::this_thread::get_id() == id_) {
      job();
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    {
      std::lock_guard lock(m_);
      jobs_.push_back([&job, done] {
        job();
        done->set_value();
      });
    }
    cv_.notify_one();
    fut.wait();
  }

 private:
  SpawnThread() {
    std::thread t([this] { loop(); });
    id_ = t.get_id();
    t.detach();
  }
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::thread::id id_;
};

class PosixLauncher final : public ProcessLauncher {
 public:
  Result<std::unique_ptr<Child>> spawn(const ProcessCommand& command, const StdioSetup& stdio) override {
    ignore_sigpipe_once();
    if (command.program.empty()) return make_error(os_error_text(ENOENT));

    // Parent ends are close-on-exec, so no other child started meanwhile inherits them.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    auto make_pipe = [](int p[2], Fd& r, Fd& w) -> Status {
      if (::pipe2(p, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
      r = Fd(p[0]);
      w = Fd(p[1]);
      return {};
    };
    if (stdio.in == Stdio::Pipe) {
      if (auto s = make_pipe(in_pipe, in_r, in_w); !s) return s.error();
    }
    if (stdio.out == Stdio::Pipe) {
      if (auto s = make_pipe(out_pipe, out_r, out_w); !s) return s.error();
    }
    if (stdio.err == Stdio::Pipe) {
      if (auto s = make_pipe(err_pipe, err_r, err_w); !s) return s.error();
    }

    // Everything the child needs is prepared here: between fork and exec it only makes system calls.
    std::vector<std::string> env_text = child_environment(command);
    const auto program = resolve_program(command.program, env_text);
    if (!program) return make_error(os_error_text(ENOENT));
    std::vector<std::string> argv_text;
    argv_text.push_back(command.program);
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = command.working_dir ? command.working_dir->string() : std::string();
    const char* null_path = "/dev/null";

    // The child reports a failed exec through this pipe (closed by a successful exec).
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
    Fd report_r(report[0]), report_w(report[1]);

    const int child_in = stdio.in == Stdio::Pipe ? in_r.get() : -1;
    const int child_out = stdio.out == Stdio::Pipe ? out_w.get() : -1;
    const int child_err = stdio.err == Stdio::Pipe ? err_w.get() : -1;
    const pid_t parent = ::getpid();
    const bool ends_with_program = command.ends_with_program;
    pid_t pid = -1;
    int fork_errno = 0;
    SpawnThread::get().run([&] {
      // No signal handler of the program may run in the child before exec.
      sigset_t all, previous;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &previous);
      pid = ::fork();
      if (pid == 0) {
        // The child: async-signal-safe calls only.
        auto fail = [&](int err) {
          (void)!::write(report_w.get(), &err, sizeof err);
          ::_exit(127);
        };
        for (int sig = 1; sig < NSIG; ++sig) {
          if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
        }
        // Killed when the program ends, however it ends, whatever the child does with SIGTERM;
        // a program already gone before this took effect ends the child at once. The signal is
        // tied to the thread that forks, and this one lives as long as the program. An orderly
        // exit stops its children itself first (the backend with its shutdown line and grace).
        if (ends_with_program) {
          if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
          if (::getppid() != parent) ::_exit(127);
        }
        if (::setpgid(0, 0) != 0) fail(errno);
        auto route = [&](Stdio mode, int from, int target, int flags) {
          if (mode == Stdio::Pipe) {
            if (::dup2(from, target) < 0) fail(errno);
          } else if (mode == Stdio::Null) {
            const int fd = ::open(null_path, flags);
            if (fd < 0) fail(errno);
            if (fd != target) {
              if (::dup2(fd, target) < 0) fail(errno);
              ::close(fd);
            }
          }
        };
        route(stdio.in, child_in, 0, O_RDONLY);
        route(stdio.out, child_out, 1, O_WRONLY);
        route(stdio.err, child_err, 2, O_WRONLY);
        // Nothing beyond the three standard streams reaches the child (the report pipe is
        // close-on-exec, and so is everything the program opens itself).
        constexpr unsigned kCloseRangeCloexec = 4;  // CLOSE_RANGE_CLOEXEC
        if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) != 0) {
          for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) fail(errno);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program->c_str(), argv.data(), envp.data());
        fail(errno);
      }
      if (pid < 0) fork_errno = errno;
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    });
    if (pid < 0) return make_error(os_error_text(fork_errno));

    // The child's ends close here with the Fd objects.
    report_w.reset();
    in_r.reset();
    out_w.reset();
    err_w.reset();
    int child_errno = 0;
    ssize_t n = 0;
    do {
      n = ::read(report_r.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      return make_error(os_error_text(child_errno));
    }
    return std::unique_ptr<Child>(
        std::make_unique<PosixChild>(pid, std::move(in_w), std::move(out_r), std::move(err_r)));
  }
};

}  // namespace

std::string ExitStatus::text() const {
  if (kind == Kind::Signaled) return fmt::format("signal: {}", value);
  return fmt::format("exit code: {}", value);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::size_t> FdReader::read(char* buffer, std::size_t capacity) {
  if (!fd_) return make_error("read on a closed pipe");
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return make_error(os_error_text(errno));
  }
}

Status FdWriter::write_all(std::string_view bytes) {
  if (!fd_) return make_error("write on a closed pipe");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd_.get(), POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return make_error(os_error_text(errno));
        continue;
      }
      return make_error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> FdWriter::try_write(std::string_view bytes) {
  if (!fd_) return make_error("write on a closed pipe");
  if (!non_blocking_.exchange(true)) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) < 0) return make_error(os_error_text(errno));
  }
  for (;;) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return make_error(os_error_text(errno));
  }
}

LineReader::LineReader(ByteReader& source, std::size_t buffer_size, std::size_t max_line)
    : source_(source), buffer_(buffer_size == 0 ? 1 : buffer_size), max_line_(max_line) {}

LineReader::Next LineReader::next() { return step(true); }

LineReader::Next LineReader::next_ready() { return step(false); }

LineReader::Next LineReader::step(bool wait) {
  std::string line = std::move(partial_);
  partial_.clear();
  for (;;) {
    // Look for a line feed in what is buffered.
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(stop - start));
    if (skipping_) {
      if (lf) {
        begin_ += static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
        skipping_ = false;
        continue;
      }
      begin_ = end_ = 0;
    } else if (lf) {
      const char* at = static_cast<const char*>(lf);
      if (max_line_ != 0 && line.size() + static_cast<std::size_t>(at - start) > max_line_ + 1) {
        const std::uint64_t length = line.size() + static_cast<std::size_t>(at - start);
        begin_ += static_cast<std::size_t>(at - start) + 1;
        return {Kind::TooLong, {}, length};
      }
      line.append(start, at);
      begin_ += static_cast<std::size_t>(at - start) + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (max_line_ != 0 && line.size() > max_line_) return {Kind::TooLong, {}, line.size()};
      return {Kind::Line, std::move(line)};
    } else {
      const auto chunk = static_cast<std::size_t>(stop - start);
      if (max_line_ != 0 && line.size() + chunk > max_line_ + 1) {
        // Past the bound: give the line up without holding more of it.
        const std::uint64_t length = line.size() + chunk;
        begin_ = end_ = 0;
        skipping_ = true;
        return {Kind::TooLong, {}, length};
      }
      line.append(start, stop);
      begin_ = end_ = 0;
    }
    if (finished_) {
      if (line.empty()) return {Kind::End, {}};
      if (line.back() == '\r') line.pop_back();
      if (max_line_ != 0 && line.size() > max_line_) return {Kind::TooLong, {}, line.size()};
      return {Kind::Line, std::move(line), 0, true};
    }
    if (!wait) {
      pollfd ready{source_.descriptor(), POLLIN, 0};
      int polled = 0;
      do {
        polled = ::poll(&ready, 1, 0);
      } while (polled < 0 && errno == EINTR);
      if (polled == 0) {
        partial_ = std::move(line);
        return {Kind::Pending, {}};
      }
    }
    auto n = source_.read(buffer_.data(), buffer_.size());
    if (!n) return {Kind::Error, n.error_text()};
    if (*n == 0) {
      finished_ = true;
    } else {
      end_ = *n;
    }
  }
}

std::shared_ptr<ProcessLauncher> posix_launcher() {
  static const std::shared_ptr<ProcessLauncher> launcher = std::make_shared<PosixLauncher>();
  return launcher;
}

Result<ExitStatus> wait_with_limit(Child& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto r = child.try_wait();
    if (!r) return r.error();
    if (*r) return **r;
    if (std::chrono::steady_clock::now() >= deadline) {
      return make_error(fmt::format("timed out after {}ms", limit.count()));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

Status start_detached(ProcessLauncher& launcher, const ProcessCommand& command) {
  ProcessCommand detached = command;
  detached.ends_with_program = false;
  auto child = launcher.spawn(detached, StdioSetup{Stdio::Inherit, Stdio::Null, Stdio::Null});
  if (!child) return child.error();
  return {};  // dropping the child hands it to the background reaper
}

bool exists_on_path(std::string_view name, std::string_view path_variable) {
  return search_path(name, path_variable).found.has_value();
}

}  // namespace platform::proc
