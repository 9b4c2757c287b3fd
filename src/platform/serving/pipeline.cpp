#include "platform/serving/pipeline.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/core/json_read.hpp"
#include "platform/core/log.hpp"
#include "platform/serving/scheme.hpp"

namespace platform {

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }
std::string failed_text(std::string_view command, std::string_view what) {
  return fmt::format("Command {} failed: {}", command, what);
}
std::string unanswered_text(std::string_view command) {
  return fmt::format("Command {} ended without an answer", command);
}

CommandPipeline::CommandPipeline(const AccessTable& table, ScriptSink sink, LazyScriptSink lazy, std::string bridge)
    : table_(table),
      delivery_(std::make_shared<PageDelivery>(std::move(sink), std::move(lazy), std::move(bridge))),
      events_(delivery_) {
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"}) {
    plugins_[std::string("plugin:event|") + name] = [this](PluginRequest&& c) { event_command(std::move(c)); };
  }
}

void CommandPipeline::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void CommandPipeline::set_app(std::shared_ptr<AppHandle> app) {
  std::lock_guard lock(mutex_);
  app_ = std::move(app);
}

void CommandPipeline::add_plugin_command(std::string key, PluginCommand command) {
  std::lock_guard lock(mutex_);
  plugins_[std::move(key)] = std::move(command);
}

namespace {
// Sends a rejection if the last copy of the call's resolver goes away unanswered.
struct AnswerGuard {
  std::function<void(Answer)> send;
  std::string command;
  std::atomic<bool> answered{false};
  std::shared_ptr<CallBytes::Hold> hold;  // the call's bytes, given back once it is answered
  // The origin of the events its command emits while it runs on the caller's thread: they stay
  // behind its answer's place, and ahead of the answers of calls begun once it was answered.
  std::shared_ptr<EventOrigin> origin = begin_event_origin();
  ~AnswerGuard() {
    origin->open.store(false);
    if (!answered.exchange(true)) send(Answer{false, nullptr, unanswered_text(command)});
  }
};
}  // namespace

struct CommandPipeline::ReplyBatch {
  std::uint64_t load = 0;  // the page load that sent the message
  std::mutex mutex;
  bool open = true;        // false from the start for a message without a reply
  std::size_t bound = kMaxPageAnswerBytes;
  std::string items;  // joined by commas
  // Takes the item while the message is being handled and the reply stays within the bound;
  // the first is moved in (a large answer is the reply's own string), the item is left as it was
  // when it is not taken.
  bool add(std::string& item) {
    std::lock_guard lock(mutex);
    if (!open || items.size() + item.size() + 3 > bound) return false;
    if (items.empty()) {
      items = std::move(item);
      return true;
    }
    items += ',';
    items += item;
    return true;
  }
  std::string close() {
    std::lock_guard lock(mutex);
    open = false;
    return std::move(items);
  }
};

Resolver CommandPipeline::answer_path(const std::string& window, std::uint64_t id, const std::string& command,
                                       PageReply reply, std::shared_ptr<ReplyBatch> batch,
                                       std::shared_ptr<CallBytes::Hold> hold,
                                       std::shared_ptr<const EventOrigin>* origin) {
  // Where the window's queue stood when the call began: the events waiting then are not its own,
  // and its answer may go ahead of them (see PageDelivery::push).
  const PageDelivery::Mark since = delivery_->mark(window);
  auto guard = std::make_shared<AnswerGuard>();
  guard->command = command;
  guard->hold = std::move(hold);
  const std::size_t bound = max_answer_bytes_;
  std::weak_ptr<AppHandle> app;
  if (batch || reply) {
    std::lock_guard lock(mutex_);
    app = app_;
  }
  if (batch) {
    // Into the message's reply under the rule of a reply of its own below; otherwise delivered.
    guard->send = [app, batch = std::move(batch), delivery = delivery_, window, id, loads = page_loads_, bound,
                   since](Answer a) {
      if (loads->current(window) != batch->load) return;  // the page that called is gone
      std::string item = answer_item(id, std::move(a), bound);
      auto handle = app.lock();
      if ((!handle || handle->is_main_thread()) && delivery->idle(window) && batch->add(item)) return;
      delivery->push(window, std::move(item), since);
    };
  } else if (reply) {
    // With nothing for the window waiting, on its way or running there, at once (from another
    // thread: on the main thread in its turn). Otherwise the answer goes by delivery, in its place in the window's queue (behind
    // every event pushed since its call began, ahead of those waiting from before), and the reply
    // tells the page so at once (kAnswerByDelivery): a page that is behind gets its own answers
    // with its next script, and no later script waits for a reply that the engine hands over
    // only once the page has run the scripts it was given.
    guard->send = [app, reply = std::move(reply), window, id, delivery = delivery_, loads = page_loads_,
                   load = page_loads_->current(window), bound, since](Answer a) mutable {
      if (loads->current(window) != load) return;  // the page that called is gone
      auto handle = app.lock();
      const bool idle = delivery->idle(window);
      if (!handle || (handle->is_main_thread() && idle)) {
        ReplyText r = reply_text(std::move(a), bound);
        return reply(r.ok, std::move(r.text));
      }
      if (idle) {
        // From another thread: given on the main thread in its turn (moved, not copied: the
        // engine's reply object is then let go there, after its answer).
        auto step = std::make_shared<std::pair<PageReply, ReplyText>>(std::move(reply), reply_text(std::move(a), bound));
        auto give = [step, loads, window, load] {
          if (loads->current(window) != load) return;  // the page went while the answer waited
          auto [answer_reply, text] = std::move(*step);
          answer_reply(text.ok, std::move(text.text));
        };
        if (delivery->push_step(window, give, since)) return;
        (void)handle->run_on_main_thread(std::move(give));
        return;
      }
      delivery->push(window, answer_item(id, std::move(a), bound), since);
      reply(true, std::string(kAnswerByDelivery));
    };
  } else {
    guard->send = [delivery = delivery_, window, id, loads = page_loads_, load = page_loads_->current(window),
                   bound, since](Answer a) {
      if (loads->current(window) != load) return;  // the page that called is gone
      delivery->push(window, answer_item(id, std::move(a), bound), since);
    };
  }
  if (origin) *origin = guard->origin;
  return Resolver([guard](Answer a) {
    if (guard->answered.exchange(true)) return;
    guard->origin->open.store(false);
    guard->send(std::move(a));
    guard->hold.reset();
  });
}

