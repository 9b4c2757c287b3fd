#pragma once
// The persistent backend process: one installed instance, started with "server", spoken to in
// JSON lines; requests matched to replies by id within time limits; stream lines forwarded to the
// windows as events.
//
// Threads: per instance a writer, a reader and a standard-error pump (none joined; each ends by
// itself once its pipe or queue closes), and one shared timer thread for request time limits.
// When the instance is started with an application handle whose main loop can watch the pipe
// (and not from the main thread), the main thread is the reader instead: replies then complete
// their requests there, without another thread handing them over, until the application ends
// and a reader thread takes over.
// Locks: the state lock is always taken before an instance's pending-request lock; the reader
// takes only the latter.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"

namespace bridge {

using json = nlohmann::json;

// The waits of the bridge. The defaults are the product's values; tests shorten them.
struct SidecarTimings {
  std::chrono::milliseconds ready_timeout{30000};   // a ready wait fails once more than this has passed
  std::chrono::milliseconds ready_poll{50};         // the ready flag is looked at this often
  std::chrono::milliseconds stop_grace{500};        // after the shutdown line, before the kill
  std::chrono::milliseconds stop_wait_limit{5000};  // the wait for the killed process to end
  std::chrono::milliseconds request_second{1000};   // the length of one second of a request's time limit
  std::chrono::milliseconds oneshot_second{1000};   // the same for a one-shot run's time limit
  // How long a call that finds the backend's starts held (an install swapping its folder) waits
  // for the holder to start it again, before it is answered with the hold's text.
  std::chrono::milliseconds held_start_wait{30000};
  // The longest line read from the backend and the most output a one-shot run may write: past it
  // the instance is treated as failed, and the run fails.
  std::size_t max_line_bytes = 64u * 1024u * 1024u;
  // The clock of the ready wait. Empty: the steady clock. Tests move it past the bound themselves.
  std::function<std::chrono::steady_clock::time_point()> ready_clock;
  // The clock a one-shot run's wait for a slot is judged on. Empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> oneshot_slot_clock;
};
SidecarTimings default_sidecar_timings();
SidecarTimings sidecar_timings();
SidecarTimings set_sidecar_timings(SidecarTimings timings);  // returns the previous ones

// What runs the time limits of requests to the persistent backend: the process-wide timer thread
// on the steady clock, unless a test installed a timer of its own, which runs them when the test
// moves its clock.
class RequestTimer {
 public:
  using Token = std::uint64_t;
  virtual ~RequestTimer() = default;
  // Runs `fn` once when `after` has passed, unless it was cancelled before; never inside schedule.
  virtual Token schedule(std::chrono::milliseconds after, std::function<void()> fn) = 0;
  virtual void cancel(Token token) = 0;
};
// Installs the timer of the requests sent from now on (none: the process-wide one); returns the
// previous one. A request already sent keeps the timer it was sent with.
std::shared_ptr<RequestTimer> set_request_timer(std::shared_ptr<RequestTimer> timer);

inline constexpr std::uint64_t kDefaultRequestTimeoutSecs = 60;
// A request whose own limit is at least this long is a job of many minutes inside the backend (an
// installation, a setup, a download, re-keying an account). While one is pending, the runner does
// not restart its instance after another request's failure: the restart would end that job.
inline constexpr std::uint64_t kLongRequestSecs = 900;

// One request to the persistent backend.
struct SidecarRequest {
  std::string command;                         // the subcommand, e.g. "warm-up"
  std::vector<std::string> args;               // positional values and flags, in order
  std::map<std::string, std::string> secrets;  // written in ascending order of their keys
  std::optional<std::uint64_t> timeout_secs;   // 60 when absent
  std::shared_ptr<platform::AppHandle> app;    // emits this request's stream events when given
  // The start hold (hold_sidecar_starts) whose holder sends it. An instance started past a hold
  // (start_sidecar_held) takes only its holder's requests while that hold is on: an install checks
  // the backend it started before any other request reaches it. Another request is refused as
  // "Sidecar not ready" meanwhile, and the runner's retry waits for the holder to let go.
  std::uint64_t holder = 0;
};

// The outcome of a request, and which instance carried it (its generation, 0 when no instance
// was installed). A restart after a failure should stop only that instance: see
// stop_sidecar_generation.
struct SidecarReply {
  platform::Result<json> outcome = platform::make_error("Sidecar not ready");
  std::uint64_t generation = 0;
};

using SidecarCallback = std::function<void(SidecarReply)>;

// Starts the persistent backend unless an instance is installed, and waits for its ready line
// (blocking the calling thread, up to a little over 30 s). The application handle emits the
// stream events of requests that carry none. While starts are held (below) it starts nothing and
// fails with the hold's text; once the program's end has begun it starts nothing and fails with
// kEndStartsNoBackendText, and an instance still starting then is stopped.
platform::Status start_sidecar(std::shared_ptr<platform::AppHandle> app);
inline constexpr std::string_view kEndStartsNoBackendText = "The program is closing: the backend is not started.";

// Starts held: while a hold is on, start_sidecar starts nothing and fails with the latest hold's
// text, so that no call brings back a backend that its owner keeps stopped (an install swapping
// the folder it runs from); only start_sidecar_held with a hold's own token starts it. Holds may
// overlap; each is released once.
std::uint64_t hold_sidecar_starts(std::string refusal);
void release_sidecar_starts(std::uint64_t hold);
// The text a start is refused with now; none while starts are free.
std::optional<std::string> sidecar_starts_held();
// Waits until no hold is on or `limit` has passed (the real clock); whether starts are free.
bool wait_for_sidecar_starts(std::chrono::milliseconds limit);
// start_sidecar for the holder of `hold`, past the holds.
platform::Status start_sidecar_held(std::uint64_t hold, std::shared_ptr<platform::AppHandle> app);

// The runs of the backend of their own (one-shot runs), counted from before their start to their
// end, so that a holder of the starts can let those begun before its hold end before it changes
// the folder they run from. A run is entered only while starts are free and the program's end has
// not begun: otherwise the entry is refused with the hold's text (or kEndStartsNoBackendText).
struct BackendRunEntry {
  std::uint64_t token = 0;  // 0: refused
  std::string refusal;
};
BackendRunEntry enter_backend_run(std::string name);
void leave_backend_run(std::uint64_t token);
// The names of the runs going on now, oldest first.
std::vector<std::string> backend_runs();
// A run entered for as long as it lives.
class BackendRun {
 public:
  explicit BackendRun(std::string name) : entry_(enter_backend_run(std::move(name))) {}
  ~BackendRun() {
    if (entry_.token != 0) leave_backend_run(entry_.token);
  }
  BackendRun(const BackendRun&) = delete;
  BackendRun& operator=(const BackendRun&) = delete;
  bool entered() const { return entry_.token != 0; }
  // Why it was refused (when not entered).
  const std::string& refusal() const { return entry_.refusal; }

