#include "bridge/sidecar.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "bridge/shell_events.hpp"
#include "platform/runtime/line_queue.hpp"
#include "platform/runtime/poison_mutex.hpp"
#include "platform/runtime/program_end.hpp"
#include "platform/runtime/timer_queue.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/task_pool.hpp"
#include "bridge/protocol.hpp"
#include "platform/core/event_origin.hpp"
#include "platform/core/log.hpp"

namespace bridge {
namespace {

using platform::make_error;
using platform::Result;
using platform::Status;
using Clock = std::chrono::steady_clock;
using platform::LineQueue;
using platform::LineSender;
using platform::PoisonMutex;
using platform::timers;

// The request timer of the product: the process-wide timer thread.
class QueueTimer final : public RequestTimer {
 public:
  Token schedule(std::chrono::milliseconds after, std::function<void()> fn) override {
    return timers().schedule(Clock::now() + after, std::move(fn));
  }
  void cancel(Token token) override { timers().cancel(token); }
};

std::mutex& request_timer_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<RequestTimer>& installed_request_timer() {
  static std::shared_ptr<RequestTimer> timer = std::make_shared<QueueTimer>();
  return timer;
}
std::shared_ptr<RequestTimer> request_timer() {
  std::lock_guard lock(request_timer_mutex());
  return installed_request_timer();
}

// A request's time limit: the timer that runs it and its token there.
struct ArmedLimit {
  std::shared_ptr<RequestTimer> timer;
  RequestTimer::Token token = 0;
  void cancel() const {
    if (timer) timer->cancel(token);
  }
};

// The one-shot outcome of a request: fired once, by whoever comes first.
class Completion {
 public:
  explicit Completion(SidecarCallback cb) : cb_(std::move(cb)) {}
  void set_generation(std::uint64_t g) {
    std::lock_guard lock(m_);
    generation_ = g;
  }
  void hold_sender(LineSender s) {
    std::lock_guard lock(m_);
    if (!fired_) sender_ = std::move(s);
  }
  void arm_timer(ArmedLimit limit) {
    bool cancel_now = false;
    {
      std::lock_guard lock(m_);
      if (fired_) cancel_now = true; else limit_ = limit;
    }
    if (cancel_now) limit.cancel();
  }
  void fire(Result<json> outcome) {
    SidecarCallback cb;
    std::optional<LineSender> sender;
    ArmedLimit limit;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(m_);
      if (fired_) return;
      fired_ = true;
      cb = std::move(cb_);
      sender = std::move(sender_);
      limit = std::exchange(limit_, ArmedLimit{});
      generation = generation_;
    }
    limit.cancel();
    sender.reset();  // the request gives up its share of the queue
    if (cb) cb(SidecarReply{std::move(outcome), generation});
  }

 private:
  std::mutex m_;
  bool fired_ = false;
  SidecarCallback cb_;
  std::optional<LineSender> sender_;
  ArmedLimit limit_;
  std::uint64_t generation_ = 0;
};

// The sending end of a request's reply channel. Dropped without an answer, the request learns that
// the connection was lost.
class ReplyWaiter {
 public:
  explicit ReplyWaiter(std::shared_ptr<Completion> c) : c_(std::move(c)) {}
  ReplyWaiter(ReplyWaiter&&) noexcept = default;
  ReplyWaiter& operator=(ReplyWaiter&&) noexcept = default;
  ~ReplyWaiter() {
    if (c_) c_->fire(make_error("Sidecar connection lost"));
  }
  void send(Result<json> outcome) {
    if (auto c = std::move(c_)) c->fire(std::move(outcome));
  }
  void dismiss() { c_.reset(); }

