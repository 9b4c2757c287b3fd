#pragma once
// Answers and events travel to a page as one script that calls one page function with one JSON
// value, the form the web engine evaluates fastest:
//   window.<bridge>._deliver([item, ..., replies, "page"])   (replies and page only when set)
// where an item is [call id, ok, value] (an answer) or [[handler ids], "event", payload] (an
// event). Items for one window that come while a delivery to it is waiting for the main thread,
// or while the page is still running the last one, join the next delivery, in their order: a
// burst costs one script, nothing waits for a timer, and the page is never handed more scripts
// than it runs.
//
// Pacing is per window (the rules and their bounds are all in this unit, kMaxWaitingBytes below),
// and no window waits for another: what produces events and answers (the backend's reader) never
// waits for a page.
//   - a page is handed its next script only once it has run the last one, however long that
//     takes (a page stuck in alert() gets nothing more until it runs again);
//   - what comes for a window meanwhile waits in its queue, in order, its events up to
//     kMaxWaitingBytes, and every window's together up to kMaxWaitingBytesInAll; a page that is
//     slow, busy or stuck costs only itself;
//   - an event past that bound is not kept: it is logged, and the page is told in its turn, where
//     the events were left out, by the event "missed-events" ({"count": n, "events": {name: k}})
//     to every listener of that name, so it can read its state again (each of its views only
//     where events it listens to were among them). Answers and a message's replies never count
//     toward the bound and are always kept;
//   - a page that has not run its script within kStallAfter is logged as stalled.
// Answers wait in the same queue as events: an answer never reaches the page before the events
// pushed since its call began that may be its own (its own call's events, and whatever came
// meanwhile from no known origin or from work begun since), but goes ahead of the events that
// were already waiting when its call began and of those of work that began before it and goes on
// (EventOrigin), so a window that is behind, with its own flood too, gets its answers promptly. A message's own reply travels another way into the page (the engine may
// run a later script first), so each delivery script names how many message replies the window's
// page had been given by then (PageDelivery::replied), and the page runs it only after those:
// what was handed over after a reply never reaches the page before that reply.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/event_origin.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/page_names.hpp"