void CommandPipeline::page_gone(std::string_view window_label) {
  {
    std::lock_guard lock(page_loads_->mutex);
    auto it = page_loads_->count.find(window_label);
    if (it == page_loads_->count.end()) {
      page_loads_->count.emplace(std::string(window_label), 1);
    } else {
      ++it->second;
    }
  }
  events_.forget_window(window_label);
  delivery_->forget(window_label);
}

namespace {
// Whether the text holds "\\uD800" to "\\uDFFF" (either case) anywhere.
bool holds_surrogate_escape(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) {
      const char c = text[at + 3];
      if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
    }
  }
  return false;
}
}  // namespace

void CommandPipeline::on_page_message(std::string_view window_label, std::string_view page_uri,
                                      std::string_view message, PageReply reply) {
  const std::string window(window_label);
  if (reply) {
    // Every reply this page is given with an answer in it is counted, once, for the delivery
    // scripts made after it (the page runs those only after the reply; see
    // PageDelivery::replied). One that says the answers come by delivery orders nothing.
    reply = [inner = std::move(reply), delivery = delivery_, loads = page_loads_, window,
             load = page_loads_->current(window), given = std::make_shared<std::atomic<bool>>(false)](
                bool ok, std::string reply_text) {
      const bool counted = !ok || reply_text != kAnswerByDelivery;
      if (!given->exchange(true) && counted && loads->current(window) == load) delivery->replied(window);
      inner(ok, std::move(reply_text));
    };
  }
  const bool local = is_app_origin(page_uri);
  const auto first = message.find_first_not_of(" \t\r\n");
  const bool one_call = first == std::string::npos || message[first] != '[';
  // A call that is refused for its size, or for want of room, is refused as it came, never copied.
  if (one_call && (message.size() > max_call_bytes_ || !call_bytes_->has_room(window, message.size()))) {
    return on_call_text(window, page_uri, local, message, std::move(reply), nullptr);
  }
  if (!one_call && (message.size() > max_call_bytes_ || !call_bytes_->has_room(window, message.size()))) {
    // The calls of one message count together, before any is taken: past the bound of one call's
    // message, or of the window's room, every call in it is refused as it came, never read.
    const std::size_t most = max_call_bytes_;
    const std::size_t bound = call_bytes_->bound();
    const bool too_large = message.size() > most;
    auto batch = std::make_shared<ReplyBatch>();
    batch->load = page_loads_->current(window);
    batch->open = static_cast<bool>(reply);
    batch->bound = max_answer_bytes_;
    for (std::string_view element : json_array_elements(message)) {
      refuse_call_text(window, local, element, nullptr, batch, [&](std::string_view command) {
        return too_large ? call_too_large_text(command, message.size(), most) : calls_in_flight_text(command, bound);
      });
    }
    std::string items = batch->close();
    if (!reply || page_loads_->current(window) != batch->load) return;
    if (items.empty()) return reply(true, std::string(kAnswerByDelivery));
    items.insert(0, 1, '[');
    items += ']';
    return reply(true, std::move(items));
  }
  // A lone surrogate (half of an emoji cut in two) is read as U+FFFD instead of failing the message;
  // a message without any escape of a surrogate is read as it came, not copied.
  std::string replaced;
  std::string_view text = message;
  if (holds_surrogate_escape(message)) {
    replaced = replace_lone_surrogates(message);
    text = replaced;
  }
  if (one_call) return on_call_text(window, page_uri, local, text, std::move(reply), nullptr);
  // The calls of one page task. Each element is read on its own, so a call accepted alone is
  // accepted here (its nesting bound is its own), and one broken element spoils no other.
  auto batch = std::make_shared<ReplyBatch>();
  batch->load = page_loads_->current(window);
  batch->open = static_cast<bool>(reply);
  batch->bound = max_answer_bytes_;
  for (std::string_view element : json_array_elements(text)) {
    on_call_text(window, page_uri, local, element, nullptr, batch);
  }
  std::string items = batch->close();
  if (!reply || page_loads_->current(window) != batch->load) return;  // no reply, or the page is gone
  if (items.empty()) return reply(true, std::string(kAnswerByDelivery));  // every answer comes by delivery
  // Around the items' own string (in place when the first answer left the room).
  items.reserve(items.size() + 2);
  items.insert(0, 1, '[');
  items += ']';
  reply(true, std::move(items));
}

