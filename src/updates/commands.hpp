#pragma once
// The heavy update's commands: whether this is a heavy bundle, the installed version and the
// leftovers' clean-up (synchronous), and the check, download, verification and installation.
//
// Only what this run's checks offered is fetched, only the file this run downloaded is verified
// against the digest offered with its address, and only a file this run verified is installed
// (checked again when the installation opens it). The backend is stopped for the swap and
// started again afterwards; before it stops, the calls that must not be cut off and the one-shot
// runs are let finish (bounded) and no new one starts until it runs again. The installation is
// done only once the installed backend serves (see run_install); otherwise it is undone and the old
// backend started again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge/backend_life.hpp"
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
  // After its ready line the installed backend must answer the warm-up with success and the page's
  // first reads (each with a result: an error answer is no proof), each within `answer_limit`, and still run `settle`
  // after its ready line, all measured on `clock` (empty: the steady clock; tests move it on their
  // own).
  std::chrono::milliseconds settle{10000};
  std::chrono::milliseconds answer_limit{10000};
  std::function<std::chrono::steady_clock::time_point()> clock;
};
HeavyUpdateLimits heavy_update_limits();
HeavyUpdateLimits set_heavy_update_limits(HeavyUpdateLimits limits);  // returns the previous ones

// What the feature is handed where the program is composed: the owner of the backend's life (which
// stops the backend for the swap, keeps it stopped and starts the installed one), a failure
// injected into the swap's steps (none in the program) and the wait for the folder's lock.
struct UpdateServices {
  std::shared_ptr<bridge::BackendLife> backend;
  FaultHook fault;
  // How long the swap waits for the program folder's lock that another process holds.
  std::chrono::milliseconds lock_wait{10000};
};

// Forgets what this run's checks offered, downloaded and verified.
void reset_heavy_update_session();

platform::Result<HeavyUpdateInfo> run_check();
platform::Result<std::string> run_download(const std::shared_ptr<platform::AppHandle>& app, const std::string& url);
platform::Result<bool> run_verify(const std::string& path, const std::string& expected_sha256);
// The page's clean-up of an earlier update's leftovers (cleanup_old_files), which leaves every file
// as it is while this run downloads or installs an update.
bool run_cleanup();
// Installs a package this run verified. A package whose backend folder has no backend program is
// refused before anything moves ("The update has no backend program: nothing was changed"). Refused
// before anything changed (a write still running, the folder's lock held by another process, the
// program ending), the package stays downloaded and verified for the next try; otherwise it is
// removed, whatever the outcome. True only when the installed backend started, answered the
// warm-up with success and the page's first reads with a result (an error answer counts as a failure), and still ran for the
// settle time after its ready line (the check's requests go ahead of the page's, which wait for it): "The new backend did not
// start (...): the update was rolled back" or "The new backend did not work (...): ..." otherwise. An
// end that begins during that check leaves the installation unfinished, for the next start to undo
// and tell (get_update_problem).
platform::Result<bool> run_install(const UpdateServices& services, const std::shared_ptr<platform::AppHandle>& app,
                                   const std::string& archive_path);

// Told to the page when what get_update_problem answers changed outside a call of its own (the
// kept version put back after the new one failed to start): the update screen asks again.
inline constexpr std::string_view kUpdateNoticeEvent = "update-notice-changed";

// The persistent backend's start at the program's start (a thread body). While an installed
// version is on trial (trial_in) the start is judged as the installation's check judges the new
// backend (the warm-up with success, the page's first reads answered, alive through the settle).
// A start that fails the check is recorded as failed (record_trial_start). One that passes it ends
// nothing yet: the answers the backend gives the page's own commands (check-first-run aside) give
// the verdict, recorded on a worker: the first result ends the trial as served (the backups go);
// kPageErrorsForFailedStart (3) error answers with no result count the start as failed. A run with
// no such answer gives no verdict and the trial stays open. At the second failure in a row the
// backend is stopped and held as for an installation, the kept version is put back
// (put_back_failed_trial, which the update screen is told of), and the earlier backend is started;
// where that cannot be done then, the next start puts it back. A start the program's end cuts short
// is not recorded; an installation begun in the run ends its watch.
void start_backend_at_launch(const std::shared_ptr<bridge::BackendLife>& backend, const std::shared_ptr<platform::AppHandle>& app);

// Gives the feature's rows their handlers.
void install_commands(dispatch::CommandTable& table, UpdateServices services);

}  // namespace updates
