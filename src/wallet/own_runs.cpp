#include "wallet/own_runs.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bridge/error_wording.hpp"
#include "bridge/location.hpp"
#include "bridge/oneshot.hpp"
#include "bridge/own_run.hpp"
#include "bridge/sidecar.hpp"
#include "model/record.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"
#include "wallet/records.hpp"

namespace wallet {
namespace {

using platform::make_error;
using dispatch::CallContext;
using dispatch::CommandResult;

constexpr std::string_view kLabel = "Operation";

// The record read straight from the run's output, written in its declared member order.
template <class R>
CommandResult read_output(const platform::Result<std::string>& out) {
  if (!out) return CommandResult(out.error());
  auto record = model::from_text<R>(*out);
  // The output, and the reader's reason (which may quote a text of it), are quoted to their first
  // kilobyte: a run may print megabytes that are no reply.
  if (!record) {
    return make_error(fmt::format("Failed to parse JSON response: {}. Output: {}",
                                  platform::quoted_excerpt(record.error_text()), platform::quoted_excerpt(*out)));
  }
  return dispatch::WrittenJson{model::to_json(*record)};
}

}  // namespace

platform::Result<std::string> run_backend_once(const OwnBackendRun& run, const std::string& user_id,
                                               const std::string& value) {
  const bridge::Host host = bridge::current_host();
  // Its script comes from the one search (one that may be run, or nothing starts).
  auto prepared = bridge::backend_run_command(
      host, {std::string(run.subcommand), user_id, std::string(run.flag), value}, bridge::kOwnRunSetup);
  if (!prepared) return make_error(fmt::format("Failed to execute Python bridge: {}", prepared.error_text()));
  const platform::proc::ProcessCommand command = std::move(prepared).value();

  // A value too long for the system's argument limit fails here with a clear text, not in the spawn.
  if (auto fits = bridge::check_argument_limits(command, bridge::system_argument_limits()); !fits) return fits.error();

  const bridge::SidecarTimings timings = bridge::sidecar_timings();
  const auto limit = timings.oneshot_second * static_cast<std::int64_t>(run.limit_secs);
  // Counted while it runs: an install lets it end before it changes the backend's folder.
  const bridge::BackendRun counted{std::string(run.subcommand)};
  if (!counted.entered()) return make_error(counted.refusal());
  const bridge::OwnRun ran = bridge::run_own_child(*host.launcher, command, limit, timings.max_line_bytes);
  switch (ran.end) {
    case bridge::OwnRun::End::not_started:
    case bridge::OwnRun::End::write_failed:  // no input is given: only for completeness
      return make_error(fmt::format("Failed to execute Python bridge: {}", ran.failure));
    case bridge::OwnRun::End::timed_out:
      platform::log::linef("[BACKEND ERROR] {}: timed out after {}s", kLabel, run.limit_secs);
      return make_error(fmt::format("{} timed out after {}s. Please try again.", run.what, run.limit_secs));
    case bridge::OwnRun::End::too_much_output:
      platform::log::linef("[BACKEND ERROR] {}: {}", kLabel, ran.failure);
      return make_error(fmt::format("{} failed: the backend {}.", run.what, ran.failure));
    case bridge::OwnRun::End::exited: break;
  }
  if (!ran.status.success()) return make_error(bridge::friendly_error(platform::to_valid_utf8(ran.err), kLabel));
  return platform::to_valid_utf8(ran.out);
}

void install_own_run_commands(dispatch::CommandTable& table) {
  dispatch::install_handler(table, "scan_wallet", {"userId", "walletAddress"},
                            [](CallContext&, const std::string& user_id, const std::string& address) {
                              return read_output<ScanWalletResponse>(run_backend_once(kScanRun, user_id, address));
                            });
  dispatch::install_handler(table, "resolve_public_key", {"userId", "address"},
                            [](CallContext&, const std::string& user_id, const std::string& address) {
                              return read_output<ResolvePublicKeyResponse>(run_backend_once(kLookupRun, user_id, address));
                            });
}

}  // namespace wallet
