#include "platform/runtime/task_pool.hpp"

#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/runtime/program_end.hpp"

namespace platform {

TaskPool::TaskPool() : TaskPool(Options{}) {}

TaskPool::TaskPool(Options options) : options_(options) {}

TaskPool::~TaskPool() {
  std::list<std::thread> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // Once stopping, no worker is added and none moves itself between the lists.
    all.splice(all.end(), threads_);
    all.splice(all.end(), finished_);
  }
  // Workers drain the queue before they leave.
  for (auto& t : all) {
    if (t.joinable()) t.join();
  }
}

void TaskPool::reap_locked() {
  for (auto& t : finished_) {
    if (t.joinable()) t.join();  // the worker has left its loop; this returns at once
  }
  finished_.clear();
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  reap_locked();
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  // Every worker is busy: start one more. There is no upper bound; a blocked task costs a thread.
  threads_.emplace_back();
  auto self = std::prev(threads_.end());
  try {
    *self = std::thread([this, self] { work(self); });
  } catch (const std::system_error& e) {
    // The task stays queued and runs as soon as a worker is free.
    threads_.erase(self);
    log::linef("[dispatch] could not start another worker: {}", e.what());
  }
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void TaskPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = wake_.wait_for(lock, options_.idle_timeout, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke && threads_.size() > options_.min_threads) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log::linef("[dispatch] a command task failed: {}", e.what());
    } catch (...) {
      log::line("[dispatch] a command task failed");
    }
    lock.lock();
  }
  // Leave: hand our own thread object to whoever joins next (the destructor joins it itself).
  if (!stopping_) finished_.splice(finished_.end(), threads_, self);
}

namespace {

struct EndGuards {
  std::mutex m;
  std::condition_variable released;
  std::size_t held = 0;
  bool ending = false;
  // The hooks of the end's beginning; they run outside the lock, by the one caller that began it,
  // and a caller that comes while they run waits for them (the end has begun once they ran).
  std::vector<std::function<void()>> hooks;
  bool hooks_ran = false;
};
EndGuards& end_guards() {
  // Never destroyed: the wait may run from an exit handler, after static objects are gone.
  static EndGuards* g = [] {
    auto* guards = new EndGuards();
    std::atexit(finish_before_program_end);
    return guards;
  }();
  return *g;
}

}  // namespace

ProgramEndGuard::ProgramEndGuard() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  if (g.ending) return;
  ++g.held;
  held_ = true;
}

ProgramEndGuard::~ProgramEndGuard() {
  if (!held_) return;
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  --g.held;
  g.released.notify_all();
}

bool begin_program_end() {
  EndGuards& g = end_guards();
  std::vector<std::function<void()>> hooks;
  {
    std::unique_lock lock(g.m);
    if (g.ending) {
      g.released.wait(lock, [&] { return g.hooks_ran; });
      return false;
    }
    g.ending = true;
    hooks.swap(g.hooks);
  }
  for (auto& hook : hooks) {
    try {
      if (hook) hook();
    } catch (const std::exception& e) {
      log::linef("[SHELL] A hook of the program's end failed: {}", e.what());
    }
  }
  {
    std::lock_guard lock(g.m);
    g.hooks_ran = true;
  }
  g.released.notify_all();
  return true;
}

bool program_end_begun() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  return g.ending;
}

void on_program_end(std::function<void()> hook) {
  EndGuards& g = end_guards();
  {
    std::unique_lock lock(g.m);
    if (!g.ending) {
      g.hooks.push_back(std::move(hook));
      return;
    }
    g.released.wait(lock, [&] { return g.hooks_ran; });
  }
  if (hook) hook();
}

void finish_before_program_end() {
  (void)begin_program_end();
  EndGuards& g = end_guards();
  std::unique_lock lock(g.m);
  if (g.held > 0) log::line("[SHELL] Waiting for the update's current step before ending");
  g.released.wait(lock, [&] { return g.held == 0; });
}

bool program_end_waits() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  return g.held > 0;
}

TaskPool& process_task_pool() {
  static TaskPool* pool = new TaskPool();
  return *pool;
}

}  // namespace platform
