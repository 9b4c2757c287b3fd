#include "bridge/backend_life.hpp"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge/sidecar.hpp"
#include "platform/core/log.hpp"
#include "platform/runtime/program_end.hpp"

namespace bridge {

BackendLife::BackendLife(BackendLifeSeams seams)
    : seams_(std::move(seams)), calls_(seams_.calls ? seams_.calls : &running_calls()) {}

WaitClock BackendLife::clock() const { return seams_.clock ? seams_.clock(*calls_) : real_wait_clock(*calls_); }

platform::Status BackendLife::start(const std::shared_ptr<platform::AppHandle>& app) {
  return seams_.start ? seams_.start(app) : start_sidecar(app);
}

platform::Status BackendLife::start_on_launch(const std::shared_ptr<platform::AppHandle>& app) {
  platform::Status st = start(app);
  if (!st) {
    platform::log::linef("[SIDECAR] Failed to start on launch: {} \xE2\x80\x94 will use subprocess fallback",
                         st.error_text());
  }
  return st;
}

platform::Status BackendLife::start_held(std::uint64_t hold, const std::shared_ptr<platform::AppHandle>& app) {
  return seams_.start ? seams_.start(app) : start_sidecar_held(hold, app);
}

void BackendLife::stop_backend() {
  if (seams_.stop) {
    seams_.stop();
  } else {
    stop_sidecar();
  }
}

void BackendLife::stop_now() { stop_backend(); }

bool BackendLife::ending() const { return ended_ || platform::program_end_begun(); }

void BackendLife::end_program(EndRoad road, const std::function<void(std::function<void()>)>& on_thread) {
  const auto arrived = clock().now();
  std::optional<std::string> first;
  {
    std::lock_guard lock(m_);
    first = first_road_;
    if (!first) {
      first_road_ = road.who;
    } else if (!std::exchange(joined_, true)) {
      joined_code_ = road.code;
      joined_signal_ = road.signal;
    }
  }
  if (road.taken) road.taken(!first);
  if (first) {
    // Another road is ending the program: this one waits with it, until the process ends.
    platform::log::linef("[{}] The program is ending already ({}): waiting for that end", road.who, *first);
    auto join = [self = shared_from_this()] {
      if (self->seams_.before_waiting) self->seams_.before_waiting();
      std::unique_lock lock(self->m_);
      self->end_changed_.wait(lock, [&] { return self->left_; });
    };
    if (on_thread) return on_thread(std::move(join));
    return join();
  }
  // A road whose wait runs elsewhere begins the end here, at once: from now on no call the end
  // waits for starts, and the page is told.
  const bool begun = static_cast<bool>(on_thread);
  if (begun) {
    if (seams_.begin_end) {
      seams_.begin_end();
    } else {
      (void)platform::begin_program_end();
    }
  }
  auto go = [self = shared_from_this(), road = std::move(road), arrived, begun] {
    if (self->seams_.before_waiting) self->seams_.before_waiting();
    if (!self->seams_.begin_end) {
      platform::finish_before_program_end();  // an update's current step ends first
    } else if (!begun) {
      self->seams_.begin_end();
    }
    self->end_since(road.who, road.wait, arrived);
    int code = road.code;
    int signal = road.signal;
    if (road.last_step) {
      bool joined = false;
      {
        std::lock_guard lock(self->m_);
        joined = self->joined_;
        if (joined) {
          code = self->joined_code_;
          signal = self->joined_signal_;
        }
      }
      if (joined) {
        // Asked to end meanwhile (a signal, a quit): nothing new is started, and the program ends
        // as that road asked.
        platform::log::linef("[{}] The program was asked to end meanwhile: its last step is left out", road.who);
        if (road.left_out) road.left_out();
      } else {
        code = road.last_step(code);
      }
    }
    if (self->seams_.leave) {
      self->seams_.leave(code, signal);
    } else {
      platform::end_process(code, signal);
    }
    {
      std::lock_guard lock(self->m_);
      self->left_ = true;
    }
    self->end_changed_.notify_all();
  };
  if (on_thread) return on_thread(std::move(go));
  go();
}

void BackendLife::end(std::string_view who, bool wait) { end_since(who, wait, std::nullopt); }

void BackendLife::end_since(std::string_view who, bool wait,
                            std::optional<std::chrono::steady_clock::time_point> since) {
  {
    std::unique_lock lock(m_);
    if (ended_) {
      // Another road is ending the program already: its wait and stop are the ones.
      end_changed_.wait(lock, [&] { return stop_done_; });
      return;
    }
    ended_ = true;
  }
  // Never let go: the program ends.
  (void)calls_->hold(std::string(kProgramClosingText));
  if (wait) (void)wait_for_running_calls(*calls_, seams_.bound, clock(), who, {}, kStopAnyway, since);
  bool kept = false;
  {
    // An install keeps the backend stopped: nothing runs that could be stopped (a backend its
    // check started is stopped when it lets go). Its own stop, when under way, is waited for (at
    // most the stop's limit), so that the backend has its shutdown before the process ends.
    std::unique_lock lock(m_);
    kept = kept_stopped_ > 0;
    if (kept && holders_stopping_ > 0) {
      platform::log::linef("[{}] Waiting for the backend's stop under way", who);
      if (!end_changed_.wait_for(lock, seams_.stop_limit, [&] { return holders_stopping_ == 0; })) {
        platform::log::linef("[{}] the backend did not stop within {} ms", who, seams_.stop_limit.count());
      }
    }
  }
  if (!kept) stop_within_limit(who);
  {
    std::lock_guard lock(m_);
    stop_done_ = true;
  }
  end_changed_.notify_all();
}

void BackendLife::stop_within_limit(std::string_view who) {
  // On a thread of its own, waited for at most the limit: a hung backend cannot keep the program
  // from ending.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  try {
    std::thread([self = shared_from_this(), done] {
      try {
        self->stop_backend();
      } catch (...) {
      }
      done->set_value();
    }).detach();
  } catch (const std::system_error& e) {
    platform::log::linef("[{}] no thread to stop the backend on ({}): stopping it here", who, e.what());
    stop_backend();
    return;
  }
  if (finished.wait_for(seams_.stop_limit) != std::future_status::ready) {
    platform::log::linef("[{}] the backend did not stop within {} ms", who, seams_.stop_limit.count());
  }
}

