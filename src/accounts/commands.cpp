#include "accounts/commands.hpp"

#include <exception>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "accounts/records.hpp"
#include "accounts/rows.hpp"
#include "bridge/location.hpp"
#include "bridge/own_run.hpp"
#include "bridge/sidecar.hpp"
#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "platform/core/log.hpp"
#include "platform/core/utf8.hpp"
#include "platform/runtime/task_pool.hpp"

namespace accounts {
namespace {

using bridge::OwnRun;
using bridge::run_own_child;
using platform::make_error;
using dispatch::CallContext;
using dispatch::CommandResult;
using dispatch::WrittenJson;

std::mutex& legacy_mutex() {
  static std::mutex m;
  return m;
}
std::set<std::string, std::less<>>& legacy_folders() {
  static std::set<std::string, std::less<>> folders;
  return folders;
}

CommandResult answer(const FirstRunResponse& reply) {
  if (reply.legacy_data_dir) remember_legacy_folder(*reply.legacy_data_dir);
  return WrittenJson{first_run_to_json(reply)};
}

// The backend run once by the command itself: no input, no added environment, bounded.
CommandResult first_run_own_run() {
  platform::log::line("[check_first_run] Using subprocess fallback");
  const bridge::Host host = bridge::current_host();
  // Its script comes from the one search (one that may be run, or nothing starts).
  auto prepared = bridge::backend_run_command(host, {"check-first-run"}, bridge::kOwnRunSetup);
  if (!prepared) {
    platform::log::linef("[check_first_run] Failed to execute backend: {}", prepared.error_text());
    return answer(default_first_run());
  }
  const platform::proc::ProcessCommand command = std::move(prepared).value();

  const auto limit = bridge::sidecar_timings().request_second * bridge::kDefaultRequestTimeoutSecs;
  // Counted while it runs: an install lets it end before it changes the backend's folder.
  const bridge::BackendRun counted{"check-first-run"};
  if (!counted.entered()) {
    platform::log::linef("[check_first_run] Backend not started: {}", counted.refusal());
    return answer(default_first_run());
  }
  // Its output is bounded like every reader of the backend's output.
  const OwnRun run = run_own_child(*host.launcher, command, limit, bridge::sidecar_timings().max_line_bytes);
  switch (run.end) {
    case OwnRun::End::not_started:
    case OwnRun::End::write_failed:  // no input is given: only for completeness
      platform::log::linef("[check_first_run] Failed to execute backend: {}", run.failure);
      return answer(default_first_run());
    case OwnRun::End::timed_out:
    case OwnRun::End::too_much_output:
      // A run that does not end in time, or writes without end, counts as a failed run.
      platform::log::linef("[check_first_run] Backend failed: {}", run.failure);
      return answer(default_first_run());
    case OwnRun::End::exited: break;
  }
  if (!run.status.success()) {
    platform::log::linef("[check_first_run] Backend failed with status: {}", run.status.text());
    platform::log::linef("[check_first_run] stdout: {}", first_chars(run.out, 500));
    platform::log::linef("[check_first_run] stderr: {}", first_chars(run.err, 500));
    return answer(default_first_run());
  }
  platform::log::linef("[check_first_run] Success. stdout: {}", first_chars(run.out, 200));
  const std::string out = platform::to_valid_utf8(run.out);
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string_view trimmed = out;
  while (!trimmed.empty() && is_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);
  auto reply = first_run_from_text(trimmed);
  if (!reply) return make_error(fmt::format("Failed to parse response: {}. Output: {}", reply.error_text(), out));
  return answer(*reply);
}

CommandResult first_run_from_sidecar(nlohmann::json reply) {
  auto record = first_run_from_json(std::move(reply));
  if (!record) return make_error("Sidecar parse error: " + record.error_text());
  return answer(*record);
}

void log_sidecar_failure(const bridge::SidecarReply& reply) {
  platform::log::linef("[check_first_run] Sidecar failed: {} \u2014 falling back to subprocess",
                       reply.outcome.error_text());
}

// Starts on the main thread. The persistent backend's reply answers the call from the thread that
// brings it; only the command's own run of the backend (a child process) takes a worker.
CommandResult check_first_run(CallContext& ctx) {
  // Without a backend of either form nothing can answer: the start screen says where it was sought.
  if (const auto places = bridge::missing_backend_places()) return make_error(no_backend_text(*places));
  const bool ready = bridge::sidecar_ready();
  if (ready) platform::log::line("[check_first_run] Using sidecar");
  dispatch::Reply reply = ctx.defer();
  platform::TaskRunner* workers = &dispatch::blocking_workers(ctx);
  auto own_run = [reply, workers] {
    workers->post([reply] {
      try {
        reply(first_run_own_run());
      } catch (const std::exception& e) {
        reply(make_error(fmt::format("check_first_run failed: {}", e.what())));
      }
    });
  };
  if (!ready) {
    own_run();
    return CommandResult(nlohmann::json());
  }
  dispatch::ask_persistent_backend_async(ctx, {}, [reply, own_run](bridge::SidecarReply answered) {
    if (answered.outcome.ok()) {
      try {
        reply(first_run_from_sidecar(std::move(answered.outcome).value()));
      } catch (const std::exception& e) {
        reply(make_error(fmt::format("check_first_run failed: {}", e.what())));
      }
      return;
    }
    log_sidecar_failure(answered);
    own_run();
  });
  return CommandResult(nlohmann::json());  // the reply answers
}

CommandResult signed_in(const dispatch::CommandSpec& spec, platform::Result<nlohmann::json> reply) {
  if (!reply) return CommandResult(reply.error());
  auto record = model::from_json<AuthResponse>(std::move(reply).value());
  if (!record) return make_error(spec.reply.failure_prefix + record.error_text());
  // Only an accepted sign-in warms the backend up; nobody waits for it.
  if (record->success) bridge::sidecar_warm_up();
  return WrittenJson{model::to_json(*record)};
}

// A failure of the runner is a reply with success false, not a failure of the command.
CommandResult account_created(const dispatch::CommandSpec& spec, platform::Result<nlohmann::json> reply) {
  if (!reply) {
    CreateAccountResponse failed;
    failed.error = "Failed to create account: " + reply.error_text();
    return WrittenJson{model::to_json(failed)};
  }
  return dispatch::read_reply(spec, std::move(reply).value());
}

using ReplyReader = CommandResult (*)(const dispatch::CommandSpec&, platform::Result<nlohmann::json>);

// Sends the row's request; the reply, read by `read`, answers the call from the thread that brings
// it (no worker waits for it).
CommandResult send_row_then(CallContext& ctx, ReplyReader read) {
  auto values = dispatch::request_values(ctx.spec, ctx.request_args());
  dispatch::answer_from_backend(ctx, std::move(values), [read, &spec = ctx.spec](platform::Result<nlohmann::json> outcome) {
    return read(spec, std::move(outcome));
  });
  return CommandResult(nlohmann::json());  // the reply answers
}

CommandResult authenticate(CallContext& ctx) { return send_row_then(ctx, signed_in); }

CommandResult create_user_account(CallContext& ctx) { return send_row_then(ctx, account_created); }

CommandResult migrate_user_data(CallContext& ctx, const std::string& old_data_dir) {
  if (!legacy_folder_reported(old_data_dir)) return make_error(fmt::format("Path not allowed: {}", old_data_dir));
  dispatch::forward_to_backend_async(ctx);  // the reply answers; no worker waits for it
  return CommandResult(nlohmann::json());
}

}  // namespace

std::string no_backend_text(const std::vector<std::string>& places) {
  std::string text = std::string(kNoBackendFound) + ": no backend was found. Looked for:";
  for (const auto& place : places) text += "\n" + place;
  return text;
}

void remember_legacy_folder(const std::string& folder) {
  std::lock_guard lock(legacy_mutex());
  legacy_folders().insert(folder);
}

bool legacy_folder_reported(std::string_view folder) {
  std::lock_guard lock(legacy_mutex());
  return legacy_folders().count(folder) > 0;
}

void forget_legacy_folders() {
  std::lock_guard lock(legacy_mutex());
  legacy_folders().clear();
}

std::string first_chars(std::string_view bytes, std::size_t count) {
  const std::string text = platform::to_valid_utf8(bytes);
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    const std::size_t len = platform::utf8_sequence(text, i);
    i += len == 0 ? 1 : len;
  }
  return text.substr(0, i);
}

void install_commands(dispatch::CommandTable& table) {
  dispatch::install_async_handler(table, "check_first_run", check_first_run);
  dispatch::install_async_handler(table, "authenticate", authenticate);
  dispatch::install_async_handler(table, "create_user_account", create_user_account);
  dispatch::install_async_handler(table, "migrate_user_data", {"oldDataDir"}, migrate_user_data);
}

}  // namespace accounts
