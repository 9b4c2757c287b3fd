#pragma once
// A page call for tests: builds an invocation and records the answer it gets.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "platform/core/ipc.hpp"

namespace dispatch::testing {

class CallProbe {
 public:
  // Builds the invocation of `command` with this body; the probe sees its answer.
  platform::Invocation call(std::string command, nlohmann::json body = nlohmann::json::object(),
                            std::string window = "main") {
    platform::Invocation inv;
    inv.window = std::move(window);
    inv.command = std::move(command);
    inv.body = std::move(body);
    auto state = state_;
    inv.resolver = platform::Resolver([state](platform::Answer a) {
      std::lock_guard lock(state->mutex);
      state->answer = std::move(a);
      state->cv.notify_all();
    });
    return inv;
  }

  bool answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer.has_value();
  }

  // Waits up to the limit for the answer.
  std::optional<platform::Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, limit, [&] { return state_->answer.has_value(); });
    return state_->answer;
  }

  // The rejection text, or "<resolved: ...>" / "<unanswered>" so a failed expectation shows what came.
  std::string text() const {
    auto a = wait(std::chrono::milliseconds(0));
    if (!a) return "<unanswered>";
    if (!a->ok) return a->error;
    return "<resolved: " + a->value.dump() + ">";
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::optional<platform::Answer> answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs the row's handler in the context, with an answer path, and waits up to the limit for its
// answer: what it returned, or what it answered later through ctx.defer().
inline CommandResult run_handler(CallContext& ctx, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto answered = std::make_shared<std::promise<CommandResult>>();
  std::future<CommandResult> later = answered->get_future();
  ctx.later = Reply([answered](CommandResult r) { answered->set_value(std::move(r)); });
  CommandResult returned = ctx.spec.handler(ctx);
  if (!ctx.deferred) return returned;
  if (later.wait_for(limit) != std::future_status::ready) return platform::make_error("<unanswered>");
  return later.get();
}

// Runs posted tasks only when the test says so.
class ManualRunner final : public TaskRunner {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  std::size_t pending() const { return tasks_.size(); }
  void run_all() {
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& t : tasks) t();
  }

 private:
  std::vector<std::function<void()>> tasks_;
};

}  // namespace dispatch::testing