 private:
  std::shared_ptr<Completion> c_;
};

// The origin of a request's stream lines (platform::EventOrigin): stamped when the request is
// made, open until its reply is given or the request is let go.
struct OpenOrigin {
  std::shared_ptr<platform::EventOrigin> origin = platform::begin_event_origin();
  OpenOrigin() = default;
  OpenOrigin(OpenOrigin&& o) noexcept : origin(std::move(o.origin)) {}
  OpenOrigin& operator=(OpenOrigin&& o) noexcept {
    close();
    origin = std::move(o.origin);
    return *this;
  }
  OpenOrigin(const OpenOrigin&) = delete;
  OpenOrigin& operator=(const OpenOrigin&) = delete;
  ~OpenOrigin() { close(); }
  void close() {
    if (origin) origin->open.store(false);
  }
};

struct PendingRequest {
  ReplyWaiter waiter;
  std::shared_ptr<platform::AppHandle> app;
  std::string command;  // the subcommand, for the text of a reply that cannot be read
  std::uint64_t limit_secs = kDefaultRequestTimeoutSecs;
  OpenOrigin origin;
};

struct PendingRequests {
  PoisonMutex mutex;
  std::unordered_map<std::string, PendingRequest> map;
};

struct SidecarProcess {
  std::uint64_t generation = 0;
  std::shared_ptr<platform::proc::Child> child;  // shared with the ready wait
  LineSender sender;
  std::shared_ptr<PendingRequests> pending;
  // The start hold whose holder started it past the holds (0: none): while that hold is on, only
  // its holder's requests reach it.
  std::uint64_t holder = 0;
};

struct SidecarState {
  PoisonMutex mutex;
  std::optional<SidecarProcess> current;
};

// The ready flag, tagged with the generation of the instance that set it, so a late thread of a
// replaced instance can neither set nor clear the flag of a newer one.
class ReadyFlag {
 public:
  void install(std::uint64_t g) { installed_.store(g); }
  void uninstall() { installed_.store(0); }
  std::uint64_t installed() const { return installed_.load(); }
  void set(std::uint64_t g) {
    if (installed_.load() == g) ready_.store(g);
  }
  void clear(std::uint64_t g) {
    std::uint64_t expected = g;
    ready_.compare_exchange_strong(expected, 0);
    mark_ended(g);
  }
  // The instance's output or input has ended: it will never become ready.
  void mark_ended(std::uint64_t g) {
    std::uint64_t seen = ended_.load();
    while (seen < g && !ended_.compare_exchange_weak(seen, g)) {
    }
  }
  // Installed, not ready and not ended: its ready line may still come.
  bool starting(std::uint64_t g) const {
    return g != 0 && installed_.load() == g && ready_.load() != g && ended_.load() < g;
  }
  void clear_all() { ready_.store(0); }
  bool is(std::uint64_t g) const { return g != 0 && ready_.load() == g && installed_.load() == g; }
  bool any() const {
    const auto r = ready_.load();
    return r != 0 && r == installed_.load();
  }

