#pragma once
// The one owner of the persistent backend's life: it starts the backend, and every road that stops
// it goes through it: the program's end (a signal, the display's loss, the exit), a relaunch and an
// install. Before it stops the backend it holds new calls that must not be cut off (each refused
// with the road's own text) and waits for the running ones, bounded; a relaunch or an install
// then keeps the backend stopped (no call starts it again meanwhile) until it starts it itself.
// Made once where the program is composed and handed to what needs it.

#include <chrono>
#include <condition_variable>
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

// One road out of the program (the exit dialog's force_exit, an ending signal, the display's loss,
// the main window's destruction, the exit after a relaunch): what it ends the process with.
struct EndRoad {
  std::string who = "SHELL";  // the tag of its log lines
  int code = 0;               // the exit code
  int signal = 0;             // not 0: the process ends by this signal, as if it had not been caught
  bool wait = true;           // false: the user quits anyway, the running calls are cut off
  // Runs once the backend is stopped, just before the process ends, with the code; returns the
  // code to end with (a relaunch starts the new instance here). Left out when another road came
  // meanwhile: a program asked to end (a signal, a quit) is not started again, and the process
  // ends with the code and signal of the road that came.
  std::function<int(int)> last_step;
  // Runs instead of last_step when it is left out.
  std::function<void()> left_out;
  // Called once the road is taken in, on the caller's thread: true when it begins the end, false
  // when it joins an end under way (its own last step then never runs).
  std::function<void(bool first)> taken;
};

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
  // The beginning of the program's end, the first road's first step (on the road's own thread
  // as it is taken in, when its wait runs elsewhere): from then on the page is told and new calls
  // are refused; an update's current step is waited for. Empty: platform::finish_before_program_end.
  std::function<void()> begin_end;
  // Runs on every road before it waits (the first road's wait, or a later road's wait for that
  // end), on the road's thread: the main loop may not run again, so the replies of the calls
  // waited for are read elsewhere. Empty: nothing.
  std::function<void()> before_waiting;
  // The process's last step. Empty: platform::end_process.
  std::function<void(int code, int signal)> leave;
};

class BackendLife : public std::enable_shared_from_this<BackendLife> {
 public:
  explicit BackendLife(BackendLifeSeams seams = {});
  BackendLife(const BackendLife&) = delete;
  BackendLife& operator=(const BackendLife&) = delete;

  // Starts the backend (at launch: a failure is logged, and calls fall back to one-shot runs).
  platform::Status start(const std::shared_ptr<platform::AppHandle>& app);
  platform::Status start_on_launch(const std::shared_ptr<platform::AppHandle>& app);

  // The one road out of the program, which every way of ending it takes. The first road to come
  // begins the end (begin_end: the page told, new calls refused), waits for the running calls
  // within the one bound counted from its arrival (end), has the backend sent its shutdown once,
  // runs its last step and ends the process with its own code or signal (leave). A road that
  // comes while another is under way joins it: it waits until the process ends and never cuts the
  // wait short, whatever it asks (a quit anyway, a second signal). With `on_thread` the road's
  // waiting runs there once the road is taken in (force_exit's, off the main loop); else here.
  // Returns only when `leave` returns (tests).
  void end_program(EndRoad road, const std::function<void(std::function<void()>)>& on_thread = {});

  // The end's wait and stop: from now on new calls are refused with kProgramClosingText, the
  // running ones get up to the bound to finish (logged under `who`; not at all without `wait`:
  // the user quits anyway), then the backend is stopped anyway, waited for at most the stop's
  // limit. Stops it at most once: a second caller waits until the first one's stop is done.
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
    // The hold on the backend's starts: the requests of the check of a backend try_start started
    // carry it (SidecarRequest::holder), and only they reach that backend while it is held.
    std::uint64_t starts_hold() const { return starts_; }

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

  // A relaunch (the process plugin's restart, after an install too), on a thread of its own: new
  // calls that must not be cut off are held with kRestartingText and the running ones waited for,
  // bounded (the page hears their names through `told`); then, when `startable` has nothing
  // against the new instance, the program takes its one road out (end_program) with the new
  // instance (`start_new`) as the end's last step. `answer` is called once: with an error when the
  // program is not restarted and goes on (calls still ran at the bound, the new instance could not
  // be started, the end had begun, or an ending road came meanwhile: the program then ends with
  // that road's code), with success once the new instance has started. Nothing is started once the
  // end began: a road that came first, or meanwhile, ends the program without it. A relaunch asked
  // while one is under way joins it: it waits with it and is answered as it is.
  void relaunch(std::function<platform::Status()> startable, std::function<platform::Status()> start_new,
                std::function<void(platform::Status)> answer, RunningNamesTold told = {});

  RunningCalls& calls() const { return *calls_; }
  // Whether what it starts is the bridge's persistent backend (no start of a test's own).
  bool starts_bridge_backend() const { return !seams_.start; }

 private:
  void stop_backend();
  void end_since(std::string_view who, bool wait, std::optional<std::chrono::steady_clock::time_point> since);
  void stop_within_limit(std::string_view who);
  bool ending() const;  // under m_
  platform::Status start_held(std::uint64_t hold, const std::shared_ptr<platform::AppHandle>& app);
  WaitClock clock() const;

  BackendLifeSeams seams_;
  RunningCalls* calls_;
  std::mutex m_;
  int kept_stopped_ = 0;  // the Stopped alive: the backend is kept stopped
  int holders_stopping_ = 0;  // stop_held's stops under way: the end waits for them
  bool joined_ = false;  // a road came while the first one was under way
  bool ended_ = false;
  bool stop_done_ = false;  // the end's wait and stop are over
  std::optional<std::string> first_road_;  // who took the road out first
  int joined_code_ = 0;    // the first road that joined: its code and signal
  int joined_signal_ = 0;
  // The relaunch under way: the answers of those that wait with it, and once it is decided for
  // good (restarted, or the program closing), what they are answered.
  struct Restart {
    std::vector<std::function<void(platform::Status)>> waiting;
    std::optional<platform::Status> outcome;
  };
  std::shared_ptr<Restart> restart_;
  // Answers every relaunch waiting with the one under way; `going_on`: the program runs on, and a
  // later relaunch is a new one.
  void answer_restart(const platform::Status& st, bool going_on);
  bool left_ = false;  // the first road's last step returned (tests)
  std::condition_variable end_changed_;
};

}  // namespace bridge
