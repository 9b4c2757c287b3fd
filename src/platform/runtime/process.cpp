#include "platform/runtime/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace platform::proc {

using platform::make_error;
using platform::Result;
using platform::Status;

namespace {

std::string errno_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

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
    return make_error(errno_text(errno));
  }

  Result<ExitStatus> wait() override {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
    int raw = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &raw, 0);
      if (r == pid_) break;
      if (r < 0 && errno == EINTR) continue;
      return make_error(errno_text(errno));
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
      return make_error(errno_text(errno));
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

struct SpawnAttrs {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttrs() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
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

class PosixLauncher final : public ProcessLauncher {
 public:
  Result<std::unique_ptr<Child>> spawn(const ProcessCommand& command, const StdioSetup& stdio) override {
    ignore_sigpipe_once();
    if (command.program.empty()) return make_error(errno_text(ENOENT));

    // Parent ends are close-on-exec, so no other child started meanwhile inherits them.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    auto make_pipe = [](int p[2], Fd& r, Fd& w) -> Status {
      if (::pipe2(p, O_CLOEXEC) != 0) return make_error(errno_text(errno));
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

    SpawnAttrs sa;
    auto route = [&](Stdio mode, int target, const Fd& child_end, int null_flags) {
      switch (mode) {
        case Stdio::Pipe: posix_spawn_file_actions_adddup2(&sa.actions, child_end.get(), target); break;
        case Stdio::Null: posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null", null_flags, 0); break;
        case Stdio::Inherit: break;
      }
    };
    route(stdio.in, 0, in_r, O_RDONLY);
    route(stdio.out, 1, out_w, O_WRONLY);
    route(stdio.err, 2, err_w, O_WRONLY);
    // Nothing beyond the three standard streams reaches the child, whatever else is open here.
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    if (command.working_dir) {
      posix_spawn_file_actions_addchdir_np(&sa.actions, command.working_dir->c_str());
    }

    // Own process group; default signal dispositions and an empty mask in the child.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&empty);
    posix_spawnattr_setpgroup(&sa.attr, 0);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setsigmask(&sa.attr, &empty);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_text;
    argv_text.push_back(command.program);
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(command);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const bool has_slash = command.program.find('/') != std::string::npos;
    int rc = 0;
    if (has_slash) {
      rc = posix_spawn(&pid, command.program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
    } else {
      rc = posix_spawnp(&pid, command.program.c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
    }
    if (rc != 0) return make_error(errno_text(rc));

    // The child's ends close here with the Fd objects.
    in_r.reset();
    out_w.reset();
    err_w.reset();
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
    return make_error(errno_text(errno));
  }
}

Status FdWriter::write_all(std::string_view bytes) {
  if (!fd_) return make_error("write on a closed pipe");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

LineReader::LineReader(ByteReader& source, std::size_t buffer_size, std::size_t max_line)
    : source_(source), buffer_(buffer_size == 0 ? 1 : buffer_size), max_line_(max_line) {}

LineReader::Next LineReader::next() {
  std::string line;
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
      return {Kind::Line, std::move(line)};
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
  auto child = launcher.spawn(command, StdioSetup{Stdio::Inherit, Stdio::Null, Stdio::Null});
  if (!child) return child.error();
  return {};  // dropping the child hands it to the background reaper
}

bool exists_on_path(std::string_view name, std::string_view path_variable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  while (true) {
    const auto colon = path_variable.find(':');
    std::string_view dir = path_variable.substr(0, colon);
    if (dir.empty()) dir = ".";
    const std::string candidate = fmt::format("{}/{}", dir, name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    path_variable.remove_prefix(colon + 1);
  }
}

}  // namespace platform::proc
