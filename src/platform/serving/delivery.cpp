#include "platform/serving/delivery.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/log.hpp"

namespace platform {

namespace {
// A JSON value as a JavaScript expression, written straight onto the end of `out` (no text of
// its own to copy in): compact, non-ASCII escaped, invalid UTF-8 replaced.
void append_js(std::string& out, const json& value) {
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  writer.dump(value, false, true, 0);
}
}  // namespace

std::string to_js(const json& value) {
  std::string text;
  append_js(text, value);
  return text;
}

namespace {
// What follows the items: the replies and the page's mark as the array's last elements, "]", ")".
// They stay inside the one array so the script keeps a single JSON argument (see delivery.hpp).
std::string script_tail(std::uint64_t replies, std::string_view page, bool after_items) {
  std::string tail;
  if (replies != 0 || !page.empty()) {
    if (after_items) tail += ',';
    tail += std::to_string(replies);
  }
  if (!page.empty()) {
    tail += ",\"";
    tail += page;  // is_page_mark: nothing to escape
    tail += '"';
  }
  tail += "])";
  return tail;
}
}  // namespace

bool is_page_mark(std::string_view mark) {
  if (mark.empty() || mark.size() > 64) return false;
  for (const char c : mark) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string delivery_script(std::string_view joined_items, std::string_view bridge, std::uint64_t replies,
                            std::string_view page) {
  const std::string tail = script_tail(replies, page, !joined_items.empty());
  std::string s;
  s.reserve(joined_items.size() + bridge.size() + tail.size() + 24);
  s += "window.";
  s += bridge;
  s += "._deliver([";
  s += joined_items;
  s += tail;
  return s;
}

std::string delivery_script_around(std::string joined_items, std::string_view bridge, std::uint64_t replies,
                                   std::string_view page) {
  std::string head = "window.";
  head += bridge;
  head += "._deliver([";
  const std::string tail = script_tail(replies, page, !joined_items.empty());
  std::string& s = joined_items;
  s.reserve(s.size() + head.size() + tail.size());  // nothing to do when the room is there
  s.insert(0, head);
  s += tail;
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
  // The item is written once, in one string: an event's name that is_valid_event_name allows
  // needs no escaping (the hub takes no other), and the payload is written onto its end.
  std::string s;
  s.reserve(24 + 8 * handler_ids.size() + event.size());
  s += "[[";
  bool first = true;
  for (auto id : handler_ids) {
    if (!first) s += ',';
    first = false;
    s += std::to_string(id);
  }
  s += "],";
  if (is_valid_event_name(event)) {
    s += '"';
    s += event;
    s += '"';
  } else {
    append_js(s, json(event));
  }
  s += ',';
  append_js(s, payload);
  s += ']';
  return s;
}

std::string missed_events_item(std::uint64_t count, const MissedNames& names) {
  std::string s = fmt::format("[null,{},{{\"count\":{}", to_js(json(kMissedEventsEvent)), count);
  std::map<std::string_view, std::uint64_t> of;
  for (const auto& part : names.parts) {
    for (const auto& [event, n] : part.of) {
      if (!event.empty()) of[event] += n;
    }
  }
  if (!of.empty()) {
    s += ",\"events\":{";
    bool first = true;
    for (const auto& [event, n] : of) {
      if (!first) s += ',';
      first = false;
      append_js(s, json(event));
      s += ':';
      s += std::to_string(n);
    }
    s += '}';
  }
  s += "}]";
  return s;
}

void MissedNames::add(std::string_view event, std::uint64_t place, std::uint64_t cut) {
  if (parts.empty() || (parts.back().first < cut && cut <= place)) {
    parts.push_back(Part{place, 0, {}});
  }
  Part& part = parts.back();
  ++part.count;
  const auto it = part.of.find(event);
  if (it != part.of.end()) {
    ++it->second;
  } else {
    part.of.emplace(std::string(event), 1);
  }
}

MissedNames MissedNames::take_from(std::uint64_t from) {
  MissedNames taken;
  auto at = parts.end();
  while (at != parts.begin() && std::prev(at)->first >= from) --at;
  taken.parts.assign(std::make_move_iterator(at), std::make_move_iterator(parts.end()));
  parts.erase(at, parts.end());
  return taken;
}

std::uint64_t MissedNames::count() const {
  std::uint64_t n = 0;
  for (const auto& part : parts) n += part.count;
  return n;
}

struct PageDelivery::State : std::enable_shared_from_this<State> {
  // One waiting entry: an answer, a step run on the main thread in its turn, an event, or the
  // notice of `missed` events left out at this place.
  enum class Kind : std::uint8_t { answer, step, event, notice };
  struct Entry {
    std::string text;
    std::function<void()> step;
    std::uint64_t seq = 0;     // the mark when it was pushed (a notice: its last event's)
    std::uint64_t missed = 0;  // a notice's count
    MissedNames names;         // a notice's: the names of the events it stands for
    std::uint64_t since = 0;   // an answer's: where the queue stood when its call began
    // An event's: the work that wrote it (none: no known origin) and, with none, the thread that
    // pushed it. A notice's: the work and the threads that wrote the events it stands for, as long
    // as they are few (kNoticeOrigins); past that, or when it is the part of a call's own (told
    // before its answer), it is `pinned`: no later answer goes ahead of it.
    std::shared_ptr<const EventOrigin> origin;
    std::thread::id thread;
    std::vector<std::shared_ptr<const EventOrigin>> origins;
    std::vector<std::thread::id> threads;
    bool pinned = false;
    Kind kind = Kind::answer;
    bool is_event() const { return kind == Kind::event || kind == Kind::notice; }
    // Whether the answer of a call that took `since`, given on the thread `by`, may go ahead of
    // it: it was waiting when the call began; it comes from work that began before the call and is
    // still going (work that ended may have ended the call too: its events stay ahead of the
    // call's answer); or it is of no known origin and was pushed by another thread than the one
    // that answers (what a thread emits before it answers a call may be that call's; the rest, the
    // shell's own progress, a one-shot run's lines, a stream going on after its request's reply, is
    // no later call's own). An answer without a mark goes behind everything.
    bool passed_by(const PageDelivery::Mark& since, std::thread::id by) const {
      if (!is_event()) return false;
      if (seq < since.seq) return true;
      if (since.seq == 0 || since.stamp == 0) return false;
      if (kind == Kind::event) return origin ? passes(origin, since) : thread != by;
      if (pinned) return false;
      for (const auto& o : origins) {
        if (!passes(o, since)) return false;
      }
      return std::find(threads.begin(), threads.end(), by) == threads.end();
    }
    static bool passes(const std::shared_ptr<const EventOrigin>& o, const PageDelivery::Mark& since) {
      return o->stamp < since.stamp && o->open.load();
    }
    // Counts an event of this origin (none: pushed by `from`) into a notice.
    void add_origin(std::shared_ptr<const EventOrigin> o, std::thread::id from) {
      if (pinned) return;
      if (!o) {
        if (std::find(threads.begin(), threads.end(), from) != threads.end()) return;
        if (threads.size() == kNoticeOrigins) {
          pinned = true;
          return;
        }
        threads.push_back(from);
        return;
      }
      for (const auto& known : origins) {
        if (known == o) return;
      }
      if (origins.size() == kNoticeOrigins) {
        pinned = true;
        origins.clear();
        return;
      }
      origins.push_back(std::move(o));
    }
  };
  static constexpr std::size_t kNoticeOrigins = 8;
  struct Window {
    std::deque<Entry> items;      // not yet handed over, in their order
    std::size_t event_bytes = 0;  // of those, the events' (answers never push an event out)
    std::uint64_t scheduled = 0;  // the ticket of the delivery on its way to the main thread
    std::uint64_t running = 0;    // the ticket of the script the page has not finished yet
    bool stalled = false;         // the running script passed kStallAfter (logged once)
    std::uint64_t missed = 0;     // events left out and not yet told to the page
    std::size_t budget = kMaxScriptBytes;  // the size of its next script (see kScriptTime)
    std::size_t running_bytes = 0;         // the running script's items
    bool busy() const { return scheduled != 0 || running != 0; }
  };
  ScriptSink sink;
  LazyScriptSink lazy;
  std::string bridge;
  mutable std::mutex mutex;
  std::map<std::string, Window, std::less<>> windows;
  // The message replies each window's page has been given, and the mark its page sends; kept
  // while the page lives (a window whose queue is idle has no entry in `windows`).
  std::map<std::string, std::uint64_t, std::less<>> replies;
  std::map<std::string, std::string, std::less<>> pages;
  std::uint64_t next_ticket = 1;
  std::uint64_t next_seq = 1;
  std::size_t event_bytes_all = 0;  // every window's waiting events
  // The pages' budgets outlive their queues (a window whose queue is idle has no entry), and so
  // does the count of events left out for each page (for the marks its calls take).
  std::map<std::string, std::size_t, std::less<>> budgets;
  std::map<std::string, std::uint64_t, std::less<>> misses;
  // The count of events left out for each page when its last call began (its notices' parts).
  std::map<std::string, std::uint64_t, std::less<>> marked;

  std::uint64_t replies_locked(std::string_view window) const {
    const auto it = replies.find(window);
    return it == replies.end() ? 0 : it->second;
  }
  std::string page_locked(std::string_view window) const {
    const auto it = pages.find(window);
    return it == pages.end() ? std::string() : it->second;
  }

  void schedule(const std::string& window, std::uint64_t ticket) {
    std::weak_ptr<State> weak = weak_from_this();
    lazy(
        window,
        [weak, window, ticket] {
          auto self = weak.lock();
          return self ? self->take(window, ticket) : std::string();
        },
        [weak, window, ticket](std::optional<double> page_ms) {
          if (auto self = weak.lock()) self->ran(window, ticket, page_ms);
        },
        [weak, window, ticket] {
          if (auto self = weak.lock()) self->stall(window, ticket);
        });
  }
  Window& window_locked(const std::string& window) {
    auto it = windows.find(window);
    if (it != windows.end()) return it->second;
    Window& w = windows[window];
    if (auto b = budgets.find(window); b != budgets.end()) w.budget = b->second;
    return w;
  }
  // The ticket of a delivery to schedule now, or 0 when one is on its way or running.
  std::uint64_t wake_locked(Window& w) {
    if (w.busy()) return 0;
    return w.scheduled = next_ticket++;
  }
  void add_event(const std::string& window, std::string text, std::shared_ptr<const EventOrigin> origin,
                 std::string_view event);
  void add_answer(const std::string& window, Entry entry, PageDelivery::Mark since);
  std::string take(const std::string& window, std::uint64_t ticket);
  void ran(const std::string& window, std::uint64_t ticket, std::optional<double> page_ms);
  void stall(const std::string& window, std::uint64_t ticket);
};

std::size_t next_script_bytes(const ScriptPace& last) {
  using D = PageDelivery;
  // A script whose time the page did not give (its items waited for a reply in the page, which
  // says nothing of its pace) leaves the size as it was.
  if (!last.page_ms || *last.page_ms < 0) return last.budget;
  const double ms = *last.page_ms;
  const double target = static_cast<double>(D::kScriptTime.count());
  // A script that filled at least half its size says how the page runs a full one; a smaller one
  // (a lone answer) says little of a page slow with each event, unless it was slow even so.
  const bool telling = last.ran_bytes >= last.budget / 2;
  if (telling && ms <= target && last.waiting_bytes < D::kBehindBytes) return D::kMaxScriptBytes;
  const double fits = ms <= 0 ? static_cast<double>(D::kMaxScriptBytes)
                              : static_cast<double>(last.ran_bytes) * target / ms;
  if (!telling && fits >= static_cast<double>(last.budget)) return last.budget;
  // Down to what fits at once (what waits behind a slow script waits as long as it runs), up at
  // most twice as large from one script to the next.
  const double highest = std::min(static_cast<double>(D::kMaxScriptBytes), static_cast<double>(last.budget) * 2);
  return static_cast<std::size_t>(std::clamp(fits, static_cast<double>(D::kMinScriptBytes), highest));
}

PageDelivery::PageDelivery(ScriptSink sink, LazyScriptSink lazy, std::string bridge)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->lazy = std::move(lazy);
  state_->bridge = std::move(bridge);
}

void PageDelivery::State::add_event(const std::string& window, std::string text,
                                    std::shared_ptr<const EventOrigin> origin, std::string_view event) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex);
    auto& w = window_locked(window);
    const std::uint64_t seq = next_seq++;
    const std::size_t size = text.size();
    // A window past its own bound, or, while all windows' waiting events are past theirs, one
    // that is behind (more than a script waits for it): a page that keeps up is never cut for
    // another's sake.
    const bool over = w.event_bytes + size > kMaxWaitingBytes ||
                      (w.event_bytes + size > kMaxScriptBytes && event_bytes_all + size > kMaxWaitingBytesInAll);
    if (over) {
      // Left out, and told in its place. Logged once for each run of them. Nothing waits for the
      // page: the other windows go on at their own pace.
      if (w.missed++ == 0) {
        log::linef("[IPC] window {} is not taking its events ({} bytes wait): events are left out until its page runs again",
                   window, w.event_bytes);
      }
      const std::uint64_t place = misses[window]++;
      const auto cut = marked.find(window);
      if (w.items.empty() || w.items.back().kind != Kind::notice) {
        Entry notice;
        notice.kind = Kind::notice;
        w.items.push_back(std::move(notice));
      }
      Entry& notice = w.items.back();
      ++notice.missed;
      notice.names.add(event, place, cut == marked.end() ? 0 : cut->second);
      notice.seq = seq;  // the notice stands for its last event too
      notice.add_origin(std::move(origin), std::this_thread::get_id());
      return;
    }
    w.event_bytes += size;
    event_bytes_all += size;
    Entry entry;
    entry.text = std::move(text);
    entry.seq = seq;
    entry.kind = Kind::event;
    if (!origin) entry.thread = std::this_thread::get_id();
    entry.origin = std::move(origin);
    w.items.push_back(std::move(entry));
    // Joins the delivery already on its way, or waits for the page to finish the last one.
    ticket = wake_locked(w);
  }
  if (ticket != 0) schedule(window, ticket);
}

