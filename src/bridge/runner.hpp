#pragma once
// The backend runner: what a command body calls to have the backend carry out one subcommand.
// It asks the persistent backend; on a failure of the bridge (not of the backend) it restarts the
// backend and asks once more; when that does not help it runs the backend once as its own process.
// An error the backend reported itself comes back at once, without its "[APP] " prefix. While the
// backend's owner keeps it stopped (BackendLife: an install) a failed call neither restarts it nor
// runs it once: it waits for the owner's own start (bounded), or fails with the hold's text.
//
// A restart waits for the new instance's ready line (a little over 30 s at most), a one-shot run
// for the end of the process (bounded by the call's time limit): those steps occupy a thread.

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
#include "platform/runtime/task_pool.hpp"

namespace bridge {

using json = nlohmann::json;

struct BackendCall {
  std::string subcommand;                      // e.g. "list-velms"
  std::vector<std::string> arguments;          // positional values and flags, in order
  std::map<std::string, std::string> secrets;  // secret values by key; empty when none
  std::optional<std::uint64_t> timeout_secs;   // per attempt and for the one-shot run; 60 when absent
  std::shared_ptr<platform::AppHandle> app;    // emits the call's stream and tool events
  // Whether the call may be sent again once its line may have reached the backend. A call that
  // must not be carried out twice (it moves money) says no: after a time-out or a lost connection
  // it fails with the bridge's error instead of being retried or run once more. It is still
  // retried when its line never reached the backend.
  bool resendable = true;
  // Whether the program's end waits for the call although it may be sent again (a backup writing
  // its file): it is listed among the running calls as one that is not resendable is.
  bool finish_before_exit = false;
  // The command that makes the call: while a call that is not resendable or must be finished
  // before the program ends runs, the shell lists it under this name (see running_calls). Empty:
  // the subcommand.
  std::string name;
  // Whether the call may fall back to a one-shot run, whose positional values appear in the
  // process's arguments for anyone on the machine to read. A call that carries a password or an
  // owner's private facts among its values says no: when the persistent backend cannot answer it
  // fails with the bridge's error instead.
  bool oneshot_fallback = true;
  // Told, on the thread that reads it, of each answer the persistent backend gives the call: true
  // for a result, false for an error of the backend's own. Not told of a failure that is no
  // answer (a time-out, a lost connection) nor of a one-shot run's outcome. Must return quickly.
  std::function<void(bool)> answered;
};

// Sends the call; the JSON value of the reply or an error text meant for the user. Blocks the
// calling thread until the outcome is there.
platform::Result<json> run_backend_command(BackendCall call);

// The same steps without blocking the caller: `done` runs once with the outcome, on whichever
// thread finishes the call (the backend's reader for an answer: its thread, or the main thread
// when the main loop reads the backend's output; the calling thread for an immediate refusal, a
// worker after a restart or a one-shot run); it must return quickly. Only a
// restart and a one-shot run occupy a thread, a worker of `blocking` (the process task pool when
// null); waiting for a reply holds none. Never waits for the bridge's state lock on the calling
// thread, so the main thread may call it.
using BackendDone = std::function<void(platform::Result<json>)>;
void run_backend_command_async(BackendCall call, BackendDone done, platform::TaskRunner* blocking = nullptr);

// The prefix that marks an error reported by the backend itself.
inline constexpr std::string_view kAppErrorPrefix = "[APP] ";

// What is said of a call that is never sent twice once its line may have reached the backend,
// when it got no answer that can be read.
inline constexpr std::string_view kMayHaveBeenCarriedOut = "not sent again, it may have been carried out";

// Whether a failure of send_sidecar_request means its line was never handed to the backend (not
// ready, not running, a broken lock, the queue closed): the request was not carried out.
bool line_never_reached_backend(std::string_view failure);

// What the runner makes of one attempt's outcome: the call's answer (a result, or a backend error
// without its prefix), its failure when it must not be sent again, or nothing when the attempt
// may be repeated (restart, retry, one-shot run).
enum class AttemptVerdict { answered, backend_error, not_sent_again, retry };
struct Settled {
  AttemptVerdict verdict = AttemptVerdict::retry;
  std::optional<platform::Result<json>> outcome;  // set unless verdict is retry
};
Settled settle_attempt(const platform::Result<json>& outcome, bool resendable);

}  // namespace bridge
