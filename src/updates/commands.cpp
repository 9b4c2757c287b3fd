#include "updates/commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge/location.hpp"
#include "bridge/runner.hpp"
#include "bridge/sidecar.hpp"
#include "dispatch/backend_call.hpp"
#include "model/record.hpp"
#include "platform/core/log.hpp"
#include "platform/runtime/program_end.hpp"
#include "platform/runtime/task_pool.hpp"
#include "updates/places.hpp"
#include "updates/rows.hpp"
#include "updates/transport.hpp"

namespace updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Offer {
  std::string url;
  std::string sha256;  // lowercase
};

// What this run's checks offered, what it downloaded (path -> offer) and verified (path -> digest).
struct Session {
  std::mutex m;
  std::vector<Offer> offers;
  std::map<std::string, Offer> downloads;
  std::map<std::string, std::string> verified;
  std::map<std::string, std::string> refused;  // address offered -> why it is not fetched
};
Session& session() {
  static Session s;
  return s;
}

// One download or installation at a time.
std::mutex& work_mutex() {
  static std::mutex m;
  return m;
}

std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}
HeavyUpdateLimits& limits_slot() {
  static HeavyUpdateLimits l;
  return l;
}
constexpr std::string_view kBusy = "An update download or installation is already running";
// What a call is answered while the kept version is put back after the new one failed to start.
constexpr std::string_view kPuttingBackText = "The earlier version is being put back: nothing was sent.";
constexpr std::string_view kPuttingBackStartText = "The earlier version is being put back: try again in a moment.";

// A failed start of the backend as a part of a sentence: "it ended before it was ready (exit code:
// 3)", "it was not ready within 30 s".
std::string start_failure_text(std::string_view error) {
  std::string text(error);
  constexpr std::string_view kOwn = "[SIDECAR] ";
  if (text.starts_with(kOwn)) text.erase(0, kOwn.size());
  constexpr std::string_view kExited = "Backend exited before its ready signal (";
  if (text.starts_with(kExited) && text.ends_with(")")) {
    return fmt::format("it ended before it was ready: {}", text.substr(kExited.size(), text.size() - kExited.size() - 1));
  }
  if (text == "Timed out waiting for ready signal") {
    return fmt::format("it was not ready within {} s", bridge::sidecar_timings().ready_timeout.count() / 1000);
  }
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The clock the check of an installed backend is measured on.
std::chrono::steady_clock::time_point check_now(const HeavyUpdateLimits& limits) {
  return limits.clock ? limits.clock() : std::chrono::steady_clock::now();
}

std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(d.count()) / 1000.0);
}

// The page's first read at every start (whether the user has been set up), which takes no
// arguments and changes nothing: the new backend must answer it as the page will ask it.
constexpr std::string_view kPageRead = "check-first-run";
constexpr int kPageReads = 3;

// One request of the check to the backend just started, sent ahead of every other (`holder`: the
// hold on its starts) and answered with success within the answer limit: an error answer is no
// proof that the backend serves. Empty when it is, kCheckCutShortText when the program's end begins
// meanwhile, else why not as a part of a sentence. `what` names the request there ("the warm-up").
std::string answers_request(const HeavyUpdateLimits& limits, std::uint64_t holder, const std::function<bool()>& runs,
                            std::string_view command, std::string_view what) {
  auto reply = std::make_shared<std::promise<bridge::SidecarReply>>();
  auto answered = reply->get_future();
  const auto limit_secs = static_cast<std::uint64_t>((limits.answer_limit.count() + 999) / 1000) + 1;
  bridge::SidecarRequest request{std::string(command), {}, {}, limit_secs, nullptr};
  request.holder = holder;
  bridge::send_sidecar_request_async(std::move(request), [reply](bridge::SidecarReply r) { reply->set_value(std::move(r)); });
  const auto asked = check_now(limits);
  while (answered.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (platform::program_end_begun()) return std::string(kCheckCutShortText);
    if (!runs()) return fmt::format("it ended before it answered {}", what);
    if (check_now(limits) - asked >= limits.answer_limit) {
      return fmt::format("it did not answer {} within {}", what, seconds_text(limits.answer_limit));
    }
  }
  const bridge::SidecarReply got = answered.get();
  if (got.outcome) return {};
  if (platform::program_end_begun()) return std::string(kCheckCutShortText);
  const std::string& error = got.outcome.error_text();
  if (error.starts_with(bridge::kAppErrorPrefix)) {
    return fmt::format("it answered {} with an error: {}", what, error.substr(bridge::kAppErrorPrefix.size()));
  }
  if (!runs()) return fmt::format("it ended before it answered {}", what);
  return fmt::format("it did not answer {}: {}", what, error);
}