BackendLife::Stopped BackendLife::stop_held(std::string refusal, std::string_view who, const RunningNamesTold& told,
                                            std::string start_refusal) {
  Stopped out;
  const WaitClock waits = clock();
  const auto began = waits.now();
  auto calls = std::make_unique<CallsHold>(*calls_, std::move(refusal));
  out.still_running_ = wait_for_running_calls(*calls_, seams_.bound, waits, who, told, kNotStopping);
  if (!out.still_running_.empty()) return out;
  // No call starts the backend from here on; one started just before is stopped with it.
  const std::uint64_t starts = hold_sidecar_starts(std::move(start_refusal));
  // Nor a run of its own: those begun before run from the files about to change, and end first.
  const auto runs = [this] { return seams_.runs ? seams_.runs() : backend_runs(); };
  if (std::vector<std::string> left = runs(); !left.empty()) {
    platform::log::linef("[{}] Waiting for the backend's own runs of {} to end before stopping the backend", who,
                         list_names(left));
    for (;;) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(waits.now() - began);
      left = runs();
      if (left.empty()) break;
      if (spent >= seams_.bound) {
        platform::log::linef("[{}] Still running after {} ms, {}: {}", who, seams_.bound.count(), kNotStopping,
                             list_names(left));
        release_sidecar_starts(starts);
        out.still_running_ = std::move(left);
        return out;
      }
      const auto step = std::min(seams_.bound - spent, std::chrono::milliseconds(20));
      // The real clock's pause wakes when a call ends, and none runs now: a plain sleep.
      if (seams_.clock) {
        waits.pause(step);
      } else {
        std::this_thread::sleep_for(step);
      }
    }
  }
  out.starts_ = starts;
  out.calls_ = std::move(calls);
  out.was_running_ = seams_.running ? seams_.running() : installed_sidecar_generation() != 0;
  out.life_ = shared_from_this();
  {
    std::lock_guard lock(m_);
    ++kept_stopped_;
    ++holders_stopping_;
  }
  stop_backend();
  {
    std::lock_guard lock(m_);
    --holders_stopping_;
  }
  end_changed_.notify_all();
  return out;
}

BackendLife::Stopped& BackendLife::Stopped::operator=(Stopped&& other) noexcept {
  if (this != &other) {
    release();
    life_ = std::move(other.life_);
    calls_ = std::move(other.calls_);
    starts_ = std::exchange(other.starts_, 0);
    was_running_ = other.was_running_;
    started_ = std::exchange(other.started_, false);
    still_running_ = std::move(other.still_running_);
  }
  return *this;
}

BackendLife::Stopped::~Stopped() { release(); }

void BackendLife::Stopped::release() {
  // The calls first: once starts are free again the hold is over (a waiter may go on at once).
  calls_.reset();
  if (starts_ != 0) release_sidecar_starts(std::exchange(starts_, 0));
  if (auto life = std::move(life_)) {
    bool stop = false;
    {
      std::lock_guard lock(life->m_);
      --life->kept_stopped_;
      // The end began while this hold kept the backend from its stop: a backend started here
      // goes with the end.
      stop = std::exchange(started_, false) && life->ending();
    }
    if (stop) life->stop_backend();
  }
}