 private:
  std::atomic<std::uint64_t> ready_{0};
  std::atomic<std::uint64_t> installed_{0};
  std::atomic<std::uint64_t> ended_{0};  // the newest generation whose threads saw its end
};

// Process-wide state (never destroyed: detached threads may outlive main).
SidecarState& SIDECAR_STATE = *new SidecarState();
ReadyFlag& SIDECAR_READY = *new ReadyFlag();
std::atomic<std::uint64_t> REQUEST_COUNTER{1};
std::atomic<std::uint64_t> NEXT_GENERATION{1};

std::mutex& timings_mutex() {
  static std::mutex m;
  return m;
}
SidecarTimings& timings_value() {
  static SidecarTimings t;
  return t;
}

void run_sidecar_writer(std::shared_ptr<LineQueue> queue, std::unique_ptr<platform::proc::ByteWriter> in,
                        std::uint64_t generation) {
  // A requester that finds nothing queued writes its line itself, as far as the pipe takes it at
  // once; this thread writes only what had to wait.
  platform::proc::ByteWriter* pipe = in.get();
  queue->set_direct([pipe](std::string_view bytes) -> std::optional<std::size_t> {
    auto written = pipe->try_write(bytes);
    if (!written) return std::nullopt;
    return *written;
  });
  std::deque<std::string> batch;
  std::string bytes;
  while (queue->pop_all(batch)) {
    bytes.clear();
    for (const auto& l : batch) bytes += l;  // each ends with its line feed
    batch.clear();
    if (!in->write_all(bytes)) break;  // every line reaches the backend the moment it is queued
  }
  platform::log::line("[SIDECAR] Writer thread exiting — stdin pipe broken");
  SIDECAR_READY.clear(generation);
  queue->close_receiver();
  in.reset();
}

std::mutex& observer_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const StreamObserver>& observer_slot() {
  static std::shared_ptr<const StreamObserver> observer;
  return observer;
}

void emit_stream(const line::Stream& s, const std::shared_ptr<PendingRequests>& pending,
                 const std::shared_ptr<platform::AppHandle>& own_app) {
  if (!s.data) return;
  if (!backend_may_send_event(s.event)) return;  // the shell's own events are the shell's
  std::shared_ptr<const StreamObserver> observer;
  {
    std::lock_guard lock(observer_mutex());
    observer = observer_slot();
  }
  if (observer) {
    try {
      (*observer)(s.event, *s.data);
    } catch (const std::exception&) {
      // An observer's failure never stops the event.
    }
  }
  std::shared_ptr<platform::AppHandle> target;
  std::shared_ptr<const platform::EventOrigin> origin;
  {
    PoisonMutex::Guard g(pending->mutex);
    if (!g.poisoned()) {
      auto it = pending->map.find(s.id);
      if (it != pending->map.end()) {
        if (it->second.app) target = it->second.app;
        origin = it->second.origin.origin;
      }
    }
  }
  if (!target) target = own_app;
  if (!target || !platform::is_valid_event_name(s.event)) return;
  // A line under the id of no request waiting (one answered already) is no later call's own.
  if (!origin) origin = platform::nobodys_event_origin();
  try {
    const platform::EmitOriginScope from(std::move(origin));
    (void)target->emit(s.event, *s.data);
  } catch (const std::exception&) {
    // A refused emission is ignored.
  }
}

void resolve_reply(line::Reply& r, const std::shared_ptr<PendingRequests>& pending) {
  std::optional<PendingRequest> entry;
  {
    PoisonMutex::Guard g(pending->mutex);
    if (g.poisoned()) return;  // the request keeps waiting until its time limit
    auto node = pending->map.extract(r.id);
    if (!node) return;  // nothing pending under this id: dropped
    entry.emplace(std::move(node.mapped()));
  }
  entry->origin.close();  // its events are all written: a later call's answer waits behind them
  entry->waiter.send(std::move(r.outcome));
}

// A line that cannot be read but names a pending request by its top-level id: the backend has
// answered that request, so it fails at once with the parse failure instead of waiting out its
// time limit. A stream line, or a line without a readable id, is only logged.
void fail_unreadable_reply(std::string_view text, const std::string& reader_error,
                           const std::shared_ptr<PendingRequests>& pending) {
  const ReplyHead head = read_reply_head(text);
  if (!head.id || head.stream) return;
  std::optional<PendingRequest> entry;
  {
    PoisonMutex::Guard g(pending->mutex);
    if (g.poisoned()) return;
    auto node = pending->map.extract(*head.id);
    if (!node) return;
    entry.emplace(std::move(node.mapped()));
  }
  entry->origin.close();
  entry->waiter.send(make_error(unreadable_reply_error(entry->command, reader_error)));
}

// Reads the backend's standard output: the ready line, stream lines and replies. Either a thread
// of its own reads it, or (when the application's main loop watches the pipe) the main thread,
// so that a reply completes its request there without another thread handing it over. One
// reader at a time: a main-loop reader that the application gives back goes on in a thread.
class OutputReader : public std::enable_shared_from_this<OutputReader> {
 public:
  OutputReader(std::shared_ptr<platform::AppHandle> app, std::shared_ptr<PendingRequests> pending,
               std::unique_ptr<platform::proc::ByteReader> out, std::uint64_t generation)
      : app_(std::move(app)),
        pending_(std::move(pending)),
        out_(std::move(out)),
        generation_(generation),
        limit_(sidecar_timings().max_line_bytes),
        lines_(std::in_place, *out_, 8192, limit_) {}

  int descriptor() const { return out_->descriptor(); }

  // The thread's loop, to the end of the output.
  void run() {
    while (take(lines_->next()) != Took::ended) {
    }
    finish();
  }

  // One turn of the main loop: the lines that have arrived, a bounded number of them, so that a
  // backend writing without pause does not hold the loop. Blank lines cost next to nothing and do
  // not count (a far larger bound ends a turn of them). A turn that stops at its bound with bytes
  // still in the reader's buffer has the next turn come at once: the descriptor tells only of
  // bytes still in the pipe, and those lines may be all the backend writes for a long while.
  platform::WatchTurn on_readable() {
    constexpr int kLinesPerTurn = 64;
    constexpr int kBlankLinesPerTurn = 64 * 1024;
    int handled = 0;
    int blank = 0;
    while (handled < kLinesPerTurn && blank < kBlankLinesPerTurn) {
      auto next = lines_->next_ready();
      if (next.kind == platform::proc::LineReader::Kind::Pending) return platform::WatchTurn::wait;
      switch (take(std::move(next))) {
        case Took::ended:
          finish();
          return platform::WatchTurn::stop;
        case Took::blank:
          ++blank;
          break;
        case Took::line:
          ++handled;
          break;
      }
    }
    return lines_->buffered() ? platform::WatchTurn::again : platform::WatchTurn::wait;
  }