void PageDelivery::State::add_answer(const std::string& window, Entry entry, PageDelivery::Mark since) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex);
    auto& w = window_locked(window);
    entry.seq = next_seq++;
    // The events left out since its call began, when they are still to be told in the last notice
    // (behind it only answers): told just before the answer, in a notice of their own, when the
    // answer goes ahead of that notice's place; the rest of that notice stays where it was. When
    // the answer stays behind the notice's place (behind an answer there that waits for the
    // notice's events), the notice stays whole where it is: a notice never goes behind the answer
    // of the call whose events it tells.
    const std::thread::id by = std::this_thread::get_id();  // the thread that answers
    std::size_t tail_at = w.items.size();  // the last notice's place, when it holds the call's own
    while (tail_at != 0 && w.items[tail_at - 1].kind == Kind::answer) --tail_at;
    Entry own_notice;
    bool whole = false;
    if (since.seq != 0 && tail_at != 0 && w.items[tail_at - 1].kind == Kind::notice &&
        w.items[tail_at - 1].seq >= since.seq && !w.items[tail_at - 1].passed_by(since, by)) {
      --tail_at;
      const Entry& tail = w.items[tail_at];
      own_notice.kind = Kind::notice;
      own_notice.pinned = true;
      own_notice.seq = tail.seq;
      own_notice.names = w.items[tail_at].names.take_from(since.missed);
      own_notice.missed = std::min(tail.missed, own_notice.names.count());
      whole = own_notice.missed == tail.missed;
    } else {
      tail_at = w.items.size();
    }
    const std::uint64_t tail_seq = tail_at < w.items.size() ? w.items[tail_at].seq : 0;
    if (own_notice.missed != 0 && !whole) {
      // What is left of it came before the call.
      w.items[tail_at].missed -= own_notice.missed;
      w.items[tail_at].seq = since.seq - 1;
    }
    // Behind the steps before it, the answers of calls that began with it or after it, and every
    // event pushed since its call began that may be its own; ahead of the events that were waiting
    // already then, of those since then from work that began before the call and goes on (a
    // flood the page is behind with), and of the answer of a call that began before it, which
    // waits behind its own call's events. (Answers keep their order unless this one passes
    // waiting events as well.)
    if (entry.kind == Kind::answer) entry.since = since.seq;
    std::size_t at = w.items.size();
    std::size_t settled = at;
    while (at != 0) {
      const Entry& before = w.items[at - 1];
      const bool earlier_answer = before.kind == Kind::answer && before.since != 0 && before.since < since.seq;
      if (earlier_answer) {
        --at;
        continue;
      }
      // The last notice, its own part taken with the answer, is passed.
      const bool own_place = own_notice.missed != 0 && at - 1 == tail_at && whole;
      if (!own_place && !before.passed_by(since, by)) break;
      settled = --at;
    }
    if (own_notice.missed != 0 && settled > tail_at) {
      // The answer stays behind the notice's place: the notice stays as it was.
      Entry& tail = w.items[tail_at];
      if (!whole) {
        tail.missed += own_notice.missed;
        tail.seq = tail_seq;
        for (auto& part : own_notice.names.parts) tail.names.parts.push_back(std::move(part));
      } else {
        tail.names = std::move(own_notice.names);
      }
      own_notice.missed = 0;
    }
    if (own_notice.missed != 0 && whole) w.items.erase(w.items.begin() + static_cast<std::ptrdiff_t>(tail_at));
    auto place = w.items.begin() + static_cast<std::ptrdiff_t>(settled);
    if (own_notice.missed != 0) place = std::next(w.items.insert(place, std::move(own_notice)));
    w.items.insert(place, std::move(entry));
    ticket = wake_locked(w);
  }
  if (ticket != 0) schedule(window, ticket);
}

