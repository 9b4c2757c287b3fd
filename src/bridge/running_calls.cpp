/*
 * Keeps the list of calls in progress that the program's end has to wait for, and the holds that
 * keep new ones from starting. One mutex guards the running calls, the holds and the ending mark,
 * so a call is either listed or refused. A caller enters, keeps its token and leaves with it;
 * whoever stops the backend waits until the list is empty or a limit passes. Time and pauses come
 * in through a WaitClock, so the waiting loop itself reads no real clock.
 */
#include "bridge/running_calls.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/core/log.hpp"
#include "platform/runtime/program_end.hpp"

namespace bridge {

// Returns 0 for a refusal, and refusal() then gives its text. The check and the entry share one
// lock, so no call slips in after begin_end().
std::uint64_t RunningCalls::enter(std::string name) {
  std::lock_guard lock(m_);
  if (ending_ || !holds_.empty()) return 0;
  const std::uint64_t token = next_++;
  running_.emplace(token, std::move(name));
  return token;
}

void RunningCalls::leave(std::uint64_t token) {
  {
    std::lock_guard lock(m_);
    // An unknown or already removed token changes nothing and wakes nobody.
    if (running_.erase(token) == 0) return;
  }
  changed_.notify_all();
}

void RunningCalls::begin_end() {
  std::lock_guard lock(m_);
  ending_ = true;
}

bool RunningCalls::end_begun() const {
  std::lock_guard lock(m_);
  return ending_;
}

std::uint64_t RunningCalls::hold(std::string refusal) {
  std::lock_guard lock(m_);
  const std::uint64_t token = next_++;
  holds_.emplace(token, std::move(refusal));
  return token;
}

void RunningCalls::release(std::uint64_t hold) {
  std::lock_guard lock(m_);
  holds_.erase(hold);
}

std::optional<std::string> RunningCalls::refusal() const {
  std::lock_guard lock(m_);
  if (ending_) return std::string(kProgramClosingText);
  if (holds_.empty()) return std::nullopt;
  // Tokens only grow, so the last entry is the newest hold; its text wins when several are in
  // force.
  return holds_.rbegin()->second;
}

std::vector<std::string> RunningCalls::names() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  out.reserve(running_.size());
  for (const auto& [token, name] : running_) out.push_back(name);
  return out;
}

bool RunningCalls::empty() const {
  std::lock_guard lock(m_);
  return running_.empty();
}

bool RunningCalls::wait_until_empty(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, limit, [this] { return running_.empty(); });
}

RunningCalls& running_calls() {
  // Never destroyed: detached threads may outlive main.
  static RunningCalls& calls = [] () -> RunningCalls& {
    auto* list = new RunningCalls();
    platform::on_program_end([list] { list->begin_end(); });
    return *list;
  }();
  return calls;
}

// The pause ends early only when the whole list is empty, not when one of several calls ends. The
// clock keeps a reference, so the list must outlive it.
WaitClock real_wait_clock(const RunningCalls& calls) {
  return WaitClock{[] { return std::chrono::steady_clock::now(); },
                   [&calls](std::chrono::milliseconds at_most) { (void)calls.wait_until_empty(at_most); }};
}

// Shapes the text to follow a colon in a log line: "Update running: try later." becomes "update
// running, try later". Only the first ": " is replaced.
std::string refusal_for_log(std::string_view refusal) {
  std::string out(refusal);
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (const auto colon = out.find(": "); colon != std::string::npos) out.replace(colon, 2, ", ");
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

// Names keep the order of their first appearance, repeats counted: a, b, a gives "a (2) and b".
std::string list_names(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, int>> counted;
  for (const auto& n : names) {
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == n; });
    if (it == counted.end()) counted.emplace_back(n, 1); else ++it->second;
  }
  std::string out;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    if (i > 0) out += i + 1 == counted.size() ? " and " : ", ";
    out += counted[i].first;
    if (counted[i].second > 1) out += fmt::format(" ({})", counted[i].second);
  }
  return out;
}

std::vector<std::string> wait_for_running_calls(const RunningCalls& calls, std::optional<std::chrono::milliseconds> limit,
                                                const WaitClock& clock, std::string_view who,
                                                const RunningNamesTold& told, std::string_view at_limit,
                                                std::optional<std::chrono::steady_clock::time_point> since) {
  using std::chrono::milliseconds;
  std::vector<std::string> running = calls.names();
  if (running.empty()) return running;
  if (told) told(running);
  // An earlier start uses up part of the limit: with 1000 ms and a start 400 ms ago, 600 remain. A
  // start in the future counts as now.
  const auto began = since ? std::min(*since, clock.now()) : clock.now();
  if (limit) {
    platform::log::linef("[{}] Waiting up to {} ms for {} to finish before stopping the backend", who, limit->count(),
                         list_names(running));
  } else {
    platform::log::linef("[{}] Waiting for {} to finish before stopping the backend", who, list_names(running));
  }
  constexpr milliseconds kLook{250};  // woken when a call ends; looked at again at least this often
  for (;;) {
    const auto now = clock.now();
    if (limit && now - began >= *limit) break;
    // With 600 ms left the pauses are at most 250, 250 and 100 ms.
    clock.pause(limit ? std::min(std::chrono::duration_cast<milliseconds>(*limit - (now - began)), kLook) : kLook);
    std::vector<std::string> still = calls.names();
    if (still.empty()) {
      platform::log::linef("[{}] {} finished after {} ms", who, list_names(running),
                           std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count());
      if (told) told(still);
      return still;
    }
    // Names are compared, not tokens, so a call replaced by another of the same name may go
    // unnoticed.
    if (still != running) {
      platform::log::linef("[{}] Still waiting for {}", who, list_names(still));
      running = std::move(still);
      if (told) told(running);
    }
  }
  // Only the break above leads here, and it requires a limit, so limit has a value.
  platform::log::linef("[{}] Still running after {} ms, {}: {}", who, limit->count(), at_limit, list_names(running));
  return running;
}

}  // namespace bridge