void CommandPipeline::on_call_text(const std::string& window_label, std::string_view page_uri, bool local,
                                   std::string_view text, PageReply reply,
                                   const std::shared_ptr<ReplyBatch>& batch) {
  const std::size_t most = max_call_bytes_;
  if (text.size() > most) {
    return refuse_call_text(window_label, local, text, std::move(reply), batch, [&](std::string_view command) {
      return call_too_large_text(command, text.size(), most);
    });
  }
  const std::size_t bound = call_bytes_->bound();
  auto in_flight = [&](std::string_view command) { return calls_in_flight_text(command, bound); };
  std::shared_ptr<CallBytes::Hold> hold = call_bytes_->take(window_label, text.size());
  if (!hold) return refuse_call_text(window_label, local, text, std::move(reply), batch, in_flight);
  // Read within what the call may hold once read: the bound of one call, and the window's room.
  const std::size_t budget = std::min(most, text.size() + call_bytes_->room(window_label));
  JsonReadError error;
  std::size_t read_bytes = 0;
  std::optional<json> parsed = read_json_within(text, std::max<std::size_t>(budget, 1), &read_bytes, &error);
  if (error.too_large || (parsed && !hold->resize(std::max(text.size(), read_bytes)))) {
    parsed.reset();
    hold.reset();
    if (read_bytes > most) {
      return refuse_call_text(window_label, local, text, std::move(reply), batch,
                              [&](std::string_view command) { return call_holds_too_much_text(command, most); });
    }
    return refuse_call_text(window_label, local, text, std::move(reply), batch, in_flight);
  }
  const bool has_id = parsed && parsed->is_object() && parsed->contains("id") && (*parsed)["id"].is_number_unsigned();
  if (!has_id) {
    // Answer whatever can still be answered: a message whose id is readable gets an error.
    const MessageHead head = read_message_head(text);
    if (!head.id || !local) {
      log::linef("[IPC] dropped a malformed message from window {}", window_label);
      return;
    }
    log::linef("[IPC] unreadable message {} from window {}: {}", *head.id, window_label, error.text);
    Resolver resolver = answer_path(window_label, *head.id, head.command, std::move(reply), batch, std::move(hold));
    if (error.too_deep) {
      resolver.reject(fmt::format("invalid args for command `{}`: {} (nested deeper than {} levels)", head.command,
                                  kJsonTooDeep, kJsonMaxDepth));
    } else {
      resolver.reject(fmt::format("invalid message for command `{}`: {}", head.command,
                                  error.text.empty() ? std::string("not a call object") : error.text));
    }
    return;
  }
  json& msg = *parsed;
  // The mark the page bridge sends with every call: the delivery scripts made for this page name
  // it, so that a page that replaces this one runs none of them.
  if (const auto page = msg.find("page"); page != msg.end() && page->is_string()) {
    delivery_->page_seen(window_label, page->get_ref<const std::string&>());
  }
  PageCall call;
  call.window = window_label;
  call.page_uri = std::string(page_uri);
  call.id = msg["id"].get<std::uint64_t>();
  if (msg.contains("cmd") && msg["cmd"].is_string()) call.command = std::move(msg["cmd"].get_ref<std::string&>());
  if (msg.contains("args") && !msg["args"].is_null()) call.args = std::move(msg["args"]);
  call.reply = std::move(reply);
  run(std::move(call), local, batch, std::move(hold));
}

