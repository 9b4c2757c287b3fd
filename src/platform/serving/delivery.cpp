#include "platform/serving/delivery.hpp"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"

namespace platform {

std::string to_js(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

namespace {
// The script's start, up to the array's first item.
void script_head(std::string& s, std::string_view bridge) {
  s += "window.";
  s += bridge;
  s += "._deliver([";
}

// What follows the items: the reply count as the array's last element (when there is one), "])".
// The count stays inside the one array: the engine evaluates a script that is a call with a single
// JSON value through its fast JSON path, and a second argument sends the whole array literal
// through the ordinary script parser. An item is always an array, so a trailing number is the count.
void script_tail(std::string& s, std::uint64_t replies, bool after_items) {
  if (replies != 0) {
    if (after_items) s += ',';
    s += std::to_string(replies);
  }
  s += "])";
}

constexpr std::size_t kScriptFrame = 40;  // "window.", "._deliver([", a count and "])"
}  // namespace

std::string delivery_script(std::string_view joined_items, std::string_view bridge, std::uint64_t replies) {
  std::string s;
  s.reserve(joined_items.size() + bridge.size() + kScriptFrame);
  script_head(s, bridge);
  s += joined_items;
  script_tail(s, replies, !joined_items.empty());
  return s;
}

std::string delivery_script_around(std::string joined_items, std::string_view bridge, std::uint64_t replies) {
  std::string head;
  script_head(head, bridge);
  const bool items = !joined_items.empty();
  std::string& s = joined_items;
  s.reserve(s.size() + head.size() + kScriptFrame);  // nothing to do when the room is there
  s.insert(0, head);
  script_tail(s, replies, items);
  return std::move(s);
}

std::string too_large_answer_text(std::size_t bytes, std::size_t bound) {
  return fmt::format("The answer is too large for the page ({} bytes; at most {} MiB)", bytes, bound / (1024 * 1024));
}

std::string answer_item(std::uint64_t id, Answer a, std::size_t bound) {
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
    // Written by the program itself (a record in its member order, a file's base64): not read
    // again here, which would take as long as writing it did, nor copied: its string becomes the
    // item (see kAnswerRoomBytes).
    const std::string head = "[" + std::to_string(id) + ",true,";
    std::string item = std::move(*a.raw_json);
    item.reserve(item.size() + head.size() + 1);
    item.insert(0, head);
    item += ']';
    return item;
  }
  return fmt::format("[{},{},{}]", id, a.ok ? "true" : "false", a.ok ? to_js(a.value) : to_js(json(a.error)));
}

ReplyText reply_text(Answer a, std::size_t bound) {
  if (!a.ok) return {false, std::move(a.error)};
  if (a.raw_json && a.raw_json->size() > bound) return {false, too_large_answer_text(a.raw_json->size(), bound)};
  if (a.raw_json) return {true, std::move(*a.raw_json)};  // its own string, not a copy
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

std::string missed_events_item(std::uint64_t count) {
  return fmt::format("[null,{},{{\"count\":{}}}]", to_js(json(kMissedEventsEvent)), count);
}

struct PageDelivery::State : std::enable_shared_from_this<State> {
  // One waiting entry: an item of the script, a step run on the main thread in its turn, or the
  // notice of `missed` events left out at this place.
  struct Entry {
    std::string text;
    std::function<void()> step;
    std::uint64_t missed = 0;
    bool event = false;
  };
  struct Window {
    std::deque<Entry> items;  // not yet handed over, in their order
    std::size_t bytes = 0;
    std::size_t event_bytes = 0;  // of those, the events' (answers never push an event out)
    std::uint64_t scheduled = 0;  // the ticket of the delivery on its way to the main thread
    std::uint64_t running = 0;    // the ticket of the script the page has not finished yet
    bool stalled = false;         // the running script passed kStallAfter (logged once)
    std::uint64_t missed = 0;     // events left out and not yet told to the page
    bool busy() const { return scheduled != 0 || running != 0; }
  };
  ScriptSink sink;
  LazyScriptSink lazy;
  std::string bridge;
  mutable std::mutex mutex;
  std::map<std::string, Window, std::less<>> windows;
  // The message replies each window's page has been given; kept while the page lives (a window
  // whose queue is idle has no entry in `windows`).
  std::map<std::string, std::uint64_t, std::less<>> replies;
  std::uint64_t next_ticket = 1;

  std::uint64_t replies_locked(std::string_view window) const {
    const auto it = replies.find(window);
    return it == replies.end() ? 0 : it->second;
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
        },
        [weak, window, ticket] {
          if (auto self = weak.lock()) self->stall(window, ticket);
        });
  }
  void add(const std::string& window, Entry entry, bool event);
  std::string take(const std::string& window, std::uint64_t ticket);
  void ran(const std::string& window, std::uint64_t ticket);
  void stall(const std::string& window, std::uint64_t ticket);
};

PageDelivery::PageDelivery(ScriptSink sink, LazyScriptSink lazy, std::string bridge)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->lazy = std::move(lazy);
  state_->bridge = std::move(bridge);
}

void PageDelivery::State::add(const std::string& window, Entry entry, bool event) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex);
    auto& w = windows[window];
    if (event && w.event_bytes + entry.text.size() > kMaxWaitingBytes) {
      // Left out, and told in its place. Logged once for each run of them. Nothing waits for the
      // page: the other windows go on at their own pace.
      if (w.missed++ == 0) {
        log::linef("[IPC] window {} is not taking its events ({} bytes wait): events are left out until its page runs again",
                   window, w.event_bytes);
      }
      if (!w.items.empty() && w.items.back().missed != 0) {
        ++w.items.back().missed;
      } else {
        w.items.push_back(Entry{{}, nullptr, 1, false});
      }
      return;
    }
    w.bytes += entry.text.size();
    if (event) w.event_bytes += entry.text.size();
    entry.event = event;
    w.items.push_back(std::move(entry));
    // Joins the delivery already on its way, or waits for the page to finish the last one.
    if (w.busy()) return;
    ticket = w.scheduled = next_ticket++;
  }
  schedule(window, ticket);
}