// Whether the backend just started from the files in place serves: it answers the warm-up with
// success, then the page's first reads as the page asks them, each with a result,
// and still runs once the settle time since its ready line has passed. Its requests go ahead of
// the page's (`holder`), which wait for the check, so a backend under load is judged by its own
// answers. Empty when it serves, kCheckCutShortText when the program's end begins meanwhile, else
// why not as a part of a sentence.
std::string backend_answers(const HeavyUpdateLimits& limits, std::uint64_t holder) {
  const auto ready_at = check_now(limits);
  const std::uint64_t generation = bridge::installed_sidecar_generation();
  const std::function<bool()> runs = [generation] {
    return generation != 0 && bridge::installed_sidecar_generation() == generation && bridge::sidecar_ready();
  };
  if (std::string why = answers_request(limits, holder, runs, "warm-up", "the warm-up"); !why.empty()) return why;
  for (int i = 0; i < kPageReads; ++i) {
    if (std::string why = answers_request(limits, holder, runs, kPageRead, "the page's reads"); !why.empty()) return why;
  }
  const std::string ended = fmt::format("it ended within {} of its ready line", seconds_text(limits.settle));
  while (check_now(limits) - ready_at < limits.settle) {
    if (platform::program_end_begun()) return std::string(kCheckCutShortText);
    if (!runs()) return ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!runs()) return ended;
  return {};
}

// At a start on trial whose backend served the check: the page's own commands (check-first-run
// aside) answered with an error this many times, with none answered with a result, count the start
// as a failed one.
constexpr int kPageErrorsForFailedStart = 3;

// This run's watch over the answers to the page's commands while its start on trial awaits its
// verdict: decided once the verdict is given (or the watch is closed).
struct TrialWatch {
  std::atomic<bool> decided{false};
  std::atomic<int> errors{0};
};
std::mutex& trial_watch_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TrialWatch>& trial_watch_slot() {
  static std::shared_ptr<TrialWatch> watch;
  return watch;
}

// Ends the watch of this run, if any, with no verdict: nothing more the page is answered counts.
void close_trial_watch() {
  std::shared_ptr<TrialWatch> watch;
  {
    std::lock_guard lock(trial_watch_mutex());
    watch = std::exchange(trial_watch_slot(), nullptr);
    dispatch::set_backend_answer_observer(nullptr);
  }
  if (watch) watch->decided.store(true);
}

// Whether a failure of the backend's start (its error text; empty: a start that ended or failed
// later) says nothing of the version it runs: the program's end refused or cut it short, or, for a
// start that is not made under the caller's own hold, another owner (an installation, a relaunch)
// holds the starts and stopped it.
bool failure_says_nothing_of_version(std::string_view start_error, bool under_own_hold) {
  if (platform::program_end_begun() || start_error == bridge::kEndStartsNoBackendText) return true;
  return !under_own_hold && bridge::sidecar_starts_held();
}