namespace platform {

// Runs a script in the page of the window with this label. Called from any thread; the adapter
// must run the scripts of one window in the order of the calls (one FIFO onto the main thread),
// and drop scripts for a window that no longer exists.
using ScriptSink = std::function<void(const std::string& window_label, std::string script)>;

// Like ScriptSink, but the script is asked for on the main thread just before it runs (an empty
// text runs nothing), and `ran` is called once afterwards, when the page has run it or never will
// (an empty text, a window that is gone, a script that could not be handed over), with the
// script's value when that is a number: what the page bridge gives back, the milliseconds the
// page spent running the items. Deliveries through it are coalesced and paced by the page: while
// one script of a window is running there, what comes for the window waits and goes in the next
// one.
using ScriptProducer = std::function<std::string()>;
using ScriptRan = std::function<void(std::optional<double> page_ms)>;
// `stalled` is called (any thread) when the page has not run the script within
// PageDelivery::kStallAfter of its handing over; `ran` still follows once it has.
using ScriptStalled = std::function<void()>;
using LazyScriptSink = std::function<void(const std::string& window_label, ScriptProducer produce, ScriptRan ran,
                                          ScriptStalled stalled)>;

// A JSON value as a JavaScript expression (non-ASCII escaped, invalid UTF-8 replaced).
std::string to_js(const json& value);

// The reply of a message whose answers all come by delivery script (an empty text, which no
// answer's JSON text is): the page keeps its calls waiting for those, and counts no reply.
inline constexpr std::string_view kAnswerByDelivery = "";

// The script that hands the page these items (their texts joined by commas), through the page
// bridge's object window.<bridge>. `replies`: the message replies the window's page had been
// given when the script was made (the array's number after the items; left out when none and no
// page is named); the page runs the items only once it has
// had that many, so nothing the shell handed over after a reply overtakes it in the page. `page`:
// the page the items are meant for (the mark it sends with its calls; none when not known yet): a
// page with another mark, the one that replaced it, runs none of them (the array's last element,
// a string). Both stay inside the one array: a second argument would cost the engine's fast path.
std::string delivery_script(std::string_view joined_items, std::string_view bridge = kDefaultBridgeName,
                            std::uint64_t replies = 0, std::string_view page = {});
// The same script made around the items' own string (in place when it has the room).
std::string delivery_script_around(std::string joined_items, std::string_view bridge = kDefaultBridgeName,
                                   std::uint64_t replies = 0, std::string_view page = {});
// Whether a page's mark may be written into a script as it is: 1 to 64 letters, digits, '-' or '_'.
bool is_page_mark(std::string_view mark);

// The largest result handed to a page (its JSON text). On its way into the page the web engine
// copies an answer several times over (a 264 MB answer took the program to 1.6 GB, and the
// sanitizer build's engine crashed on it); a larger result is rejected instead:
// "The answer is too large for the page ({} bytes; at most 128 MiB)". The functions below take
// the bound as a parameter (tests give a smaller one, in whole MiB).
inline constexpr std::size_t kMaxPageAnswerBytes = 128u * 1024u * 1024u;

// The room a result written as JSON text may leave past its end (its string's capacity) so that it
// travels to the page in place: the few bytes of its item, its reply or its script around it are
// put into its own string, never into a second copy of it. A text without that room is copied once
// on its way, which costs a large answer its size again.
inline constexpr std::size_t kAnswerRoomBytes = 256;

// One answer as a delivery item. A result written as JSON text goes in as that text (its member
// order kept): the program wrote it, so it is not read again, and its string becomes the item.
// `bound`: the largest result it carries (see kMaxPageAnswerBytes).
std::string answer_item(std::uint64_t id, Answer answer, std::size_t bound = kMaxPageAnswerBytes);
std::string too_large_answer_text(std::size_t bytes, std::size_t bound = kMaxPageAnswerBytes);

// One answer as a message reply carries it: the result's JSON text when ok (one larger than
// kMaxPageAnswerBytes becomes a rejection), otherwise the rejection text.
struct ReplyText {
  bool ok = true;
  std::string text;
};
// The result's JSON text is the answer's own string, moved.
ReplyText reply_text(Answer answer, std::size_t bound = kMaxPageAnswerBytes);
// One event as a delivery item, for the page's listeners with these handler ids.
std::string event_item(const std::set<std::uint64_t>& handler_ids, std::string_view event, const json& payload);
// The notice of events left out, as a delivery item: the event to every listener of its name,
// {"count": n, "events": {name: n, ...}}: how many were left out, and of those how many of each
// event name (the events pushed with no name count only in "count"), so that the page tells each
// of its views only of the events it listens to.
inline constexpr std::string_view kMissedEventsEvent = "missed-events";
// The names of a notice's events: how many of each, in parts that each begin at the first event
// left out after a call began (the count of events left out that its mark took), so that the part
// told just before a call's answer, the events since that call began, has its own names. Its size
// is bounded by the names of the events and the calls begun meanwhile, never by how often the
// name changes from one event to the next.
struct MissedNames {
  struct Part {
    std::uint64_t first = 0;  // the place of its first event among the window's events left out
    std::uint64_t count = 0;
    std::map<std::string, std::uint64_t, std::less<>> of;  // "" counts the events pushed with no name
    bool operator==(const Part&) const = default;
  };
  std::vector<Part> parts;
  // One more event left out, the one at `place`; `cut`: the count of events left out when the
  // window's last call began (a new part begins there).
  void add(std::string_view event, std::uint64_t place, std::uint64_t cut);
  // Takes out the events from the place `from` on (the parts that begin there or later).
  MissedNames take_from(std::uint64_t from);
  std::uint64_t count() const;
  bool operator==(const MissedNames&) const = default;
};
std::string missed_events_item(std::uint64_t count, const MissedNames& names = {});

// Where a window's queue stood when a call began (PageDelivery::mark).
struct DeliveryMark {
  std::uint64_t seq = 0;     // the next event's place
  std::uint64_t missed = 0;  // the events left out for the window so far
  std::uint64_t stamp = 0;   // when, on the count of the events' origins (EventOrigin)
};

// What a page gave back for its last script, the script's size, and what waits for it now.
struct ScriptPace {
  std::size_t budget = 0;             // the size the script was cut to
  std::size_t ran_bytes = 0;          // its items' bytes
  std::optional<double> page_ms;      // the time the page says it spent running them, if given
  std::size_t waiting_bytes = 0;      // the window's events that wait now
};
// The size of the window's next script (PageDelivery::kScriptTime tells the rule).
std::size_t next_script_bytes(const ScriptPace& last);

class PageDelivery {
 public:
  // Without a lazy sink every item is its own script, handed to `sink` at once. The scripts call
  // the page bridge's object window.<bridge>.
  explicit PageDelivery(ScriptSink sink, LazyScriptSink lazy = nullptr,
                        std::string bridge = std::string(kDefaultBridgeName));

