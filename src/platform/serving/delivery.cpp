#include "platform/serving/delivery.hpp"

#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform {

std::string to_js(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

std::string delivery_script(std::string_view joined_items, std::string_view bridge) {
  std::string s;
  s.reserve(joined_items.size() + bridge.size() + 24);
  s += "window.";
  s += bridge;
  s += "._deliver([";
  s += joined_items;
  s += "])";
  return s;
}

std::string too_large_answer_text(std::size_t bytes, std::size_t bound) {
  return fmt::format("The answer is too large for the page ({} bytes; at most {} MiB)", bytes, bound / (1024 * 1024));
}

std::string answer_item(std::uint64_t id, const Answer& a, std::size_t bound) {
  if (a.ok && a.raw_json && a.raw_json->size() > bound) {
    return fmt::format("[{},false,{}]", id, to_js(json(too_large_answer_text(a.raw_json->size(), bound))));
  }
  if (a.ok && !a.raw_json) {
    std::string text = to_js(a.value);
    if (text.size() > bound) {
      return fmt::format("[{},false,{}]", id, to_js(json(too_large_answer_text(text.size(), bound))));
    }
    return fmt::format("[{},true,{}]", id, text);
  }
  if (a.ok && a.raw_json) {
    // Written by the program itself; checked anyway, since it is put into the script as it is.
    if (json::accept(*a.raw_json)) return fmt::format("[{},true,{}]", id, *a.raw_json);
    return fmt::format("[{},false,{}]", id, to_js(json("The command's result is not valid JSON")));
  }
  return fmt::format("[{},{},{}]", id, a.ok ? "true" : "false", a.ok ? to_js(a.value) : to_js(json(a.error)));
}

ReplyText reply_text(const Answer& a, std::size_t bound) {
  if (!a.ok) return {false, a.error};
  if (a.raw_json && a.raw_json->size() > bound) return {false, too_large_answer_text(a.raw_json->size(), bound)};
  if (a.raw_json && !json::accept(*a.raw_json)) return {false, "The command's result is not valid JSON"};
  std::string text = a.result_text();
  if (text.size() > bound) return {false, too_large_answer_text(text.size(), bound)};
  return {true, std::move(text)};
}

std::string event_item(const std::set<std::uint64_t>& handler_ids, std::string_view event, const json& payload) {
  std::string s = "[[";
  bool first = true;
  for (auto id : handler_ids) {
    if (!first) s += ',';
    first = false;
    s += std::to_string(id);
  }
  s += "],";
  s += to_js(json(event));
  s += ',';
  s += to_js(payload);
  s += ']';
  return s;
}

struct PageDelivery::State : std::enable_shared_from_this<State> {
  struct Window {
    std::deque<std::string> items;  // not yet handed over, in their order
    std::size_t bytes = 0;
    std::uint64_t scheduled = 0;  // the ticket of the delivery on its way to the main thread
    std::uint64_t running = 0;    // the ticket of the script the page has not finished yet
  };
  ScriptSink sink;
  LazyScriptSink lazy;
  std::string bridge;
  std::mutex mutex;
  std::map<std::string, Window, std::less<>> windows;
  std::uint64_t next_ticket = 1;
  std::vector<std::function<void()>> caught_up;  // waiting for no window to be behind

  bool behind_locked() const {
    for (const auto& [label, w] : windows) {
      if (w.items.size() >= kBehindItems || w.bytes >= kBehindBytes) return true;
    }
    return false;
  }
  // The callbacks to run (outside the lock) once no window is behind any more.
  std::vector<std::function<void()>> released_locked() {
    if (caught_up.empty() || behind_locked()) return {};
    return std::exchange(caught_up, {});
  }

  void schedule(const std::string& window, std::uint64_t ticket) {
    std::weak_ptr<State> weak = weak_from_this();
    lazy(
        window,
        [weak, window, ticket] {
          auto self = weak.lock();
          return self ? self->take(window, ticket) : std::string();
        },
        [weak, window, ticket] {
          if (auto self = weak.lock()) self->ran(window, ticket);
        });
  }
  std::string take(const std::string& window, std::uint64_t ticket);
  void ran(const std::string& window, std::uint64_t ticket);
};

PageDelivery::PageDelivery(ScriptSink sink, LazyScriptSink lazy, std::string bridge)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->lazy = std::move(lazy);
  state_->bridge = std::move(bridge);
}

void PageDelivery::push(const std::string& window, std::string item) {
  State& s = *state_;
  if (!s.lazy) {
    s.sink(window, delivery_script(item, s.bridge));
    return;
  }
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(s.mutex);
    auto& w = s.windows[window];
    w.bytes += item.size();
    w.items.push_back(std::move(item));
    // Joins the delivery already on its way, or waits for the page to finish the last one.
    if (w.scheduled != 0 || w.running != 0) return;
    ticket = w.scheduled = s.next_ticket++;
  }
  s.schedule(window, ticket);
}

std::string PageDelivery::State::take(const std::string& window, std::uint64_t ticket) {
  std::string items;
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.scheduled != ticket) return {};  // an earlier page's
    Window& w = it->second;
    w.scheduled = 0;
    // Whole items, up to the bound; one larger than the bound goes alone.
    while (!w.items.empty()) {
      std::string& next = w.items.front();
      if (!items.empty() && items.size() + 1 + next.size() > kMaxScriptBytes) break;
      if (!items.empty()) items += ',';
      items += next;
      w.bytes -= next.size();
      w.items.pop_front();
    }
    if (items.empty()) {
      windows.erase(it);
    } else {
      w.running = ticket;
    }
    released = released_locked();
  }
  for (auto& fn : released) fn();
  return items.empty() ? std::string() : delivery_script(items, bridge);
}

void PageDelivery::State::ran(const std::string& window, std::uint64_t ticket) {
  std::uint64_t next = 0;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.running != ticket) return;
    Window& w = it->second;
    w.running = 0;
    if (w.items.empty()) {
      if (w.scheduled == 0) windows.erase(it);
      return;
    }
    if (w.scheduled != 0) return;
    next = w.scheduled = next_ticket++;
  }
  schedule(window, next);
}

bool PageDelivery::waiting(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(window);
  return it != state_->windows.end() && !it->second.items.empty();
}

void PageDelivery::forget(std::string_view window) {
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(state_->mutex);
    // A delivery still on its way, and the script the gone page was running, find nothing.
    auto it = state_->windows.find(window);
    if (it != state_->windows.end()) state_->windows.erase(it);
    released = state_->released_locked();
  }
  for (auto& fn : released) fn();
}

bool PageDelivery::behind() const {
  std::lock_guard lock(state_->mutex);
  return state_->behind_locked();
}

void PageDelivery::when_caught_up(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->behind_locked()) {
      state_->caught_up.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

}  // namespace platform
