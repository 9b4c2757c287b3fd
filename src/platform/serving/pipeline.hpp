#pragma once
// Every call from a page takes this one road, its gates in a fixed order, and is answered
// exactly once:
//   1. origin: only pages of app://localhost may call anything;
//   2. names beginning "plugin:": the calling window's access table, then the plugin command
//      ("Command {} not allowed by ACL" when refused);
//   3. every other name: the program's command handler;
//   4. nobody took it: "Command {} not found".
// The page's message arrives as text from the web view's message channel; the answer goes back
// through the message's own reply when it has one: at once when it is given on the main thread
// while nothing for that window waits, is on its way or runs in the page, otherwise in its turn
// in the window's delivery queue, after everything handed over before it. Without a reply it
// goes as a script through the page channel.
// A message may also be a JSON array of calls (the calls of one page task): each takes the road
// above in order, the answers given on the main thread while the message is handled (with the
// window's queue idle) come back together in its reply as [id, ok, value] items, and
// every other answer of those calls goes as a script.
// Each call's message is bounded (kMaxPageCallBytes), as text and by what it holds once read, and
// so are each window's calls in flight together (kMaxPageCallsInFlightBytes, call_bytes.hpp, a
// share of its own for each window), counted by what they hold once read: a call past either is
// refused, read only for its id and name (one whose text is within the bounds is refused as soon
// as what it holds passes them, before the rest is built). A message of many calls counts as all
// of them: past either bound as a whole, every call in it is refused before any is read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/serving/access.hpp"
#include "platform/serving/call_bytes.hpp"
#include "platform/serving/delivery.hpp"
#include "platform/serving/events.hpp"
#include "platform/core/event_origin.hpp"
#include "platform/core/ipc.hpp"

namespace platform {

// One call of a plugin or framework command that the access table let through.
struct PluginRequest {
  std::string window;   // label of the calling window
  std::string key;      // "plugin:<plugin>|<command>"
  json args = json::object();
  std::shared_ptr<AppHandle> app;
  Resolver resolver;
};
using PluginCommand = std::function<void(PluginRequest&&)>;

// A parsed page message: {"id": <callback id>, "cmd": <name>, "args": <object>}.
struct PageCall {
  std::string window;
  std::string page_uri;   // the URI of the page that sent it
  std::uint64_t id = 0;
  std::string command;
  json args = json::object();
  PageReply reply;        // the message's own answer path, when the page awaits one
};

std::string not_found_text(std::string_view command);
std::string unanswered_text(std::string_view command);
std::string failed_text(std::string_view command, std::string_view what);

class CommandPipeline {
 public:
  // With a lazy sink, answers and events to one window that come while a delivery to it waits
  // for the main thread go with that delivery. Deliveries call the page bridge window.<bridge>.
  CommandPipeline(const AccessTable& table, ScriptSink sink, LazyScriptSink lazy = nullptr,
                  std::string bridge = std::string(kDefaultBridgeName));

  void set_command_handler(CommandHandler handler);
  void set_app(std::shared_ptr<AppHandle> app);
  // The largest result a page gets (kMaxPageAnswerBytes unless set; tests set a smaller one, in
  // whole MiB). Set before the first message.
  void set_max_answer_bytes(std::size_t bytes) { max_answer_bytes_ = bytes; }
  // The bounds of one call's message and of all calls in flight (kMaxPageCallBytes and
  // kMaxPageCallsInFlightBytes unless set; tests set smaller ones, in whole MiB).
  void set_call_bounds(std::size_t one_call, std::size_t in_flight) {
    max_call_bytes_ = one_call;
    call_bytes_->set_bound(in_flight);
  }
  // What the calls in flight hold now, every window's together and one window's, as counted
  // against their bound.
  std::size_t call_bytes_held() const { return call_bytes_->held(); }
  std::size_t call_bytes_held(std::string_view window) const { return call_bytes_->held(window); }
  // Registers a plugin command under its full key; a later registration replaces it.
  void add_plugin_command(std::string key, PluginCommand command);

  // Entry from the web view's message channel: `message` is the text the page posted, one call
  // object or an array of them. Malformed calls without a usable id are logged and dropped (they
  // cannot be answered).
  void on_page_message(std::string_view window_label, std::string_view page_uri, std::string_view message,
                       PageReply reply = {});

  // The gates, for a call already parsed (also used by tests and benchmarks).
  void invoke(PageCall call);

  // The window's page went away (reload, navigation, window destroyed): answers still pending for
  // calls of that page are dropped, so they can never settle a call of the next page with the same
  // id.
  void page_gone(std::string_view window_label);

  // The event registry behind "plugin:event|*"; it also serves as the program's EventSink.
  EventHub& events() { return events_; }
  const EventHub& events() const { return events_; }

 private:
  // The answers collected for the reply of an array message while it is being handled.
  struct ReplyBatch;
  Resolver answer_path(const std::string& window, std::uint64_t id, const std::string& command, PageReply reply,
                       std::shared_ptr<ReplyBatch> batch = nullptr, std::shared_ptr<CallBytes::Hold> hold = nullptr,
                       std::shared_ptr<const EventOrigin>* origin = nullptr);
  // Refuses the call of `text` with `why` (read only for its id and name).
  void refuse_call_text(const std::string& window, bool local, std::string_view text, PageReply reply,
                        const std::shared_ptr<ReplyBatch>& batch, const std::function<std::string(std::string_view)>& why);
  void on_call_text(const std::string& window, std::string_view page_uri, bool local, std::string_view text,
                    PageReply reply, const std::shared_ptr<ReplyBatch>& batch);
  void run(PageCall call, bool local, std::shared_ptr<ReplyBatch> batch, std::shared_ptr<CallBytes::Hold> hold = nullptr);
  void event_command(PluginRequest&& call);

  const AccessTable& table_;
  std::shared_ptr<PageDelivery> delivery_;
  EventHub events_;
  mutable std::mutex mutex_;
  CommandHandler handler_;
  std::shared_ptr<AppHandle> app_;
  std::map<std::string, PluginCommand, std::less<>> plugins_;
  std::atomic<std::size_t> max_answer_bytes_{kMaxPageAnswerBytes};
  std::atomic<std::size_t> max_call_bytes_{kMaxPageCallBytes};
  std::shared_ptr<CallBytes> call_bytes_ = std::make_shared<CallBytes>(kMaxPageCallsInFlightBytes);
  // Page loads per window, counted up by page_gone; shared with the answer paths still out.
  struct PageLoads {
    std::mutex mutex;
    std::map<std::string, std::uint64_t, std::less<>> count;
    std::uint64_t current(std::string_view window) {
      std::lock_guard lock(mutex);
      auto it = count.find(window);
      return it == count.end() ? 0 : it->second;
    }
  };
  std::shared_ptr<PageLoads> page_loads_ = std::make_shared<PageLoads>();
};

}  // namespace platform
