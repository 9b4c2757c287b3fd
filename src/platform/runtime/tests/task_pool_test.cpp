#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/program_end.hpp"
#include "platform/runtime/task_pool.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, BlockedTasksDoNotHoldUpOthers) {
  TaskPool pool(TaskPool::Options{2, 30s});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  for (int i = 0; i < 12; ++i) {
    pool.post([&, released] {
      ++blocked;
      released.wait();
    });
  }
  std::promise<void> quick;
  auto quick_done = quick.get_future();
  pool.post([&] { quick.set_value(); });
  EXPECT_EQ(quick_done.wait_for(5s), std::future_status::ready);
  EXPECT_GE(pool.thread_count(), 13u);
  release.set_value();
}

TEST(TaskPool, IdleWorkersBeyondTheMinimumLeave) {
  TaskPool pool(TaskPool::Options{1, 20ms});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 4; ++i) pool.post([released] { released.wait(); });
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.thread_count(), 1u);
  // The pool still runs work afterwards.
  std::promise<void> again;
  auto done = again.get_future();
  pool.post([&] { again.set_value(); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(TaskPool, DestructionRunsWhatWasQueuedAndSurvivesAThrowingTask) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(TaskPool::Options{1, 30s});
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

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

}  // namespace
}  // namespace platform