// Whether an unpacked backend folder holds its program: a regular file (a link within the
// package too) that may be run.
bool has_backend_program(const fs::path& part) {
  std::error_code ec;
  const fs::file_status st = fs::status(part / kBackendExecutable, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  return (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

}  // namespace

HeavyUpdateLimits heavy_update_limits() {
  std::lock_guard lock(settings_mutex());
  return limits_slot();
}
HeavyUpdateLimits set_heavy_update_limits(HeavyUpdateLimits limits) {
  std::lock_guard lock(settings_mutex());
  return std::exchange(limits_slot(), std::move(limits));
}

void reset_heavy_update_session() {
  Session& s = session();
  std::lock_guard lock(s.m);
  s.offers.clear();
  s.downloads.clear();
  s.verified.clear();
  s.refused.clear();
}

platform::Result<HeavyUpdateInfo> run_check() {
  const UpdateTransport transport = update_transport();
  auto info = check_heavy_update(transport, read_backend_version(), heavy_update_limits().check_per_endpoint);
  if (!info) return info;
  if (info->url) {
    if (auto admitted = check_update_address(*info->url, transport); !admitted) {
      Session& s = session();
      std::lock_guard lock(s.m);
      s.refused[*info->url] = admitted.error_text();
    }
  }
  if (info->url && info->sha256 && check_update_address(*info->url, transport)) {
    Session& s = session();
    std::lock_guard lock(s.m);
    const Offer offer{*info->url, lowercase(*info->sha256)};
    bool known = false;
    for (const Offer& o : s.offers) known = known || (o.url == offer.url && o.sha256 == offer.sha256);
    if (!known) s.offers.push_back(offer);
  }
  return info;
}

platform::Result<std::string> run_download(const std::shared_ptr<platform::AppHandle>& app, const std::string& url) {
  std::optional<Offer> offer;
  std::optional<std::string> refused;
  {
    Session& s = session();
    std::lock_guard lock(s.m);
    // The latest offer of this address counts.
    for (const Offer& o : s.offers) {
      if (o.url == url) offer = o;
    }
    if (auto it = s.refused.find(url); it != s.refused.end()) refused = it->second;
  }
  if (!offer && refused) return platform::make_error(fmt::format("Download refused: {}", *refused));
  if (!offer) return platform::make_error(fmt::format("Download refused: {} was not offered by this run's update check", url));
  std::unique_lock work(work_mutex(), std::try_to_lock);
  if (!work.owns_lock()) return platform::make_error(std::string(kBusy));
  auto folder = updates_dir();
  if (!folder) return folder.error();
  const auto path = download_package(url, *folder, update_transport(), heavy_update_limits().download,
                                     [&](std::uint64_t downloaded, std::uint64_t total) {
                                       if (app) (void)app->emit("heavy-update-progress", json{{"downloaded", downloaded}, {"total", total}});
                                     });
  if (!path) return path.error();
  const std::string text = path->string();
  Session& s = session();
  std::lock_guard lock(s.m);
  s.downloads[text] = *offer;
  s.verified.erase(text);
  return text;
}

platform::Result<bool> run_verify(const std::string& path, const std::string& expected) {
  std::optional<Offer> offer;
  {
    Session& s = session();
    std::lock_guard lock(s.m);
    if (auto it = s.downloads.find(path); it != s.downloads.end()) offer = it->second;
  }
  // A file this run did not download whole (a download cut short, a file put there by something
  // else) and a digest other than the one offered with its address are no match: false, and such a
  // file is never installed.
  if (!offer || lowercase(expected) != offer->sha256) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::make_error(fmt::format("Failed to open file for verification: {}", errno_text(errno)));
    ::close(fd);
    if (offer) {
      Session& s = session();
      std::lock_guard lock(s.m);
      s.verified.erase(path);
    }
    return false;
  }
  auto digest = file_sha256(path);
  if (!digest) return digest.error();
  const bool match = *digest == offer->sha256;
  Session& s = session();
  std::lock_guard lock(s.m);
  if (match) {
    s.verified[path] = *digest;
  } else {
    s.verified.erase(path);
  }
  return match;
}

bool run_cleanup() {
  // Never beside this run's own download or installation (the folder's lock covers other
  // processes and the swap itself): the files are theirs, and nothing is wrong.
  std::unique_lock work(work_mutex(), std::try_to_lock);
  if (!work.owns_lock()) return program_dir().has_value();
  // A version on trial that failed twice is put back only while nothing runs from the folder: at
  // the start's own put-back, or at the next start.
  if (const auto folder = program_dir()) {
    if (const auto trial = trial_in(*folder); trial && trial->failures >= kTrialFailuresToPutBack) return true;
  }
  return cleanup_old_files();
}

platform::Result<bool> run_install(const UpdateServices& services, const std::shared_ptr<platform::AppHandle>& app,
                                   const std::string& archive_path) {
  if (!services.backend) return platform::make_error("Failed to install update: the backend's owner is missing");
  const auto host = bridge::current_host();
  const auto exe = host.program_path ? host.program_path() : std::nullopt;
  if (!exe) return platform::make_error("Failed to get exe path: the program's own path cannot be read");
  if (!exe->has_parent_path()) return platform::make_error("Failed to get exe directory");
  const fs::path folder = exe->parent_path();
  std::string digest;
  {
    Session& s = session();
    std::lock_guard lock(s.m);
    const auto it = s.verified.find(archive_path);
    if (it == s.verified.end()) {
      return platform::make_error(
          fmt::format("Failed to open update archive: {} is not an update this run downloaded and verified", archive_path));
    }
    digest = it->second;
  }
  std::unique_lock work(work_mutex(), std::try_to_lock);
  if (!work.owns_lock()) return platform::make_error(std::string(kBusy));
  auto updates = updates_dir();
  if (!updates) return updates.error();
  fs::path staging = *updates / "staging";
  // Neither the staging folder (it may take many gigabytes) stays behind, whatever way the
  // installation ends, nor the archive once the installation has begun to change the program
  // folder or the archive proved unusable: this run then forgets the download. An installation
  // refused before any change keeps the archive, still verified, for the next try.
  auto drop_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  auto discard = [&] {
    drop_staging();
    std::error_code ignored;
    fs::remove(archive_path, ignored);
    Session& sess = session();
    std::lock_guard lock(sess.m);
    sess.verified.erase(archive_path);
    sess.downloads.erase(archive_path);
  };
  auto fail = [&](platform::Error error) -> platform::Result<bool> {
    discard();
    return error;
  };
  auto refuse = [&](platform::Error error) -> platform::Result<bool> {
    drop_staging();
    return error;
  };
  std::error_code ec;
  if (present(staging)) {
    fs::remove_all(staging, ec);
    if (ec) return fail(platform::make_error(fmt::format("Failed to clean staging directory: {}", ec.message())));
  }
  fs::create_directories(staging, ec);
  if (!ec) staging = fs::canonical(staging, ec);
  if (ec) return fail(platform::make_error(fmt::format("Failed to create staging directory: {}", ec.message())));

  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(platform::make_error(fmt::format("Failed to open update archive: {}", errno_text(errno))));
  // The bytes unpacked are the bytes verified: hashed again through the descriptor they are read from.
  auto again = fd_sha256(fd);
  if (!again || *again != digest || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return fail(platform::make_error("Failed to open update archive: the file changed after its verification"));
  }
  const HeavyUpdateLimits limits = heavy_update_limits();
  const platform::Status unpacked = extract_package(fd, staging, limits.extract);
  ::close(fd);
  if (!unpacked) return fail(unpacked.error());
  // A backend folder without its program would leave no backend to run: refused before the
  // backend is stopped or anything moves.
  if (present(staging / kBackendPart.name) && !has_backend_program(staging / kBackendPart.name)) {
    platform::log::line("[UPDATE] The update's backend folder has no backend program; nothing was changed");
    return fail(platform::make_error("The update has no backend program: nothing was changed"));
  }

  // The backend calls that must not be cut off finish first, and no new one starts until the
  // backend runs again (bounded: at the limit nothing is changed). The page hears what is waited
  // for. From the stop to the new start no call starts the backend: it runs from the folder swapped.
  bridge::BackendLife::Stopped stopped = services.backend->stop_held(
      std::string(bridge::kInstallingText), "UPDATE", [&app](const std::vector<std::string>& names) {
        if (app) (void)app->emit(bridge::kStopWaitingEvent, nlohmann::json(names));
      });
  if (!stopped.held()) {
    return refuse(platform::make_error(
        fmt::format("Failed to install update: {} still running after {} s. No changes made; install it once that has "
                    "finished.",
                    bridge::list_names(stopped.still_running()), bridge::kSignalWaitLimit.count() / 1000)));
  }
  // The program's end waits for the swap (it finishes or rolls back); once the end has begun no
  // swap starts.
  const platform::ProgramEndGuard guard;
  if (!guard.held()) {
    stopped.release();
    return refuse(platform::make_error("Failed to backup current backend: the program is ending. No changes made."));
  }
  // The installed backend must start and serve (backend_answers: the warm-up and the page's first
  // reads answered, and alive through the settle time after its ready line) before the
  // installation counts as done: bounded by the start's own wait for the ready line and the
  // check's limits; one that fails is stopped, and the
  // parts are put back. Once the end has begun the check is cut short: the installation is left
  // unfinished, and the next start undoes it as after a kill (never a new version kept unchecked).
  bool checked = false;
  bool new_started = false;
  // A package of the program file alone changes nothing the backend runs with: nothing to check.
  const bool backend_changes = present(staging / kBackendPart.name) || present(staging / kCovenantPart.name) ||
                               present(staging / kNodePart.name);
  auto check = [&]() -> platform::Status {
    if (!backend_changes || !present(folder / kBackendPart.name / kBackendExecutable)) return {};
    checked = true;
    if (platform::program_end_begun()) return platform::make_error(std::string(kCheckCutShortText));
    const platform::Status started = stopped.try_start(app);
    if (!started) {
      if (failure_says_nothing_of_version(started.error_text(), true)) return platform::make_error(std::string(kCheckCutShortText));
      platform::log::linef("[UPDATE] The new backend did not start: {}; putting the earlier version back", started.error_text());
      return platform::make_error(fmt::format("The new backend did not start ({})", start_failure_text(started.error_text())));
    }
    new_started = true;
    // A start of a test's own has no persistent backend to ask.
    if (!services.backend->starts_bridge_backend()) return {};
    const std::string why = backend_answers(limits, stopped.starts_hold());
    if (why.empty()) return {};
    if (why == kCheckCutShortText) return platform::make_error(why);
    platform::log::linef("[UPDATE] The new backend did not work: {}; putting the earlier version back", why);
    return platform::make_error(fmt::format("The new backend did not work ({})", why));
  };
  // A new backend that served its check is still kept on trial: should it fail to start at the next
  // starts, the kept version comes back (start_backend_at_launch).
  const bool trial = backend_changes && services.backend->starts_bridge_backend();
  // What the page is answered from here on says nothing of a version on trial this run started.
  close_trial_watch();
  const SwapOutcome swapped = swap_parts(staging, folder, services.fault, services.lock_wait, check, trial);
  // The backend that runs from here on is the one now in place (the new one, or the old one put
  // back after the new one did not start).
  std::string old_start_failure;
  if (swapped.left_unfinished) {
    // The end has the last word on the backend (a backend the check started goes with it).
    stopped.release();
    discard();
    return platform::make_error(
        "The update could not be checked because the program is closing: the next start puts the earlier version back");
  }
  // The new backend started, but the installation was undone after all (its check failed or its
  // record could not be written): it runs from files no longer in place.
  if (new_started && !swapped.status) stopped.stop_started();
  if (stopped.was_running() || (checked && swapped.status)) {
    if (auto st = stopped.start_again(app); !st) {
      platform::log::linef("[UPDATE] The backend did not start again after the update: {}", st.error_text());
      if (!swapped.status) old_start_failure = st.error_text();
    }
  }
  stopped.release();
  if (swapped.refused) return refuse(swapped.status.error());
  discard();
  if (!swapped.status) {
    if (old_start_failure.empty() || !checked) return swapped.status.error();
    return platform::make_error(fmt::format("{}; the earlier backend did not start either ({})", swapped.status.error_text(),
                                            start_failure_text(old_start_failure)));
  }
  return true;
}

namespace {

// Records the verdict of this start on trial (`why` empty: it served) and, at its second failure
// in a row, puts the kept version back. Nothing may run from the folder while the parts are put
// back: the calls that must not be cut off finish first (bounded), and the backend stays stopped
// until the kept version starts. Where that cannot be, the next start puts the kept version back
// before it starts the backend.
void settle_trial_start(const std::shared_ptr<bridge::BackendLife>& backend, const std::shared_ptr<platform::AppHandle>& app,
                        const fs::path& folder, const std::string& why) {
  if (!why.empty()) platform::log::linef("[UPDATE] The new backend did not work at this start: {}", why);
  const TrialOutcome outcome = record_trial_start(folder, why.empty());
  if (outcome.step == TrialStep::failed) platform::log::linef("[UPDATE] The trial could not be recorded: {}", outcome.why);
  if (outcome.step != TrialStep::put_back) return;
  std::unique_lock work(work_mutex(), std::try_to_lock);
  if (!work.owns_lock()) return;
  bridge::BackendLife::Stopped stopped =
      backend->stop_held(std::string(kPuttingBackText), "UPDATE", {}, std::string(kPuttingBackStartText));
  if (!stopped.held()) {
    platform::log::linef("[UPDATE] {} still running: the earlier version is put back at the next start",
                         bridge::list_names(stopped.still_running()));
    return;
  }
  const platform::ProgramEndGuard guard;
  if (!guard.held()) {
    stopped.release();
    return;
  }
  (void)put_back_failed_trial(folder);
  if (auto again = stopped.start_again(app); !again) {
    platform::log::linef("[UPDATE] The earlier backend did not start either: {}", again.error_text());
  }
  stopped.release();
  // The update screen may have asked before: it asks again.
  if (app) (void)app->emit(kUpdateNoticeEvent, nullptr);
}

// Watches the answers to the page's own commands for this start's verdict: the first result ends
// the trial as served, kPageErrorsForFailedStart errors with no result count the start as failed.
// The observer runs on the thread that reads the answer; the verdict's bookkeeping is done on a
// worker of the process task pool.
void watch_page_answers(const std::shared_ptr<bridge::BackendLife>& backend, const std::shared_ptr<platform::AppHandle>& app,
                        const fs::path& folder) {
  auto watch = std::make_shared<TrialWatch>();
  std::lock_guard lock(trial_watch_mutex());
  trial_watch_slot() = watch;
  // Held weakly: an observer left set to the program's end keeps neither alive.
  dispatch::set_backend_answer_observer([watch, weak_backend = std::weak_ptr<bridge::BackendLife>(backend),
                                         weak_app = std::weak_ptr<platform::AppHandle>(app),
                                         folder](std::string_view subcommand, bool success) {
    if (subcommand == kPageRead || watch->decided.load()) return;
    if (!success && watch->errors.fetch_add(1) + 1 < kPageErrorsForFailedStart) return;
    if (watch->decided.exchange(true)) return;
    const std::string why =
        success ? std::string()
                : fmt::format("it answered {} of the page's commands with errors and none with a result", kPageErrorsForFailedStart);
    platform::process_task_pool().post([watch, weak_backend, weak_app, folder, why] {
      const auto backend = weak_backend.lock();
      if (!backend) return;
      {
        std::lock_guard lock(trial_watch_mutex());
        // Closed meanwhile (an installation began): no verdict.
        if (trial_watch_slot() != watch) return;
        trial_watch_slot() = nullptr;
        dispatch::set_backend_answer_observer(nullptr);
      }
      settle_trial_start(backend, weak_app.lock(), folder, why);
    });
  });
}

}  // namespace

void start_backend_at_launch(const std::shared_ptr<bridge::BackendLife>& backend, const std::shared_ptr<platform::AppHandle>& app) {
  close_trial_watch();
  if (!backend) return;
  const auto folder = program_dir();
  const auto trial = folder ? trial_in(*folder) : std::nullopt;
  if (!trial || !backend->starts_bridge_backend()) {
    (void)backend->start_on_launch(app);
    return;
  }
  platform::log::linef("[UPDATE] The new backend{} is on trial ({} failed start{} so far)",
                       trial->version.empty() ? std::string() : " " + trial->version, trial->failures,
                       trial->failures == 1 ? "" : "s");
  std::string why;  // empty: it started and served the check
  const platform::Status started = backend->start_on_launch(app);
  if (!started) {
    // A start the end (or a hold) refused says nothing of the version.
    if (failure_says_nothing_of_version(started.error_text(), false)) return;
    why = start_failure_text(started.error_text());
  } else if (!bridge::wait_for_sidecar_ready()) {
    // Another call's start of it was under way.
    if (platform::program_end_begun()) return;
    why = "it ended before it was ready";
  } else {
    why = backend_answers(heavy_update_limits(), 0);
    if (why == kCheckCutShortText) return;
  }
  // A backend stopped meanwhile by its owner (an installation, a relaunch) says nothing of the version either.
  if (!why.empty() && failure_says_nothing_of_version({}, false)) return;
  // It served the check: the page's own commands give the verdict. A run in which the page's
  // commands get no answer gives none, and the trial stays open for the next start.
  if (why.empty()) return watch_page_answers(backend, app, *folder);
  settle_trial_start(backend, app, *folder, why);
}

void install_commands(dispatch::CommandTable& table, UpdateServices services) {
  dispatch::install_handler(table, "is_heavy_bundle", [](dispatch::CallContext&) -> dispatch::CommandResult {
    return json(is_heavy_bundle());
  });
  dispatch::install_handler(table, "get_backend_version", [](dispatch::CallContext&) -> dispatch::CommandResult {
    return json(read_backend_version());
  });
  dispatch::install_handler(table, "cleanup_old_backend", [](dispatch::CallContext&) -> dispatch::CommandResult {
    return json(run_cleanup());
  });
  dispatch::install_handler(table, "get_update_problem", [](dispatch::CallContext&) -> dispatch::CommandResult {
    // What could not be undone comes first; else what this start undid.
    std::string problem = update_problem();
    if (!problem.empty()) return json(problem);
    std::string notice = update_notice();
    // Told: its copy on disk goes.
    if (const auto folder = program_dir(); folder && !notice.empty()) update_notice_told(*folder);
    return json(notice);
  });
  dispatch::install_handler(table, "check_heavy_update", [](dispatch::CallContext&) -> dispatch::CommandResult {
    auto info = run_check();
    if (!info) return info.error();
    return dispatch::WrittenJson{model::to_json(*info)};
  });
  dispatch::install_handler(table, "download_heavy_update", {"url"},
                            [](dispatch::CallContext& ctx, const std::string& url) -> dispatch::CommandResult {
                              auto path = run_download(ctx.app, url);
                              if (!path) return path.error();
                              return json(*path);
                            });
  dispatch::install_handler(table, "verify_heavy_update", {"path", "expectedSha256"},
                            [](dispatch::CallContext&, const std::string& path, const std::string& expected) -> dispatch::CommandResult {
                              auto ok = run_verify(path, expected);
                              if (!ok) return ok.error();
                              return json(*ok);
                            });
  dispatch::install_handler(table, "install_heavy_update", {"archivePath"},
                            [services](dispatch::CallContext& ctx, const std::string& archive) -> dispatch::CommandResult {
                              auto ok = run_install(services, ctx.app, archive);
                              if (!ok) return ok.error();
                              return json(*ok);
                            });
}

}  // namespace updates
