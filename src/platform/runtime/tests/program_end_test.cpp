// The program's end: its one moment, its hooks, the guarded steps it waits for, and the
// process's last step. Run in a child each, since the end of the program cannot be undone.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/program_end.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The program's end waits for a guarded step and grants no guard afterwards; returning from main
// waits the same way. Run in a child each, since the end of the program cannot be undone.
TEST(ProgramEnd, WaitsForTheGuardedStepAndStartsNoOther) {
  auto in_child = [](auto scenario) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(scenario());
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  // An explicit end while a step runs on another thread.
  EXPECT_EQ(in_child([] {
              std::atomic<bool> go{false};
              std::atomic<bool> started{false};
              std::atomic<bool> step_done{false};
              std::thread step([&] {
                ProgramEndGuard guard;
                started = true;
                while (!go) std::this_thread::sleep_for(1ms);
                step_done = true;
              });
              while (!started) std::this_thread::sleep_for(1ms);
              if (!program_end_waits()) return 1;
              std::atomic<bool> ended{false};
              std::thread end([&] {
                finish_before_program_end();
                ended = true;
              });
              std::this_thread::sleep_for(50ms);
              if (ended) return 2;  // did not wait for the step
              go = true;
              end.join();
              step.join();
              if (!step_done) return 3;
              ProgramEndGuard late;
              return late.held() ? 4 : 0;
            }),
            0);
  // The end's beginning (force_exit, a signal) runs each hook once, before any guard is refused,
  // and grants no guard from then on; a hook given afterwards runs at once; the end's wait that
  // follows finds it begun.
  EXPECT_EQ(in_child([] {
              std::vector<std::string> seen;
              on_program_end([&] { seen.push_back(ProgramEndGuard().held() ? "guard granted" : "first"); });
              on_program_end([&] { seen.push_back("second"); });
              if (program_end_begun()) return 1;
              if (!begin_program_end()) return 2;
              if (begin_program_end()) return 3;  // once only
              if (!program_end_begun() || ProgramEndGuard().held()) return 4;
              on_program_end([&] { seen.push_back("late"); });
              finish_before_program_end();
              return seen == std::vector<std::string>{"first", "second", "late"} ? 0 : 5;
            }),
            0);
  // Leaving main (exit) while a step runs: the step's end is written before the process ends.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(in_child([&] {
              ::close(pipe_fds[0]);
              std::thread([fd = pipe_fds[1]] {
                ProgramEndGuard guard;
                std::this_thread::sleep_for(200ms);
                (void)!::write(fd, "done", 4);
              }).detach();
              while (!program_end_waits()) std::this_thread::sleep_for(1ms);
              std::exit(0);
              return 9;
            }),
            0);
  ::close(pipe_fds[1]);
  char buf[8] = {};
  EXPECT_EQ(::read(pipe_fds[0], buf, sizeof buf), 4);
  ::close(pipe_fds[0]);
}

// The last step ends the process with the code, or by the signal as if it had not been caught
// (even when the signal is caught or blocked on the thread that ends), with what was written
// flushed.
TEST(ProgramEnd, TheLastStepEndsWithTheCodeOrTheSignal) {
  struct Case {
    int code;
    int signal;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{101, 0}, Case{0, SIGTERM}, Case{0, SIGINT}, Case{0, SIGHUP}}) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      ::dup2(out[1], STDOUT_FILENO);
      struct sigaction caught {};
      caught.sa_handler = [](int) {};
      sigemptyset(&caught.sa_mask);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &caught, nullptr);
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      std::fputs("written", stdout);  // left in the buffer: the last step flushes it
      end_process(c.code, c.signal);
    }
    ::close(out[1]);
    char buf[16] = {};
    ssize_t got = 0;
    for (ssize_t n; (n = ::read(out[0], buf + got, sizeof buf - 1 - static_cast<std::size_t>(got))) > 0;) got += n;
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(std::string(buf), "written") << c.code << " " << c.signal;
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.signal;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.code;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
  }
}

}  // namespace
}  // namespace platform