platform::Status BackendLife::Stopped::start_again(const std::shared_ptr<platform::AppHandle>& app) {
  if (!life_) return {};
  bool ended = false;
  {
    std::lock_guard lock(life_->m_);
    ended = life_->ending();
  }
  if (ended) {
    // The program ends meanwhile: its end has the last word on the backend.
    release();
    return {};
  }
  // Started before the holds go: a call waiting for it finds the new backend, never starts one.
  // One try_start started runs on for good: the end stops it as any other.
  platform::Status st = std::exchange(started_, false) ? platform::Status{} : life_->start_held(starts_, app);
  release();
  return st;
}

void BackendLife::Stopped::stop_started() {
  if (!life_ || !started_) return;
  life_->stop_backend();
  std::lock_guard lock(life_->m_);
  started_ = false;
}

platform::Status BackendLife::Stopped::try_start(const std::shared_ptr<platform::AppHandle>& app) {
  if (!life_) return platform::make_error("the backend is not held");
  {
    std::lock_guard lock(life_->m_);
    if (life_->ending()) return platform::make_error(std::string(kEndStartsNoBackendText));
    started_ = true;
  }
  platform::Status st = life_->start_held(starts_, app);
  if (!st) {
    std::lock_guard lock(life_->m_);
    started_ = false;
  }
  return st;
}

void BackendLife::answer_restart(const platform::Status& st, bool going_on) {
  std::vector<std::function<void(platform::Status)>> waiting;
  {
    std::lock_guard lock(m_);
    if (!restart_) return;
    waiting = std::move(restart_->waiting);
    restart_->waiting.clear();
    if (going_on) {
      restart_.reset();
    } else {
      restart_->outcome = st;
    }
  }
  for (auto& answer : waiting) answer(st);
}

void BackendLife::relaunch(std::function<platform::Status()> startable, std::function<platform::Status()> start_new,
                           std::function<void(platform::Status)> answer, RunningNamesTold told) {
  std::optional<platform::Status> decided;
  {
    std::lock_guard lock(m_);
    if (restart_ && !restart_->outcome) {
      // One restart under way: this one waits with it.
      restart_->waiting.push_back(std::move(answer));
      platform::log::line("[SHELL] A restart is under way already: waiting with it");
      return;
    }
    if (restart_) {
      decided = restart_->outcome;
    } else {
      restart_ = std::make_shared<Restart>();
      restart_->waiting.push_back(std::move(answer));
    }
  }
  // Decided already: the program is ending (restarted, or closing).
  if (decided) return answer(*decided);
  auto settle = [self = shared_from_this(), startable = std::move(startable), start_new = std::move(start_new),
                 told = std::move(told)]() mutable {
    const auto closing = [] {
      return platform::make_error("The program is closing: it was not restarted.");
    };
    if (self->ending()) return self->answer_restart(closing(), false);
    // The writes under way finish first; no new one starts. The backend runs on meanwhile: the end
    // stops it, with its shutdown, as on any road out.
    auto hold = std::make_unique<CallsHold>(*self->calls_, std::string(kRestartingText));
    // Not restarted: calls may start again before the page hears why.
    const auto given_up = [&](platform::Status why) {
      hold.reset();
      self->answer_restart(why, true);
    };
    const std::vector<std::string> still =
        wait_for_running_calls(*self->calls_, self->seams_.bound, self->clock(), "SHELL", told, kNotStopping);
    // An end that began meanwhile goes on whatever the wait found: the relaunch joins it below.
    if (!still.empty() && !self->ending()) {
      return given_up(platform::make_error(fmt::format(
          "The program was not restarted: {} still running after {} s. Restart it once that has finished.",
          list_names(still), self->seams_.bound.count() / 1000)));
    }
    if (startable && !self->ending()) {
      if (platform::Status st = startable(); !st) return given_up(std::move(st));
    }
    // From here on no call starts the backend again: one that finds it stopped by the end waits
    // for a start that never comes, as during an install, instead of failing its restart.
    const std::uint64_t starts = hold_sidecar_starts(std::string(kRestartingText));
    EndRoad road;
    road.who = "SHELL";
    // Joining an end under way, or an end that came meanwhile: the program closes unrestarted.
    road.taken = [&self, &closing](bool first) {
      if (!first) self->answer_restart(closing(), false);
    };
    road.left_out = [&self, &closing] { self->answer_restart(closing(), false); };
    road.last_step = [&self, start_new = std::move(start_new)](int code) {
      const platform::Status st = start_new ? start_new() : platform::Status{};
      self->answer_restart(st, false);
      if (!st) {
        platform::log::line(st.error_text());
        return 101;
      }
      return code;
    };
    self->end_program(std::move(road));
    release_sidecar_starts(starts);  // only when the process did not end (tests)
  };
  try {
    std::thread(settle).detach();
  } catch (const std::system_error& e) {
    platform::log::linef("[SHELL] no thread to wait for the running calls before the restart: {}", e.what());
    settle();
  }
}

}  // namespace bridge