  // The main loop gave the pipe back (the application ended): a thread reads on.
  void read_on_in_thread() {
    try {
      std::thread([self = shared_from_this()] { self->run(); }).detach();
    } catch (const std::system_error& e) {
      platform::log::linef("[SIDECAR] Failed to start the reader thread: {}", e.what());
      finish();
    }
  }

 private:
  enum class Took { line, blank, ended };

  // Handles one line; ended at the end of the output (or when reading must stop).
  Took take(platform::proc::LineReader::Next next) {
    using Kind = platform::proc::LineReader::Kind;
    if (next.kind == Kind::End) return Took::ended;
    if (next.kind == Kind::TooLong) {
      // A backend that writes without end would fill memory: the line is dropped and the instance
      // counts as failed, so its pending requests take the runner's way.
      platform::log::linef("[SIDECAR] Dropped a line of more than {} bytes ({} bytes read); the backend is treated as failed",
                           limit_, next.length);
      return Took::ended;
    }
    if (next.kind == Kind::Error) {
      read_error_ = std::move(next.text);
      return Took::ended;
    }
    if (!is_valid_utf8(next.text)) {
      read_error_ = "stream did not contain valid UTF-8";
      return Took::ended;
    }
    auto classified = classify_line(next.text);
    if (std::holds_alternative<line::Ignored>(classified)) return Took::blank;
    std::visit(
        [&](auto& l) {
          using T = std::decay_t<decltype(l)>;
          if constexpr (std::is_same_v<T, line::Unreadable>) {
            platform::log::linef("[SIDECAR] Parse error: {} - {}", l.error, unparsable_echo(next.text));
            // A last line cut off by the end of the output is the backend's end, not its answer.
            if (!next.cut_off) fail_unreadable_reply(next.text, l.error, pending_);
          } else if constexpr (std::is_same_v<T, line::Ready>) {
            platform::log::line("[SIDECAR] Backend is ready");
            SIDECAR_READY.set(generation_);
          } else if constexpr (std::is_same_v<T, line::MissingId>) {
            platform::log::line("[SIDECAR] Response missing id");
          } else if constexpr (std::is_same_v<T, line::Stream>) {
            emit_stream(l, pending_, app_);
          } else if constexpr (std::is_same_v<T, line::Reply>) {
            resolve_reply(l, pending_);
          }
        },
        classified);
    return Took::line;
  }

  // The output has ended: every request still waiting fails.
  void finish() {
    if (read_error_) platform::log::linef("[SIDECAR] Read error: {}", *read_error_);
    lines_.reset();
    out_.reset();
    SIDECAR_READY.clear(generation_);
    std::unordered_map<std::string, PendingRequest> drained;
    {
      PoisonMutex::Guard g(pending_->mutex);
      if (!g.poisoned()) drained.swap(pending_->map);
    }
    for (auto& [id, entry] : drained) entry.origin.close();
    for (auto& [id, entry] : drained) entry.waiter.send(make_error("Sidecar process terminated"));
    app_.reset();
  }