PageDelivery::Mark PageDelivery::mark(std::string_view window) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->misses.find(window);
  const std::uint64_t missed = it == state_->misses.end() ? 0 : it->second;
  // The next event left out begins a part of its notice of its own (see MissedNames).
  if (missed != 0) state_->marked[std::string(window)] = missed;
  return Mark{state_->next_seq, missed, next_origin_stamp()};
}

void PageDelivery::push_ahead(const std::string& window, std::string item) {
  push(window, std::move(item), mark(window));
}

void PageDelivery::push(const std::string& window, std::string item, Mark since) {
  State& s = *state_;
  if (!s.lazy) {
    std::uint64_t given = 0;
    std::string page;
    {
      std::lock_guard lock(s.mutex);
      given = s.replies_locked(window);
      page = s.page_locked(window);
    }
    s.sink(window, delivery_script_around(std::move(item), s.bridge, given, page));
    return;
  }
  State::Entry entry;
  entry.text = std::move(item);
  s.add_answer(window, std::move(entry), since);
}

void PageDelivery::push_event(const std::string& window, std::string item, std::shared_ptr<const EventOrigin> origin,
                              std::string_view event) {
  State& s = *state_;
  if (!s.lazy) return push(window, std::move(item));
  s.add_event(window, std::move(item), std::move(origin), event);
}

