// What the tests over a folder's lock file need of processes: when a process started (as /proc
// says), this boot's and this machine's ids, the record a holder writes into the lock file, and a
// process that runs while the object lives.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velms::testing {

// Field 22 of /proc/<pid>/stat (after the name's ")"): when the process started.
inline std::string process_start(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat(std::istreambuf_iterator<char>(in), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
  }
  return field;
}

inline std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  in >> id;
  return id;
}

// This machine's id, empty where it has none.
inline std::string machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in >> id) return id;
  }
  return {};
}

// A holder's record in the lock file; an empty `machine` is left out.
inline std::string lock_record(pid_t pid, const std::string& start, const std::string& boot,
                               const std::string& machine = machine_id()) {
  std::string text = "pid=" + std::to_string(pid) + " start=" + start + " boot=" + boot;
  if (!machine.empty()) text += " machine=" + machine;
  return text + "\n";
}

// A process that runs until the object goes; `name` renames it (another program, as /proc names
// it), else it is this test program.
class LiveProcess {
 public:
  explicit LiveProcess(const char* name = nullptr) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      if (name) ::prctl(PR_SET_NAME, name, 0, 0, 0);
      (void)!::write(ready[1], "y", 1);
      for (;;) ::pause();
    }
    char c = 0;
    const bool started = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (!started) throw std::runtime_error("child");
  }
  ~LiveProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace velms::testing