void CommandPipeline::refuse_call_text(const std::string& window, bool local, std::string_view text, PageReply reply,
                                       const std::shared_ptr<ReplyBatch>& batch,
                                       const std::function<std::string(std::string_view)>& why) {
  // The page bridge writes the id and the name first: the head is read from the message's start
  // alone, so nothing of its arguments is built.
  const MessageHead head = read_message_head(text.substr(0, 64u << 10));
  if (!head.id || !local) {
    log::linef("[IPC] dropped a message of {} bytes from window {}", text.size(), window);
    return;
  }
  const std::string refusal = why(head.command);
  log::linef("[IPC] {}", refusal);
  answer_path(window, *head.id, head.command, std::move(reply), batch).reject(refusal);
}

void CommandPipeline::invoke(PageCall call) {
  const bool local = is_app_origin(call.page_uri);
  run(std::move(call), local, nullptr);
}

void CommandPipeline::run(PageCall call, bool local, std::shared_ptr<ReplyBatch> batch,
                          std::shared_ptr<CallBytes::Hold> hold) {
  std::shared_ptr<const EventOrigin> origin;
  Resolver resolver = answer_path(call.window, call.id, call.command, std::move(call.reply), std::move(batch),
                                  std::move(hold), &origin);
  const EmitOriginScope from(std::move(origin));

  // 1. Origin.
  if (!local) {
    log::linef("[IPC] refused {} from {}", call.command, call.page_uri);
    resolver.reject(not_allowed_text(call.command));
    return;
  }
  if (call.command.empty()) {
    resolver.reject(not_found_text(call.command));
    return;
  }

  // 2. Framework and plugin commands.
  if (call.command.rfind("plugin:", 0) == 0) {
    if (auto st = table_.check(call.command, call.window, call.window, local); !st) {
      resolver.reject(st.error_text());
      return;
    }
    PluginCommand command;
    std::shared_ptr<AppHandle> app;
    {
      std::lock_guard lock(mutex_);
      const auto it = plugins_.find(call.command);
      if (it != plugins_.end()) command = it->second;
      app = app_;
    }
    if (!command) {
      resolver.reject(not_found_text(call.command));
      return;
    }
    try {
      command(PluginRequest{call.window, call.command, std::move(call.args), std::move(app), resolver});
    } catch (const std::exception& e) {
      log::linef("[IPC] {} failed: {}", call.command, e.what());
      resolver.reject(failed_text(call.command, e.what()));
    }
    return;
  }

  // 3. The program's own commands.
  CommandHandler handler;
  std::shared_ptr<AppHandle> app;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    app = app_;
  }
  bool taken = false;
  if (handler) {
    Invocation inv;
    inv.window = call.window;
    inv.command = call.command;
    inv.body = call.args.is_object() ? std::move(call.args) : json::object();
    inv.app = std::move(app);
    inv.resolver = resolver;
    try {
      taken = handler(std::move(inv));
    } catch (const std::exception& e) {
      log::linef("[IPC] {} failed: {}", call.command, e.what());
      resolver.reject(failed_text(call.command, e.what()));
      return;
    }
  }
  // 4. Nobody knew the name.
  if (!taken && !resolver.answered()) resolver.reject(not_found_text(call.command));
}

void CommandPipeline::event_command(PluginRequest&& call) {
  const json& a = call.args;
  auto text = [&](const char* key) -> std::string {
    return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
  };
  auto id = [&](const char* key) -> std::optional<std::uint64_t> {
    if (a.contains(key) && a[key].is_number_integer() && a[key].get<std::int64_t>() >= 0) {
      return a[key].get<std::uint64_t>();
    }
    return std::nullopt;
  };
  const json payload = a.contains("payload") ? a["payload"] : json(nullptr);
  const std::string event = text("event");
  if (call.key == "plugin:event|listen") {
    const auto handler = id("handler");
    if (!handler) return call.resolver.reject("invalid args `handler` for command `listen`");
    auto st = events_.listen(call.window, event, *handler);
    return st ? call.resolver.resolve(*handler) : call.resolver.reject(st.error_text());
  }
  if (call.key == "plugin:event|unlisten") {
    const auto listener = id("id");
    if (!listener) return call.resolver.reject("invalid args `id` for command `unlisten`");
    return call.resolver.answer(events_.unlisten(call.window, event, *listener));
  }
  if (call.key == "plugin:event|emit") return call.resolver.answer(events_.emit(event, payload));
  // emit_to: "target" is a window label (or {"label": ...}).
  std::string target = text("target");
  if (target.empty() && a.contains("target") && a["target"].is_object() && a["target"].contains("label") &&
      a["target"]["label"].is_string()) {
    target = a["target"]["label"].get<std::string>();
  }
  if (target.empty()) return call.resolver.reject("invalid args `target` for command `emit_to`");
  call.resolver.answer(events_.emit_to(target, event, payload));
}

}  // namespace platform