  std::shared_ptr<platform::AppHandle> app_;
  std::shared_ptr<PendingRequests> pending_;
  std::unique_ptr<platform::proc::ByteReader> out_;
  std::uint64_t generation_;
  std::size_t limit_;
  std::optional<platform::proc::LineReader> lines_;
  std::optional<std::string> read_error_;
};

// Starts reading the instance's output: on the application's main loop when it can watch the
// pipe and the caller is not the main thread (whose ready wait would keep the loop from reading
// the ready line); otherwise on a thread of its own. Throws std::system_error when no thread
// can be started.
void start_reading(const std::shared_ptr<OutputReader>& reader, const std::shared_ptr<platform::AppHandle>& app) {
  if (app && reader->descriptor() >= 0 && !app->is_main_thread()) {
    const bool watched =
        app->watch_readable(
               reader->descriptor(), [reader] { return reader->on_readable(); }, [reader] { reader->read_on_in_thread(); })
            .ok();
    if (watched) return;
  }
  std::thread([reader] { reader->run(); }).detach();
}

void pump_sidecar_stderr(std::unique_ptr<platform::proc::ByteReader> err) {
  const std::size_t limit = sidecar_timings().max_line_bytes;
  platform::proc::LineReader lines(*err, 8192, limit);
  for (;;) {
    auto next = lines.next();
    if (next.kind == platform::proc::LineReader::Kind::TooLong) {
      platform::log::linef("[SIDECAR stderr] (a line of more than {} bytes dropped, {} bytes read)", limit, next.length);
      continue;
    }
    if (next.kind != platform::proc::LineReader::Kind::Line) break;
    // A line that is not UTF-8 is shown with replacement characters; reading goes on, so the
    // backend never blocks on a full error pipe.
    platform::log::linef("[SIDECAR stderr] {}", to_valid_utf8(next.text));
  }
}

// Stops the installed instance (only the given generation when one is given).
bool stop_installed(std::optional<std::uint64_t> only) {
  if (only) SIDECAR_READY.clear(*only); else SIDECAR_READY.clear_all();
  const SidecarTimings timings = sidecar_timings();
  std::shared_ptr<PendingRequests> pending_share;  // let go after the lock, see below
  {
    PoisonMutex::Guard state(SIDECAR_STATE.mutex);
    if (state.poisoned() || !SIDECAR_STATE.current) return false;
    if (only && SIDECAR_STATE.current->generation != *only) return false;
    SidecarProcess p = std::move(*SIDECAR_STATE.current);
    SIDECAR_STATE.current.reset();
    SIDECAR_READY.uninstall();
    platform::log::line("[SIDECAR] Shutting down...");
    (void)p.sender.send(std::string(kShutdownLine));
    std::this_thread::sleep_for(timings.stop_grace);
    (void)p.child->kill();
    auto status = platform::proc::wait_with_limit(*p.child, timings.stop_wait_limit);
    if (status) {
      platform::log::linef("[SIDECAR] Stopped with exit status: {}", status->text());
    } else {
      platform::log::linef("[SIDECAR] Stopped (wait error: {})", status.error_text());
    }
    // Requests still in the map answer "Sidecar connection lost" if this was the map's last
    // share; that must not run under the state lock, where a callback could not send again.
    pending_share = std::move(p.pending);
  }
  return true;
}

}  // namespace

std::shared_ptr<RequestTimer> set_request_timer(std::shared_ptr<RequestTimer> timer) {
  if (!timer) timer = std::make_shared<QueueTimer>();
  std::lock_guard lock(request_timer_mutex());
  return std::exchange(installed_request_timer(), std::move(timer));
}

SidecarTimings default_sidecar_timings() { return SidecarTimings{}; }

SidecarTimings sidecar_timings() {
  std::lock_guard lock(timings_mutex());
  return timings_value();
}