bool PageDelivery::push_step(const std::string& window, std::function<void()> step, Mark since) {
  State& s = *state_;
  if (!s.lazy) return false;
  State::Entry entry;
  entry.step = std::move(step);
  entry.kind = State::Kind::step;
  s.add_answer(window, std::move(entry), since);
  return true;
}

std::string PageDelivery::State::take(const std::string& window, std::uint64_t ticket) {
  // The items moved out of the queue into the script: a lone item (a large answer) becomes the
  // script itself, several are written once into a script of their summed size.
  std::string script;
  std::vector<std::function<void()>> steps;
  std::uint64_t told = 0;
  std::string page;
  bool lone = false;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.scheduled != ticket) return {};  // an earlier page's
    Window& w = it->second;
    w.scheduled = 0;
    // The steps at the front: everything before them has been run by the page.
    while (!w.items.empty() && w.items.front().kind == Kind::step) {
      steps.push_back(std::move(w.items.front().step));
      w.items.pop_front();
    }
    // Whole items up to the bound (one larger than the bound goes alone), up to the next step.
    // (The page bridge lets an answer's call go on before it runs the events after it.)
    std::size_t count = 0;
    std::size_t joined = 0;
    for (const Entry& next : w.items) {
      if (next.kind == Kind::step) break;
      const std::size_t size = next.kind == Kind::notice ? 48 : next.text.size();
      if (count != 0 && (joined + 1 + size > w.budget || count == kMaxScriptItems)) break;
      joined += (count != 0 ? 1 : 0) + size;
      ++count;
    }
    page = page_locked(window);
    lone = count == 1;
    if (count > 1) {
      script.reserve(bridge.size() + joined + page.size() + 64);
      script += "window.";
      script += bridge;
      script += "._deliver([";
    }
    for (std::size_t i = 0; i < count; ++i) {
      Entry& next = w.items.front();
      if (i != 0) script += ',';
      if (next.kind == Kind::notice) {
        told += next.missed;
        script += missed_events_item(next.missed, next.names);
      } else {
        if (next.kind == Kind::event) {
          w.event_bytes -= next.text.size();
          event_bytes_all -= next.text.size();
        }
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
      w.running_bytes = joined;
    }
  }
  if (told != 0) log::linef("[IPC] window {} is told it missed {} events", window, told);
  for (auto& step : steps) step();
  if (script.empty()) return {};
  std::uint64_t given = 0;  // counted after the steps: their replies come before these items
  {
    std::lock_guard lock(mutex);
    given = replies_locked(window);
  }
  if (lone) return delivery_script_around(std::move(script), bridge, given, page);
  script += script_tail(given, page, true);
  return script;
}

