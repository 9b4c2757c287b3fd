#pragma once
// A web-view adapter without a toolkit, for tests. Its loop runs on the thread that calls run()
// and processes woken tasks and scripted actions; it records every operation in a log.
//
//   auto state = std::make_shared<FakeAdapter::State>();
//   builder.adapter(FakeAdapter::factory(state));
//   state->act([](AdapterEvents& ev) { ev.on_close_requested("main"); });  // from any thread
//
// The loop quits by itself when nothing happens for State::idle_limit (a test that forgot to
// end the app fails instead of hanging); State::timed_out tells.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/webview_adapter.hpp"

namespace platform {

class FakeAdapter final : public WebViewAdapter {
 public:
  struct Window {
    WindowCreate create;
    bool visible = false;
    bool maximized = false;
    std::string title;
    std::vector<std::string> scripts;  // evaluated scripts, in order
    std::vector<std::pair<double, double>> positions;  // set_window_position calls, in order
  };

  struct State {
    // Test settings (set before the app is built).
    std::optional<std::string> start_error;    // start() fails with this text
    std::set<std::string> fail_create;         // create_window fails for these labels
    std::set<std::string> fail_show;           // show_window fails for these labels
    std::chrono::milliseconds idle_limit{5000};
    std::vector<Monitor> monitors;             // what monitors() lists
    std::optional<std::string> monitors_error; // monitors() fails with this text
    bool places_windows = true;                // false: like Wayland
    // Whether watch_readable is served (a thread per watch polls the descriptor and hands each
    // readable turn to the loop); off: it fails, as on a toolkit without descriptor watches.
    bool watches_descriptors = false;

    // What happened.
    mutable std::mutex mutex;
    std::vector<std::string> log;  // "start", "create:main", "show:main", "destroy:main", ...
    std::map<std::string, Window> windows;
    std::optional<WebContextSetup> setup;
    bool timed_out = false;

    // Queues an action for the loop (thread-safe).
    void act(std::function<void(AdapterEvents&)> action);
    std::vector<std::string> log_copy() const;
    std::optional<Window> window(const std::string& label) const;

    // Loop internals.
    std::condition_variable cv;
    std::deque<std::function<void(AdapterEvents&)>> actions;
    int wakes = 0;
    bool quit = false;
    bool running = false;
  };

  explicit FakeAdapter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~FakeAdapter() override;
  static AdapterFactory factory(std::shared_ptr<State> state);

  Status start() override;
  Status setup_web_context(const WebContextSetup& setup) override;
  void run(AdapterEvents& events) override;
  void quit() override;
  void wake() override;

  Status create_window(const WindowCreate& window) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status destroy_window(std::string_view label) override;
  Status maximize_window(std::string_view label) override;
  Status set_window_title(std::string_view label, std::string_view title) override;
  Status evaluate_script(std::string_view label, std::string_view script) override;
  Result<std::vector<Monitor>> monitors() override;
  Status set_window_position(std::string_view label, double x, double y) override;
  bool places_windows() const override;
  Result<std::uint64_t> watch_readable(int fd, WatchTurn first, std::function<WatchTurn()> readable) override;
  void unwatch_readable(std::uint64_t watch) override;

  struct Poller;

 private:
  void record(std::string entry);
  std::shared_ptr<State> state_;
  std::map<std::uint64_t, std::shared_ptr<Poller>> pollers_;  // loop thread only
  std::uint64_t next_watch_ = 1;
  AdapterEvents* events_ = nullptr;
};

}  // namespace platform