void PageDelivery::push(const std::string& window, std::string item) {
  State& s = *state_;
  if (!s.lazy) {
    s.sink(window, delivery_script_around(std::move(item), s.bridge, replies_of(window)));
    return;
  }
  s.add(window, State::Entry{std::move(item), nullptr, 0, false}, false);
}

void PageDelivery::push_event(const std::string& window, std::string item) {
  State& s = *state_;
  if (!s.lazy) {
    s.sink(window, delivery_script_around(std::move(item), s.bridge, replies_of(window)));
    return;
  }
  s.add(window, State::Entry{std::move(item), nullptr, 0, true}, true);
}

bool PageDelivery::push_step(const std::string& window, std::function<void()> step) {
  State& s = *state_;
  if (!s.lazy) return false;
  s.add(window, State::Entry{{}, std::move(step), 0, false}, false);
  return true;
}

std::string PageDelivery::State::take(const std::string& window, std::uint64_t ticket) {
  // The items moved out of the queue into the script: a lone item (a large answer) becomes the
  // script itself, several are written once, each in its turn, into a script of their summed size.
  std::string script;
  bool lone = false;
  std::vector<std::function<void()>> steps;
  std::uint64_t told = 0;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.scheduled != ticket) return {};  // an earlier page's
    Window& w = it->second;
    w.scheduled = 0;
    // The steps at the front: everything before them has been run by the page.
    while (!w.items.empty() && w.items.front().step) {
      steps.push_back(std::move(w.items.front().step));
      w.items.pop_front();
    }
    // Whole items, up to the bound (one larger than the bound goes alone), up to the next step:
    // first counted and sized, then moved into the script.
    std::size_t count = 0;
    std::size_t joined = 0;  // their size joined by commas
    for (const Entry& next : w.items) {
      if (next.step) break;
      const std::size_t size = next.missed != 0 ? missed_events_item(next.missed).size() : next.text.size();
      if (count != 0 && joined + 1 + size > kMaxScriptBytes) break;
      joined += (count != 0 ? 1 : 0) + size;
      ++count;
    }
    lone = count == 1;
    if (count > 1) {
      script.reserve(joined + bridge.size() + kScriptFrame);
      script_head(script, bridge);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Entry& next = w.items.front();
      if (i != 0) script += ',';
      if (next.missed != 0) {
        told += next.missed;
        script += missed_events_item(next.missed);
      } else {
        w.bytes -= next.text.size();
        if (next.event) w.event_bytes -= next.text.size();
        if (lone) {
          script = std::move(next.text);
        } else {
          script += next.text;
        }
      }
      w.items.pop_front();
    }
    w.missed -= std::min(w.missed, told);
    if (count == 0) {
      windows.erase(it);  // nothing is left behind the steps
    } else {
      w.running = ticket;
    }
  }
  if (told != 0) log::linef("[IPC] window {} is told it missed {} events", window, told);
  for (auto& step : steps) step();
  if (!lone && script.empty()) return {};
  std::uint64_t given = 0;  // counted after the steps: their replies come before these items
  {
    std::lock_guard lock(mutex);
    given = replies_locked(window);
  }
  if (lone) return delivery_script_around(std::move(script), bridge, given);
  script_tail(script, given, true);
  return script;
}

void PageDelivery::State::ran(const std::string& window, std::uint64_t ticket) {
  std::uint64_t next = 0;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.running != ticket) return;
    Window& w = it->second;
    w.running = 0;
    w.stalled = false;
    if (w.items.empty()) {
      if (w.scheduled == 0) windows.erase(it);
      return;
    }
    if (w.scheduled != 0) return;
    next = w.scheduled = next_ticket++;
  }
  schedule(window, next);
}

void PageDelivery::State::stall(const std::string& window, std::uint64_t ticket) {
  std::lock_guard lock(mutex);
  auto it = windows.find(window);
  if (it == windows.end() || it->second.running != ticket || it->second.stalled) return;
  it->second.stalled = true;
  log::linef("[IPC] window {} has not run its events for {} s", window, kStallAfter.count());
}

void PageDelivery::replied(const std::string& window) {
  std::lock_guard lock(state_->mutex);
  ++state_->replies[window];
}

std::uint64_t PageDelivery::replies_of(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  return state_->replies_locked(window);
}

bool PageDelivery::waiting(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(window);
  return it != state_->windows.end() && !it->second.items.empty();
}

bool PageDelivery::idle(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(window);
  return it == state_->windows.end() || (it->second.items.empty() && !it->second.busy());
}

std::uint64_t PageDelivery::missed(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(window);
  return it == state_->windows.end() ? 0 : it->second.missed;
}

void PageDelivery::forget(std::string_view window) {
  State::Window gone;  // let go outside the lock: its steps hold the gone page's replies
  std::lock_guard lock(state_->mutex);
  // A delivery still on its way, and the script the gone page was running, find nothing.
  auto it = state_->windows.find(window);
  if (it != state_->windows.end()) {
    gone = std::move(it->second);
    state_->windows.erase(it);
  }
  if (auto r = state_->replies.find(window); r != state_->replies.end()) state_->replies.erase(r);  // the next page counts anew
}

}  // namespace platform
