#include "platform/serving/delivery.hpp"

#include <utility>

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
  struct Waiting {
    std::string items;  // joined by commas
  };
  ScriptSink sink;
  LazyScriptSink lazy;
  std::string bridge;
  std::mutex mutex;
  // Present while a delivery to the window is scheduled.
  std::map<std::string, Waiting, std::less<>> waiting;

  void schedule(const std::string& window) {
    std::weak_ptr<State> weak = weak_from_this();
    lazy(window, [weak, window] {
      auto self = weak.lock();
      return self ? self->take(window) : std::string();
    });
  }
  std::string take(const std::string& window);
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
  {
    std::lock_guard lock(s.mutex);
    auto [it, fresh] = s.waiting.try_emplace(window);
    auto& w = it->second;
    if (!w.items.empty()) w.items += ',';
    w.items += item;
    if (!fresh) return;  // joins the delivery already on its way
  }
  s.schedule(window);
}

std::string PageDelivery::State::take(const std::string& window) {
  std::string items;
  bool more = false;
  {
    std::lock_guard lock(mutex);
    auto it = waiting.find(window);
    if (it == waiting.end()) return {};
    Waiting& w = it->second;
    if (w.items.size() <= kMaxScriptBytes) {
      items = std::move(w.items);
      waiting.erase(it);  // the next item schedules a new delivery
    } else {
      // Cut after the last whole item that fits: items never hold a comma outside strings at
      // depth 0, so scan for the item boundaries.
      std::size_t cut = 0;
      int depth = 0;
      bool in_string = false;
      for (std::size_t i = 0; i < w.items.size(); ++i) {
        const char c = w.items[i];
        if (in_string) {
          if (c == '\\') ++i;
          else if (c == '"') in_string = false;
          continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
          if (i > kMaxScriptBytes && cut != 0) break;
          cut = i;
        }
      }
      if (cut == 0) cut = w.items.size();  // one item larger than the bound goes alone
      items = w.items.substr(0, cut);
      w.items.erase(0, cut == w.items.size() ? cut : cut + 1);
      more = !w.items.empty();
      if (!more) waiting.erase(it);
    }
  }
  if (more) schedule(window);
  return items.empty() ? std::string() : delivery_script(items, bridge);
}

bool PageDelivery::waiting(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.find(window) != state_->waiting.end();
}

void PageDelivery::forget(std::string_view window) {
  std::lock_guard lock(state_->mutex);
  // A delivery still scheduled finds nothing, or the items of the next page, which it delivers.
  auto it = state_->waiting.find(window);
  if (it != state_->waiting.end()) state_->waiting.erase(it);
}

}  // namespace platform
