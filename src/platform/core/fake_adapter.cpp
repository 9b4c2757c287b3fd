/*
 * Plays the part of a window toolkit in memory: windows are records in a shared State, and
 * operations change those records and mostly leave a log entry. run() is the event loop; it sleeps
 * on the State's condition variable and serves wakes, queued actions and quit, calling out with
 * the mutex released. Watched descriptors have a thread each, which feeds its callbacks into the
 * same action queue so that they run on the loop's thread. The State is held by shared pointer, so
 * its log can still be read once the adapter is gone.
 */
#include "platform/core/fake_adapter.hpp"

#include <poll.h>

#include <thread>

#include <fmt/format.h>

namespace platform {

// Actions run one at a time in the order queued, on the thread inside run(). One queued while no
// loop runs stays until the next run.
void FakeAdapter::State::act(std::function<void(AdapterEvents&)> action) {
  {
    std::lock_guard lock(mutex);
    actions.push_back(std::move(action));
  }
  cv.notify_all();
}

std::vector<std::string> FakeAdapter::State::log_copy() const {
  std::lock_guard lock(mutex);
  return log;
}

// Hands out a copy, so the caller can inspect it without the mutex while the loop goes on changing
// the original.
std::optional<FakeAdapter::Window> FakeAdapter::State::window(const std::string& label) const {
  std::lock_guard lock(mutex);
  auto it = windows.find(label);
  if (it == windows.end()) return std::nullopt;
  return it->second;
}

// One watched descriptor: its thread waits for the descriptor to become readable, then has the
// loop run the callback and waits for that turn before it looks again.
struct FakeAdapter::Poller {
  int fd = -1;
  std::function<WatchTurn()> readable;  // touched on the loop thread only
  bool again = false;  // guarded by m: the next turn comes without waiting for the descriptor
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;  // guarded by m
  // Finished turns, changed under m; the polling thread compares it with the number of the turn it
  // queued.
  std::uint64_t turns_done = 0;

  bool stopping() {
    std::lock_guard lock(m);
    return stopped;
  }
  void stop() {
    {
      std::lock_guard lock(m);
      stopped = true;
    }
    cv.notify_all();
  }
};

// Call on the loop's thread: pollers_ and next_watch_ have no lock, and a finishing turn erases
// from pollers_ there. A first value of again makes the first turn come without a poll.
Result<std::uint64_t> FakeAdapter::watch_readable(int fd, WatchTurn first, std::function<WatchTurn()> readable) {
  if (!state_->watches_descriptors) return make_error("this fake loop watches no descriptors");
  auto poller = std::make_shared<Poller>();
  poller->fd = fd;
  poller->readable = std::move(readable);
  poller->again = first == WatchTurn::again;
  const std::uint64_t id = next_watch_++;
  pollers_.emplace(id, poller);
  record(fmt::format("watch:{}", fd));
  std::thread([poller, id, state = state_, self = this] {
    while (!poller->stopping()) {
      bool again = false;
      {
        std::lock_guard lock(poller->m);
        // Taking the flag clears it, so one answer of again skips the poll for one turn only.
        again = std::exchange(poller->again, false);
      }
      if (!again) {
        pollfd p{poller->fd, POLLIN, 0};
        // The 20 ms limit lets the thread notice a stop on a descriptor that stays silent; a
        // timeout and a poll error both go back to the stop check.
        if (::poll(&p, 1, 20) <= 0) continue;
      }
      std::unique_lock lock(poller->m);
      // The turn's number is fixed before it is queued, so a turn that finishes before the wait
      // begins still counts: with turns_done at 4 the wait is for 5, and it ends at once if 5 is
      // already reached.
      const std::uint64_t turn = poller->turns_done + 1;
      lock.unlock();
      state->act([poller, id, self](AdapterEvents&) {
        WatchTurn next = WatchTurn::stop;
        // The watch may have been stopped while this turn sat in the queue; the callback is then
        // left alone and next stays at stop.
        if (!poller->stopping() && poller->readable) next = poller->readable();
        // Only a stop chosen by the callback is carried out here; a poller that is already stopped
        // was ended elsewhere.
        if (next == WatchTurn::stop && !poller->stopping()) {
          poller->readable = nullptr;
          self->pollers_.erase(id);
          poller->stop();
        }
        {
          std::lock_guard l(poller->m);
          ++poller->turns_done;
          poller->again = next == WatchTurn::again;
        }
        poller->cv.notify_all();
      });
      lock.lock();
      // stopped is part of the condition because a loop that has ended no longer runs the queued
      // turn, and the thread would wait for it forever.
      poller->cv.wait(lock, [&] { return poller->stopped || poller->turns_done >= turn; });
    }
  }).detach();
  return id;
}

// An unknown or already ended watch is ignored. The thread is not waited for; it holds its own
// share of the poller, which therefore outlives the map entry.
void FakeAdapter::unwatch_readable(std::uint64_t watch) {
  auto it = pollers_.find(watch);
  if (it == pollers_.end()) return;
  it->second->readable = nullptr;
  it->second->stop();
  pollers_.erase(it);
}

FakeAdapter::~FakeAdapter() {
  for (auto& [id, poller] : pollers_) {
    poller->readable = nullptr;
    poller->stop();
  }
  pollers_.clear();
  std::lock_guard lock(state_->mutex);
  state_->windows.clear();  // like the toolkit: windows go with the adapter, unreported
  state_->log.push_back("teardown");
}

// Adapters made by this factory all work on the one State given here.
AdapterFactory FakeAdapter::factory(std::shared_ptr<State> state) {
  return [state] { return std::make_unique<FakeAdapter>(state); };
}

void FakeAdapter::record(std::string entry) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back(std::move(entry));
}

