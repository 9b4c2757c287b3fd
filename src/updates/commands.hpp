#pragma once
// The heavy update's commands: whether this is a heavy bundle, the installed version and the
// leftovers' clean-up (synchronous), and the check, download, verification and installation.
//
// Only what this run's checks offered is fetched, only the file this run downloaded is verified
// against the digest offered with its address, and only a file this run verified is installed
// (checked again when the installation opens it). The backend is stopped for the swap and
// started again afterwards; before it stops, the calls that must not be cut off are let finish
// (bounded) and no new one starts until it runs again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge/running_calls.hpp"
#include "dispatch/command_table.hpp"
#include "platform/core/ipc.hpp"
#include "platform/core/result.hpp"
#include "updates/check.hpp"
#include "updates/download.hpp"
#include "updates/install.hpp"

namespace updates {

// The waits and bounds of the commands; tests shorten them.
struct HeavyUpdateLimits {
  std::chrono::milliseconds check_per_endpoint{15000};
  DownloadLimits download;
  ExtractLimits extract;
};
HeavyUpdateLimits heavy_update_limits();
HeavyUpdateLimits set_heavy_update_limits(HeavyUpdateLimits limits);  // returns the previous ones

// What the installation does around the swap. Empty members: the bridge's own stop and start of
// the persistent backend, and no injected failure.
struct InstallSeams {
  // The calls the install waits for, and the wait's clock. Null/empty: the process's own, the real one.
  bridge::RunningCalls* running = nullptr;
  std::function<bridge::WaitClock(const bridge::RunningCalls&)> wait_clock;
  std::function<void()> stop_backend;
  std::function<void(const std::shared_ptr<platform::AppHandle>&)> start_backend;
  FaultHook fault;
};
InstallSeams set_install_seams(InstallSeams seams);  // returns the previous ones

// Forgets what this run's checks offered, downloaded and verified.
void reset_heavy_update_session();

platform::Result<HeavyUpdateInfo> run_check();
platform::Result<std::string> run_download(const std::shared_ptr<platform::AppHandle>& app, const std::string& url);
platform::Result<bool> run_verify(const std::string& path, const std::string& expected_sha256);
// The page's clean-up of an earlier update's leftovers (cleanup_old_files), which leaves every file
// as it is while this run downloads or installs an update.
bool run_cleanup();
platform::Result<bool> run_install(const std::shared_ptr<platform::AppHandle>& app, const std::string& archive_path);

}  // namespace updates
