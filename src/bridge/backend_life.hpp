#pragma once
// The one owner of the persistent backend's life: it starts the backend, and every road that stops
// it goes through it: the program's end (a signal, the display's loss, the exit), a relaunch and an
// install. Before it stops the backend it holds new calls that must not be cut off (each refused
// with the road's own text) and waits for the running ones, bounded; a relaunch or an install
// then keeps the backend stopped (no call starts it again meanwhile) until it starts it itself.
// Made once where the program is composed and handed to what needs it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/running_calls.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"

namespace bridge {

// What a read is answered while an install keeps the backend stopped longer than it waits.
inline constexpr std::string_view kUpdateInstallingText = "An update is being installed: try again in a moment.";

// What the owner starts, stops and waits for. Empty members: the bridge's persistent backend, the
// process's list of running calls, the real clock, the bound of today's waits.
struct BackendLifeSeams {
  std::function<platform::Status(const std::shared_ptr<platform::AppHandle>&)> start;
  std::function<void()> stop;
  // Whether a backend is installed now (running or starting).
  std::function<bool()> running;
  RunningCalls* calls = nullptr;
  std::function<WaitClock(const RunningCalls&)> clock;
  std::chrono::milliseconds bound = kSignalWaitLimit;
  // The backend's runs of its own going on now (one-shot runs). Empty: the bridge's (backend_runs).
  std::function<std::vector<std::string>()> runs;
  // How long the end waits for the stop itself (whose own grace and wait take at most 5.5 s): a
  // stop that hangs past it is left, the backend to its parent-death signal, and the program ends.
  std::chrono::milliseconds stop_limit{10000};
};

class BackendLife : public std::enable_shared_from_this<BackendLife> {
 public:
  explicit BackendLife(BackendLifeSeams seams = {});
  BackendLife(const BackendLife&) = delete;
  BackendLife& operator=(const BackendLife&) = delete;

  // Starts the backend (at launch: a failure is logged, and calls fall back to one-shot runs).
  platform::Status start(const std::shared_ptr<platform::AppHandle>& app);
  void start_on_launch(const std::shared_ptr<platform::AppHandle>& app);

  // The program's end: from now on new calls are refused with kProgramClosingText, the running
  // ones get up to the bound to finish (logged under `who`; not at all without `wait`: the user
  // quits anyway), then the backend is stopped anyway, waited for at most the stop's limit.
  // Stops it at most once however many roads end the program.
  void end(std::string_view who = "SHELL", bool wait = true);

  // Stops the backend at once, without waiting (the caller has waited, or the user quits anyway).
  void stop_now();

  // The backend kept stopped by an install or a relaunch: new calls stay refused with the hold's
  // text and no call starts the backend, until start_again, or until it is dropped (calls may then
  // start the backend again themselves).
  class Stopped {
   public:
    Stopped() = default;
    Stopped(Stopped&&) noexcept = default;
    Stopped& operator=(Stopped&&) noexcept;
    ~Stopped();
    // False when calls still ran at the bound: nothing was stopped, nothing is held.
    bool held() const { return life_ != nullptr; }
    // The names of the calls still running at the bound.
    const std::vector<std::string>& still_running() const { return still_running_; }
    // Whether a backend ran when it was stopped.
    bool was_running() const { return was_running_; }
    // Starts the backend (the files now in place), then lets calls start again. Starts nothing
    // once the program's end has begun.
    platform::Status start_again(const std::shared_ptr<platform::AppHandle>& app);
    // Starts the backend and keeps holding: whether the files now in place give a backend that
    // starts (an install's check, which may then stop it and put the old files back). Refused
    // with kEndStartsNoBackendText once the program's end has begun; a backend it started is
    // stopped when the hold is let go after the end has begun.
    platform::Status try_start(const std::shared_ptr<platform::AppHandle>& app);
    // Stops the backend try_start started (its files were put back after all), still holding.
    void stop_started();
    // Lets everything go without a start.
    void release();

   private:
    friend class BackendLife;
    std::shared_ptr<BackendLife> life_;
    std::unique_ptr<CallsHold> calls_;
    std::uint64_t starts_ = 0;
    bool was_running_ = false;
    bool started_ = false;  // try_start started a backend
    std::vector<std::string> still_running_;
  };

  // Holds new calls with `refusal` and waits, bounded, for the running ones (the page hears the
  // names through `told`, logged under `who`); when none runs any more, holds the starts, lets the
  // backend's runs of its own begun before end (within what is left of the bound; their names are
  // the ones still running at it) and stops the backend. `start_refusal` is what a call that waits in vain for the start is answered.
  Stopped stop_held(std::string refusal, std::string_view who, const RunningNamesTold& told = {},
                    std::string start_refusal = std::string(kUpdateInstallingText));

  // A relaunch's wait (the process plugin's before_relaunch): on a thread of its own, stop_held
  // with kRestartingText, then `go` (an error when calls still ran at the bound: the program was
  // not restarted). When `go` returns the program did not end: the backend starts again.
  void before_relaunch(const std::shared_ptr<platform::AppHandle>& app, std::function<void(platform::Status)> go,
                       RunningNamesTold told = {});

  RunningCalls& calls() const { return *calls_; }
  // Whether what it starts is the bridge's persistent backend (no start of a test's own).
  bool starts_bridge_backend() const { return !seams_.start; }

 private:
  void stop_backend();
  bool ending() const;  // under m_
  platform::Status start_held(std::uint64_t hold, const std::shared_ptr<platform::AppHandle>& app);
  WaitClock clock() const;

  BackendLifeSeams seams_;
  RunningCalls* calls_;
  std::mutex m_;
  int kept_stopped_ = 0;  // the Stopped alive: the backend is kept stopped
  bool ended_ = false;
};

}  // namespace bridge
