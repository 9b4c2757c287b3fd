// A process in a pid namespace of its own, with a /proc of its own, as `unshare --pid --fork
// --mount-proc` (and a sandbox of the bubblewrap or Flatpak kind) runs a program: it is pid 1 there
// and sees none of the processes here, nor they its id. Optionally in a time namespace of its own
// too, whose boot clock is ahead by `boot_ahead_s` (its processes' starts read otherwise there).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace velms::testing {

// Forks a process that makes a pid namespace (and a mount namespace, for its own /proc) and runs
// `body` (which must end by _exit) as pid 1 there; the forked process here waits for it and ends
// with its exit code (128 + the signal that ended it). Its id here, or -1 (fork failed).
template <class Body>
pid_t fork_in_own_pid_namespace(Body body) {
  const pid_t between = ::fork();
  if (between != 0) return between;
  if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(125);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(125);
  const pid_t first = ::fork();
  if (first < 0) ::_exit(125);
  if (first == 0) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(125);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(first, &status, 0);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
}

class InOwnPidNamespace {
 public:
  // Starts `body` (which must end by _exit) in the new namespace. Check started() and why_not().
  template <class Body>
  explicit InOwnPidNamespace(Body body, long boot_ahead_s = 0) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      why_not_ = "pipe";
      return;
    }
    between_ = ::fork();
    if (between_ == 0) {
      ::close(report[0]);
      const auto fail = [&](const char* step) {
        const int err = errno;
        const std::string text = std::string(step) + ": " + std::strerror(err);
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(0);
      };
      int flags = CLONE_NEWPID | CLONE_NEWNS;
      if (boot_ahead_s) flags |= CLONE_NEWTIME;
      if (::unshare(flags) != 0) fail("unshare");
      if (boot_ahead_s) {
        std::ofstream offsets("/proc/self/timens_offsets");
        offsets << "boottime " << boot_ahead_s << " 0\n";
        offsets.flush();
        if (!offsets) fail("timens_offsets");
      }
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("mount --make-rprivate /");
      const pid_t first = ::fork();
      if (first < 0) fail("fork");
      if (first == 0) {
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) fail("mount /proc");
        ::close(report[1]);
        body();
        ::_exit(0);
      }
      // Its id as this side sees it, for the test to end it.
      const std::string text = "pid " + std::to_string(first);
      (void)!::write(report[1], text.data(), text.size());
      ::close(report[1]);
      int status = 0;
      ::waitpid(first, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    if (between_ < 0) {
      why_not_ = "fork";
    } else if (text.rfind("pid ", 0) == 0) {
      pid_ = static_cast<pid_t>(std::stol(text.substr(4)));
    } else {
      why_not_ = text.empty() ? "no report" : text;
      ::waitpid(between_, nullptr, 0);
      between_ = -1;
    }
  }
  ~InOwnPidNamespace() {
    if (between_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(between_, nullptr, 0);
    }
  }
  InOwnPidNamespace(const InOwnPidNamespace&) = delete;
  InOwnPidNamespace& operator=(const InOwnPidNamespace&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& why_not() const { return why_not_; }
  // Its id here (pid 1 there).
  pid_t pid() const { return pid_; }
  // Waits for it to end; its exit code (128 + the signal when a signal ended it).
  int wait() {
    int status = 0;
    if (between_ <= 0 || ::waitpid(between_, &status, 0) != between_) return -1;
    between_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t between_ = -1;  // the process that made the namespace (here), waiting for the one in it
  pid_t pid_ = -1;
  std::string why_not_;
};

}  // namespace velms::testing