 private:
  BackendRunEntry entry_;
};

// Stops the installed instance: shutdown line, grace, kill of its process group, bounded wait.
// Blocks for at least the grace when an instance is installed; does nothing else otherwise.
void stop_sidecar();

// Stops the installed instance only when it is the given generation (a restart after a failed
// request uses this, so it never stops a fresher instance another command has just started).
// Returns whether it stopped one.
bool stop_sidecar_generation(std::uint64_t generation);

// Sends one request. The callback runs exactly once, on whichever thread completes the request
// (the caller's on an immediate refusal, the reader's on a reply (the main thread when the main
// loop reads the backend's output), the timer's on a time-out); it
// must return quickly and must not wait for another request. No lock is held while it runs.
void send_sidecar_request_async(SidecarRequest request, SidecarCallback done);

// The same, but never waiting for the bridge's state lock (a stop holds it for half a second and
// more): when another thread holds it, returns false and leaves the request and the callback as
// they were; otherwise takes both and returns true. For the main thread.
bool try_send_sidecar_request_async(SidecarRequest& request, SidecarCallback& done);

// The same, waiting on the calling thread.
SidecarReply send_sidecar_request(SidecarRequest request);

// Sees every stream line's event name and data (lines without data are not emitted and not shown),
// on the reader's thread (the main thread when the main loop reads), before the event is emitted; it must return quickly. One for the
// process: the voice commands learn from it where the backend writes speech. Null: none.
using StreamObserver = std::function<void(std::string_view event, const json& data)>;
void set_stream_observer(StreamObserver observer);

// Sends "warm-up" and drops the outcome; returns at once, never waiting for the bridge's state lock.
void sidecar_warm_up();

// Whether the installed instance has written its ready line and has not ended since.
bool sidecar_ready();
// The generation of the installed instance, 0 when none is installed.
std::uint64_t installed_sidecar_generation();
// Whether the instance of this generation is installed and its start is still in progress: it has
// not written its ready line and has not ended.
bool sidecar_starting(std::uint64_t generation);
// Whether the instance of this generation is installed, ready, and still waiting for the reply to a
// request whose own limit is at least kLongRequestSecs.
bool sidecar_carries_long_request(std::uint64_t generation);
// Waits while the installed instance is starting (another thread runs its ready wait). True once it
// is ready; false when nothing is installed, the instance ends or is replaced before its ready line,
// or the ready time-out passes.
bool wait_for_sidecar_ready();

}  // namespace bridge

namespace bridge {
// An elapsed time as "2.0513s", "850ms", "1.5µs" or "120ns": the largest unit in which the number is
// at least 1, with only the fractional digits that are not trailing zeros.
std::string format_elapsed(std::chrono::nanoseconds elapsed);
}  // namespace bridge
