#include "platform/runtime/task_pool.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/core/log.hpp"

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

TaskPool& process_task_pool() {
  static TaskPool* pool = new TaskPool();
  return *pool;
}

}  // namespace platform
