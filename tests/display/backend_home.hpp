#pragma once
// The program as if installed in a folder of its own, for the framework run in this process beside
// the fake backend. For targets that link velms_bridge and velms_fake_backend_path (it gives
// VELMS_FAKE_BACKEND).

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/location.hpp"
#include "bridge/sidecar.hpp"
#include "platform/core/ipc.hpp"

namespace velms_display {

// The fake backend in `home`'s backend folder, the program's data and cache within it. Returns
// the host this one replaces.
inline bridge::Host run_backend_from(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "velms-backend");
  std::filesystem::create_symlink(VELMS_FAKE_BACKEND, home / "velms-backend" / "velms-backend");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  bridge::Host host;
  host.program_path = [p = home / "velms"]() -> std::optional<std::filesystem::path> { return p; };
  return bridge::set_host(host);
}

// The fake backend as the program runs it, for a test's page: from a backend folder of its own
// (named `name` and the process id, in the temporary folder), its output read on the main loop,
// started (and started again) on a thread of its own, as the program does. Gone, it stops the
// backend and puts back the host and the stream observer.
struct BackendRun {
  std::filesystem::path home;
  bridge::Host previous;
  std::thread starter;
  explicit BackendRun(const std::string& name)
      : home(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    previous = run_backend_from(home);
  }
  BackendRun(const BackendRun&) = delete;
  BackendRun& operator=(const BackendRun&) = delete;
  ~BackendRun() {
    if (starter.joinable()) starter.join();
    bridge::set_stream_observer(nullptr);
    bridge::stop_sidecar();
    bridge::set_host(previous);
    std::filesystem::remove_all(home);
  }
  // Starts it (after killing the running one, with `again`) and then answers the call.
  void start(const platform::Invocation& call, bool again = false) {
    if (starter.joinable()) starter.join();
    starter = std::thread([app = call.app, resolver = call.resolver, again] {
      if (again) bridge::stop_sidecar();
      auto started = bridge::start_sidecar(app);
      if (!started) return resolver.reject(started.error_text());
      resolver.resolve(nullptr);
    });
  }
  // The page's "start" and "restart" (start again); false for another command.
  bool started_by(const platform::Invocation& call) {
    if (call.command != "start" && call.command != "restart") return false;
    start(call, call.command == "restart");
    return true;
  }
  // Keeps in `read` the index ("i") of the last "flood" event the shell read from the backend.
  static void follow_flood(std::atomic<std::int64_t>& read) {
    bridge::set_stream_observer([&read](std::string_view event, const nlohmann::json& data) {
      if (event == "flood" && data.contains("i")) read = data["i"].get<std::int64_t>();
    });
  }
  // Sends `command` with `args` to the backend; its reply answers the call.
  static void send(const platform::Invocation& call, std::string command, std::vector<std::string> args) {
    bridge::send_sidecar_request_async(bridge::SidecarRequest{std::move(command), std::move(args), {}, 100, call.app},
                                       [resolver = call.resolver](bridge::SidecarReply r) {
                                         resolver.answer(std::move(r.outcome));
                                       });
  }
};

}  // namespace velms_display