void PageDelivery::State::ran(const std::string& window, std::uint64_t ticket, std::optional<double> page_ms) {
  std::uint64_t next = 0;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end() || it->second.running != ticket) return;
    Window& w = it->second;
    w.running = 0;
    w.stalled = false;
      w.budget = next_script_bytes(ScriptPace{w.budget, w.running_bytes, page_ms, w.event_bytes});
    budgets[window] = w.budget;
    if (w.items.empty()) {
      if (w.scheduled == 0) windows.erase(it);
      return;
    }
    next = wake_locked(w);
  }
  if (next != 0) schedule(window, next);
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

void PageDelivery::page_seen(const std::string& window, std::string_view mark) {
  if (!is_page_mark(mark)) return;
  std::lock_guard lock(state_->mutex);
  auto& known = state_->pages[window];
  if (known != mark) known = std::string(mark);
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

std::size_t PageDelivery::waiting_event_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->event_bytes_all;
}

void PageDelivery::forget(std::string_view window) {
  State::Window gone;  // let go outside the lock: its steps hold the gone page's replies
  std::lock_guard lock(state_->mutex);
  // A delivery still on its way, and the script the gone page was running, find nothing; a script
  // already handed over names the gone page's mark, which the next page does not run.
  auto it = state_->windows.find(window);
  if (it != state_->windows.end()) {
    gone = std::move(it->second);
    state_->event_bytes_all -= gone.event_bytes;
    state_->windows.erase(it);
  }
  if (auto r = state_->replies.find(window); r != state_->replies.end()) state_->replies.erase(r);  // the next page counts anew
  if (auto p = state_->pages.find(window); p != state_->pages.end()) state_->pages.erase(p);
  if (auto b = state_->budgets.find(window); b != state_->budgets.end()) state_->budgets.erase(b);
  if (auto m = state_->misses.find(window); m != state_->misses.end()) state_->misses.erase(m);
  if (auto m = state_->marked.find(window); m != state_->marked.end()) state_->marked.erase(m);
}

}  // namespace platform
