#pragma once
// The worker pool on which command tasks run. It grows when every worker is busy, so tasks that
// block their thread for a long time (a backend restart waits up to about 30 s) never hold up the
// others, and idle workers beyond the minimum leave after a while.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

// Where the dispatcher starts its tasks; tests may run them elsewhere.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Starts the task; returns at once. Nobody waits for it.
  virtual void post(std::function<void()> task) = 0;
};

class TaskPool final : public TaskRunner {
 public:
  struct Options {
    std::size_t min_threads = 4;                  // kept even when idle
    std::chrono::milliseconds idle_timeout{30000};  // an idle worker beyond the minimum leaves
  };

  TaskPool();
  explicit TaskPool(Options options);
  // Waits for the queued and running tasks to end, then joins every worker.
  ~TaskPool() override;

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task) override;

  std::size_t thread_count() const;

 private:
  void work(std::list<std::thread>::iterator self);
  void reap_locked();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_;
  std::list<std::thread> finished_;  // workers that left and wait to be joined
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process-wide pool of command tasks. It is never destroyed: at exit, tasks may still be
// blocked in backend calls.
TaskPool& process_task_pool();

}  // namespace platform