SidecarTimings set_sidecar_timings(SidecarTimings timings) {
  std::lock_guard lock(timings_mutex());
  return std::exchange(timings_value(), timings);
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const std::uint64_t n = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  auto with_unit = [](std::uint64_t whole, std::uint64_t frac, int digits, const char* unit) {
    std::string s = std::to_string(whole);
    if (frac != 0) {
      std::string f = fmt::format("{:0{}}", frac, digits);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += '.';
      s += f;
    }
    return s + unit;
  };
  if (n >= 1'000'000'000) return with_unit(n / 1'000'000'000, n % 1'000'000'000, 9, "s");
  if (n >= 1'000'000) return with_unit(n / 1'000'000, n % 1'000'000, 6, "ms");
  if (n >= 1'000) return with_unit(n / 1'000, n % 1'000, 3, "\xC2\xB5s");
  return with_unit(n, 0, 0, "ns");
}

namespace {

// The holds on the backend's starts (never destroyed: detached threads may outlive main).
struct StartHolds {
  std::mutex m;
  std::condition_variable freed;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::string> holds;  // token -> the refusal's text
  std::map<std::uint64_t, std::string> runs;   // the backend's own runs going on: token -> name
};
StartHolds& START_HOLDS = *new StartHolds();

// The refusal of a start now, unless `own` is one of the holds.
std::optional<std::string> start_refusal(std::uint64_t own) {
  std::lock_guard lock(START_HOLDS.m);
  if (START_HOLDS.holds.empty() || START_HOLDS.holds.count(own) != 0) return std::nullopt;
  return START_HOLDS.holds.rbegin()->second;
}

Status start_instance(std::shared_ptr<platform::AppHandle> app, std::uint64_t own_hold);

}  // namespace

std::uint64_t hold_sidecar_starts(std::string refusal) {
  std::lock_guard lock(START_HOLDS.m);
  const std::uint64_t token = START_HOLDS.next++;
  START_HOLDS.holds.emplace(token, std::move(refusal));
  return token;
}

void release_sidecar_starts(std::uint64_t hold) {
  {
    std::lock_guard lock(START_HOLDS.m);
    if (START_HOLDS.holds.erase(hold) == 0) return;
  }
  START_HOLDS.freed.notify_all();
}

std::optional<std::string> sidecar_starts_held() { return start_refusal(0); }

namespace {

bool hold_is_on(std::uint64_t hold) {
  std::lock_guard lock(START_HOLDS.m);
  return START_HOLDS.holds.count(hold) != 0;
}

}  // namespace

bool wait_for_sidecar_starts(std::chrono::milliseconds limit) {
  std::unique_lock lock(START_HOLDS.m);
  return START_HOLDS.freed.wait_for(lock, limit, [] { return START_HOLDS.holds.empty(); });
}

BackendRunEntry enter_backend_run(std::string name) {
  std::lock_guard lock(START_HOLDS.m);
  if (platform::program_end_begun()) return BackendRunEntry{0, std::string(kEndStartsNoBackendText)};
  if (!START_HOLDS.holds.empty()) return BackendRunEntry{0, START_HOLDS.holds.rbegin()->second};
  const std::uint64_t token = START_HOLDS.next++;
  START_HOLDS.runs.emplace(token, std::move(name));
  return BackendRunEntry{token, {}};
}

void leave_backend_run(std::uint64_t token) {
  std::lock_guard lock(START_HOLDS.m);
  START_HOLDS.runs.erase(token);
}

std::vector<std::string> backend_runs() {
  std::lock_guard lock(START_HOLDS.m);
  std::vector<std::string> names;
  for (const auto& [token, name] : START_HOLDS.runs) names.push_back(name);
  return names;
}

Status start_sidecar(std::shared_ptr<platform::AppHandle> app) { return start_instance(std::move(app), 0); }

Status start_sidecar_held(std::uint64_t hold, std::shared_ptr<platform::AppHandle> app) {
  return start_instance(std::move(app), hold);
}

namespace {

Status start_instance(std::shared_ptr<platform::AppHandle> app, std::uint64_t own_hold) {
  const SidecarTimings timings = sidecar_timings();
  std::uint64_t generation = 0;
  std::shared_ptr<platform::proc::Child> watched;
  {
    PoisonMutex::Guard state(SIDECAR_STATE.mutex);
    if (state.poisoned()) return make_error("Sidecar lock poisoned");
    if (SIDECAR_STATE.current) return {};
    // Checked under the state lock: once a hold is taken no start installs an instance, and one
    // installed just before is the holder's to stop.
    if (auto refused = start_refusal(own_hold)) return make_error(*refused);
    // Once the end has begun no road brings a backend back: the end stops the one there is.
    if (platform::program_end_begun()) return make_error(std::string(kEndStartsNoBackendText));
    platform::log::line("[SIDECAR] Starting persistent backend process...");

    const Host host = current_host();
    auto command = backend_run_command(host, {"server"});
    if (!command) return command.error();

    auto spawned = host.launcher->spawn(*command, platform::proc::StdioSetup{});
    if (!spawned) return make_error(fmt::format("[SIDECAR] Failed to spawn: {}", spawned.error_text()));
    std::unique_ptr<platform::proc::Child> child = std::move(*spawned);

    auto in = child->take_stdin();
    if (!in) {
      (void)child->kill();  // nothing could ever talk to it
      return make_error("[SIDECAR] Failed to capture stdin");
    }
    auto out = child->take_stdout();
    if (!out) {
      (void)child->kill();
      return make_error("[SIDECAR] Failed to capture stdout");
    }
    auto err = child->take_stderr();

    generation = NEXT_GENERATION.fetch_add(1);
    SIDECAR_READY.install(generation);  // before the reader runs, so its ready line counts
    auto queue = std::make_shared<LineQueue>();
    LineSender sender(queue);
    auto pending = std::make_shared<PendingRequests>();
    try {
      std::thread(run_sidecar_writer, queue, std::move(in), generation).detach();
      if (err) std::thread(pump_sidecar_stderr, std::move(err)).detach();
      start_reading(std::make_shared<OutputReader>(app, pending, std::move(out), generation), app);
    } catch (const std::system_error& e) {
      SIDECAR_READY.uninstall();
      (void)child->kill();
      return make_error(fmt::format("[SIDECAR] Failed to start thread: {}", e.what()));
    }
    watched = std::shared_ptr<platform::proc::Child>(std::move(child));
    SIDECAR_STATE.current = SidecarProcess{generation, watched, std::move(sender), std::move(pending), own_hold};
  }

  const auto now = [&timings] { return timings.ready_clock ? timings.ready_clock() : Clock::now(); };
  const auto started = now();
  for (;;) {
    if (SIDECAR_READY.is(generation)) {
      platform::log::linef("[SIDECAR] Started in {}", format_elapsed(now() - started));
      return {};
    }
    if (platform::program_end_begun()) {
      stop_sidecar_generation(generation);
      return make_error(std::string(kEndStartsNoBackendText));
    }
    // A backend that has died (or whose output has ended) will never be ready: fail at once
    // instead of waiting out the time-out.
    std::optional<platform::proc::ExitStatus> exited;
    if (auto r = watched->try_wait(); r && *r) exited = **r;
    if (exited || !SIDECAR_READY.starting(generation)) {
      if (SIDECAR_READY.is(generation)) continue;  // its ready line came just before the end
      // Its output ends as it exits: its exit status, when it comes within a moment, says why.
      for (int look = 0; !exited && look < 40 && SIDECAR_READY.installed() == generation; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (auto r = watched->try_wait(); r && *r) exited = **r;
      }
      stop_sidecar_generation(generation);
      const std::string why = exited                                                ? exited->text()
                              : SIDECAR_READY.installed() != generation ? std::string("it was stopped")
                                                                        : std::string("its output ended");
      return make_error(fmt::format("[SIDECAR] Backend exited before its ready signal ({})", why));
    }
    if (now() - started > timings.ready_timeout) {
      stop_sidecar_generation(generation);
      return make_error("[SIDECAR] Timed out waiting for ready signal");
    }
    std::this_thread::sleep_for(timings.ready_poll);
  }
}

}  // namespace

void stop_sidecar() { (void)stop_installed(std::nullopt); }

bool stop_sidecar_generation(std::uint64_t generation) {
  if (generation == 0) return false;
  return stop_installed(generation);
}

namespace {

// Registers and sends one request. Without may_block it gives up, untouched (false, nothing taken
// from the request or the callback), when the state lock is held by someone else: a stop holds it
// for half a second and more, and the main thread must not wait for that.
bool send_request(SidecarRequest& request, SidecarCallback& done, bool may_block) {
  if (!SIDECAR_READY.any()) {
    std::move(done)(SidecarReply{make_error("Sidecar not ready"), SIDECAR_READY.installed()});
    return true;
  }
  std::shared_ptr<Completion> completion;
  std::string id;
  std::optional<std::string> refusal;
  LineSender sender;
  std::shared_ptr<PendingRequests> pending;
  {
    std::optional<PoisonMutex::Guard> state;
    if (may_block) {
      state.emplace(SIDECAR_STATE.mutex);
    } else {
      state.emplace(SIDECAR_STATE.mutex, std::try_to_lock);
      if (!state->owns_lock()) return false;
    }
    id = request_id(REQUEST_COUNTER.fetch_add(1));
    completion = std::make_shared<Completion>(std::move(done));
    if (state->poisoned()) {
      refusal = "Sidecar lock poisoned";
    } else if (!SIDECAR_STATE.current) {
      refusal = "Sidecar not running";
    } else if (SIDECAR_STATE.current->holder != 0 && request.holder != SIDECAR_STATE.current->holder &&
               hold_is_on(SIDECAR_STATE.current->holder)) {
      // Its holder is still checking it (an install's check of the backend it started): another
      // request waits until the holder lets go, as a start held does, and never delays the check.
      refusal = "Sidecar not ready";
    } else {
      auto& instance = *SIDECAR_STATE.current;
      completion->set_generation(instance.generation);
      PoisonMutex::Guard g(instance.pending->mutex);
      if (g.poisoned()) {
        refusal = "Pending lock poisoned";
      } else {
        instance.pending->map.insert_or_assign(
            id, PendingRequest{ReplyWaiter(completion), request.app, request.command,
                               request.timeout_secs.value_or(kDefaultRequestTimeoutSecs)});
        sender = instance.sender;
        pending = instance.pending;
      }
    }
  }
  if (refusal) {
    completion->fire(make_error(*refusal));
    return true;
  }
  std::string text = build_request_line(id, request.command, request.args, request.secrets);

  const std::uint64_t secs = request.timeout_secs.value_or(kDefaultRequestTimeoutSecs);
  const auto unit = sidecar_timings().request_second;
  const auto limit = unit * static_cast<std::chrono::milliseconds::rep>(std::min<std::uint64_t>(secs, 1ULL << 40));
  std::weak_ptr<Completion> weak = completion;
  std::shared_ptr<RequestTimer> timer = request_timer();
  const auto token = timer->schedule(limit, [weak, id, command = request.command, secs] {
    auto c = weak.lock();
    if (!c) return;
    std::optional<PendingRequest> removed;
    {
      PoisonMutex::Guard state(SIDECAR_STATE.mutex);
      if (!state.poisoned() && SIDECAR_STATE.current) {
        auto& p = *SIDECAR_STATE.current->pending;
        PoisonMutex::Guard g(p.mutex);
        if (!g.poisoned()) {
          if (auto node = p.map.extract(id)) removed.emplace(std::move(node.mapped()));
        }
      }
    }
    if (removed) removed->origin.close();
    if (removed) removed->waiter.dismiss();
    c->fire(make_error(fmt::format("Sidecar command '{}' timed out after {}s", command, secs)));
  });
  completion->arm_timer(ArmedLimit{std::move(timer), token});
  completion->hold_sender(sender);

  if (!sender.send(std::move(text))) {
    std::optional<PendingRequest> removed;
    {
      PoisonMutex::Guard g(pending->mutex);
      if (!g.poisoned()) {
        if (auto node = pending->map.extract(id)) removed.emplace(std::move(node.mapped()));
      }
    }
    if (removed) removed->origin.close();
    if (removed) removed->waiter.dismiss();
    completion->fire(make_error("Failed to send to sidecar stdin"));
  }
  return true;
}

}  // namespace

void send_sidecar_request_async(SidecarRequest request, SidecarCallback done) {
  (void)send_request(request, done, true);
}

bool try_send_sidecar_request_async(SidecarRequest& request, SidecarCallback& done) {
  return send_request(request, done, false);
}

SidecarReply send_sidecar_request(SidecarRequest request) {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> done{false};
    std::optional<SidecarReply> reply;
  };
  auto slot = std::make_shared<Slot>();
  send_sidecar_request_async(std::move(request), [slot](SidecarReply r) {
    {
      std::lock_guard lock(slot->m);
      slot->reply = std::move(r);
      slot->done.store(true);
    }
    slot->cv.notify_one();
  });
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->done.load(); });
  return std::move(*slot->reply);
}