  // Where the window's queue stands now: what is pushed from now on comes after this mark. A call
  // takes it when it begins, so that its answer can go ahead of the events that were already
  // waiting then (they cannot be its own).
  using Mark = DeliveryMark;
  Mark mark(std::string_view window) const;
  // An answer: always kept. `since`: the mark its call took when it began. The answer waits behind
  // every event pushed since then that may be its call's own (its own call's events come before
  // it; those left out since then are told just before it, in a notice of their own), behind the
  // steps before it and the answers of calls that began with it or later, but goes ahead of the
  // events that were already waiting when its call began, of those pushed since then by work
  // that began before its call and still goes on (their origin: a flood the page is behind with
  // goes on being written meanwhile), and of the answer of a call that began earlier and waits
  // behind its own events (a flood's): a page that is behind with a flood of events has its own
  // calls answered promptly, also while its events are being left out. Without a mark it goes
  // behind everything.
  static constexpr Mark kBehindAll{};
  void push(const std::string& window, std::string item, Mark since = kBehindAll);
  // An item of the shell's own for the window's page (its close request): always kept, and placed
  // as the answer of a call that begins now, ahead of every event waiting for the window, so that
  // the page hears it in its next script, not behind a flood it is still taking.
  void push_ahead(const std::string& window, std::string item);
  // An event: not kept past kMaxWaitingBytes of the window's waiting events, nor past
  // kMaxWaitingBytesInAll of every window's (see above). `origin`: the work that wrote it (a
  // backend request), when known: while that work goes on, the answers of calls that began after
  // it go ahead of its waiting events (they cannot be those calls' own).
  // `event`: its name, counted in the notice of events left out (see missed_events_item).
  void push_event(const std::string& window, std::string item, std::shared_ptr<const EventOrigin> origin = nullptr,
                  std::string_view event = {});
  // A step run on the main thread in its turn, after every item before it has been run by the
  // page (a message's own reply); placed as an answer is (see push). False without a lazy sink:
  // nothing was taken.
  bool push_step(const std::string& window, std::function<void()> step, Mark since = kBehindAll);
  // A message of the window's page was given its reply (on the main thread, before the scripts
  // made after it). Counted for the page until it goes (forget).
  void replied(const std::string& window);
  // The mark the window's page sends with its calls (see delivery_script); a mark that is not
  // is_page_mark is ignored. Kept until the page goes (forget).
  void page_seen(const std::string& window, std::string_view mark);
  // Whether items for the window wait for their delivery.
  bool waiting(std::string_view window) const;
  // Whether nothing waits for the window and no delivery to it is on its way or running.
  bool idle(std::string_view window) const;
  // The message replies counted for the window's page (see replied).
  std::uint64_t replies_of(std::string_view window) const;
  // The events left out for the window since it was last seen (for tests and logs).
  std::uint64_t missed(std::string_view window) const;
  // The bytes of every window's waiting events (for tests and logs).
  std::size_t waiting_event_bytes() const;
  // The window's page went away: items not yet handed over are dropped, and a script already on
  // its way is run by no later page of the window (see delivery_script's `page`).
  void forget(std::string_view window);

  // The largest script one delivery grows to; the rest follows in the next one (an item larger
  // than this goes alone). A page that runs again after a while takes its waiting events in
  // scripts of this size, one after the other: handing one of 4 MiB over cost the other windows'
  // calls up to a second on a small, loaded machine.
  static constexpr std::size_t kMaxScriptBytes = 256u << 10;
  // The most items one delivery carries; the rest follows in the next one. What a script costs the
  // page grows faster than its items: every item's values stay alive until the script has run,
  // and the engine's collector goes over all of them meanwhile. Each script costs a round through
  // the main thread and the engine's processes too: a burst of 10,000 small events reached the
  // page some 15% slower in scripts of at most 1,000 than in scripts cut by their bytes only
  // (some 6,000 items); at 5,000 it goes as fast as those.
  static constexpr std::size_t kMaxScriptItems = 5000;
  // A page that runs its scripts slowly gets smaller ones, down to kMinScriptBytes, sized from
  // how long it spent running the items of the last one (the time the page bridge gives back) so
  // that one takes about kScriptTime: what comes for it meanwhile, its own answers, waits at most
  // about that long. Only the running of the items counts, not the time between handing a script
  // over and its end: a page busy with work of its own between scripts (drawing what the last
  // ones brought) is not made any faster by smaller ones, only slower to catch up, as each costs
  // it that work again. A script that ran slowly has the next cut at once to what fits; a size
  // grows at most twice as large from one script to the next. A script whose time the page did
  // not give (its items wait for a reply in the page) leaves the size as it was, and so does a
  // small one (under half its size) that ran quickly: a lone answer says little of a page slow
  // with each event. All of it is next_script_bytes.
  static constexpr std::size_t kMinScriptBytes = 4u << 10;
  // A page counts as behind, and has its scripts sized by its pace, while this much of its events
  // wait, or while it runs a script for longer than kScriptTime; otherwise it takes up to
  // kMaxScriptBytes at once (once a script of at least half its size has run quickly). A page slow
  // with each event that has caught up to below this bound would otherwise have its own answers
  // wait behind full scripts of them again.
  static constexpr std::size_t kBehindBytes = 1u << 20;
  static constexpr std::chrono::milliseconds kScriptTime{8};
  // A page that has not run a script this long after it was handed over is logged as stalled.
  static constexpr std::chrono::seconds kStallAfter{3};
  // The most a window's waiting events take (its answers do not count); past it events are left
  // out and told.
  static constexpr std::size_t kMaxWaitingBytes = 4u << 20;
  // The most the waiting events of every window take together: past it, the events of a window
  // that has events waiting are left out and told as well (a window with none waiting takes its
  // next event still, so a page that keeps up never misses one for another's sake).
  static constexpr std::size_t kMaxWaitingBytesInAll = 8u << 20;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the deliveries on their way
};

}  // namespace platform