Status FakeAdapter::start() {
  record("start");
  // Read without the mutex, so start_error has to be in place before the adapter starts.
  if (state_->start_error) return make_error(*state_->start_error);
  return {};
}

Status FakeAdapter::setup_web_context(const WebContextSetup& setup) {
  std::lock_guard lock(state_->mutex);
  state_->setup = setup;
  state_->log.push_back("setup_web_context");
  return {};
}

// on_ready comes before the first look at quit, so a quit requested earlier still lets it run and
// then ends the loop with the queued actions untouched.
void FakeAdapter::run(AdapterEvents& events) {
  events_ = &events;
  {
    std::lock_guard lock(state_->mutex);
    state_->running = true;
    state_->log.push_back("run");
  }
  events.on_ready();
  std::unique_lock lock(state_->mutex);
  while (!state_->quit) {
    if (state_->wakes > 0) {
      // Cleared before on_wake: three wakes waiting here give one call, while a wake that arrives
      // during the call gives another.
      state_->wakes = 0;
      lock.unlock();
      events.on_wake();
      lock.lock();
      continue;
    }
    // One action per pass, so a quit or a wake that it causes is served before the next action.
    if (!state_->actions.empty()) {
      auto action = std::move(state_->actions.front());
      state_->actions.pop_front();
      lock.unlock();
      action(events);
      lock.lock();
      continue;
    }
    // The idle limit counts from the start of each wait, not of the run; reaching it ends the loop
    // and leaves timed_out as the sign that no quit came.
    if (!state_->cv.wait_for(lock, state_->idle_limit, [&] {
          return state_->quit || state_->wakes > 0 || !state_->actions.empty();
        })) {
      state_->timed_out = true;
      break;
    }
  }
  state_->running = false;
  // Resets the request so that it does not end a later run as well.
  state_->quit = false;
  events_ = nullptr;
}

void FakeAdapter::quit() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
    state_->log.push_back("quit");
  }
  state_->cv.notify_all();
}

// Touches only the shared State and, unlike quit, leaves no log entry.
void FakeAdapter::wake() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->wakes;
  }
  state_->cv.notify_all();
}

Status FakeAdapter::create_window(const WindowCreate& window) {
  std::lock_guard lock(state_->mutex);
  const std::string& label = window.settings.label;
  state_->log.push_back("create:" + label);
  // A forced failure comes after the log entry and before the record, so the attempt is visible
  // but no window exists.
  if (state_->fail_create.count(label)) return make_error("cannot create " + label);
  Window w;
  w.create = window;
  w.visible = window.settings.visible;
  w.maximized = window.settings.maximized;
  w.title = window.settings.title;
  // A second window with the same label replaces the first, along with its collected scripts and
  // positions.
  state_->windows[label] = std::move(w);
  return {};
}

Status FakeAdapter::show_window(std::string_view label) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back("show:" + std::string(label));
  // Checked before the lookup, so a forced failure is reported even for a label without a window.
  if (state_->fail_show.count(std::string(label))) return make_error("cannot show " + std::string(label));
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  it->second.visible = true;
  return {};
}

Status FakeAdapter::hide_window(std::string_view label) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back("hide:" + std::string(label));
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  it->second.visible = false;
  return {};
}

Status FakeAdapter::destroy_window(std::string_view label) {
  {
    // The lock ends with this block because a handler of the Destroyed event may call back into
    // the adapter, which takes the mutex again. An unknown label returns from here and reports no
    // event.
    std::lock_guard lock(state_->mutex);
    state_->log.push_back("destroy:" + std::string(label));
    if (state_->windows.erase(std::string(label)) == 0) return make_error("no window " + std::string(label));
  }
  // Like the toolkit's destroy signal: reported at once, on the loop's thread.
  if (events_) events_->on_window_event(label, WindowEvent{WindowEvent::Kind::Destroyed});
  return {};
}

Status FakeAdapter::maximize_window(std::string_view label) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back("maximize:" + std::string(label));
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  it->second.maximized = true;
  return {};
}

Status FakeAdapter::set_window_title(std::string_view label, std::string_view title) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  it->second.title = std::string(title);
  return {};
}

// Nothing is executed: scripts are collected in call order on the window's record and vanish with
// it.
Status FakeAdapter::evaluate_script(std::string_view label, std::string_view script) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  it->second.scripts.emplace_back(script);
  return {};
}

Result<std::vector<Monitor>> FakeAdapter::monitors() {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back("monitors");
  if (state_->monitors_error) return make_error(*state_->monitors_error);
  return state_->monitors;
}

Status FakeAdapter::set_window_position(std::string_view label, double x, double y) {
  std::lock_guard lock(state_->mutex);
  state_->log.push_back(fmt::format("position:{}:{},{}", label, x, y));
  auto it = state_->windows.find(std::string(label));
  if (it == state_->windows.end()) return make_error("no window " + std::string(label));
  // Positions add up instead of replacing each other, so the last entry is the current one.
  it->second.positions.emplace_back(x, y);
  return {};
}

bool FakeAdapter::places_windows() const {
  std::lock_guard lock(state_->mutex);
  return state_->places_windows;
}

}  // namespace platform