void set_stream_observer(StreamObserver observer) {
  auto shared = observer ? std::make_shared<const StreamObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(observer_mutex());
  observer_slot() = std::move(shared);
}

void sidecar_warm_up() {
  // Never waits for the state lock here: the caller may be the reader thread that brought a
  // sign-in's reply, and a stop holding the lock waits for that very thread. A worker then sends it.
  SidecarRequest request{"warm-up", {}, {}, std::nullopt, nullptr};
  SidecarCallback ignored = [](SidecarReply) {};
  if (try_send_sidecar_request_async(request, ignored)) return;
  platform::process_task_pool().post(
      [request = std::move(request), ignored = std::move(ignored)]() mutable {
        send_sidecar_request_async(std::move(request), std::move(ignored));
      });
}

bool sidecar_ready() { return SIDECAR_READY.any(); }

std::uint64_t installed_sidecar_generation() { return SIDECAR_READY.installed(); }

bool sidecar_starting(std::uint64_t generation) { return SIDECAR_READY.starting(generation); }

bool sidecar_carries_long_request(std::uint64_t generation) {
  if (!SIDECAR_READY.is(generation)) return false;
  PoisonMutex::Guard state(SIDECAR_STATE.mutex);
  if (state.poisoned() || !SIDECAR_STATE.current || SIDECAR_STATE.current->generation != generation) return false;
  auto& pending = *SIDECAR_STATE.current->pending;
  PoisonMutex::Guard g(pending.mutex);
  if (g.poisoned()) return false;
  for (const auto& [id, entry] : pending.map) {
    if (entry.limit_secs >= kLongRequestSecs) return true;
  }
  return false;
}

bool wait_for_sidecar_ready() {
  const SidecarTimings timings = sidecar_timings();
  const auto began = Clock::now();
  for (;;) {
    const std::uint64_t g = SIDECAR_READY.installed();
    if (SIDECAR_READY.is(g)) return true;
    if (!SIDECAR_READY.starting(g) || Clock::now() - began > timings.ready_timeout) return false;
    std::this_thread::sleep_for(timings.ready_poll);
  }
}

}  // namespace bridge
