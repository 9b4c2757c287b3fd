#pragma once
// From a command's row to the backend runner: a handler names the positional values and flags it
// sends, the row gives the subcommand, the secrets and the time limit, the call its application
// handle. A handler that asks the backend is then a few lines:
//
//   install_handler(table, "list_velms", [](CallContext& ctx) {
//     return run_backend(ctx, {"--user-id", ctx.args.text("userId")});
//   });

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/runner.hpp"
#include "platform/core/result.hpp"
#include "shell/dispatch/command.hpp"
#include "shell/dispatch/dispatcher.hpp"

namespace shell {

struct BackendCallOptions {
  // False for a command that must never be carried out twice (it moves money).
  bool resendable = true;
};

// The runner's call for this command: the row's subcommand and time limit, the secrets its row
// takes from the arguments, the given values and flags, and the call's application handle.
bridge::BackendCall backend_call(const CallContext& ctx, std::vector<std::string> arguments,
                                 BackendCallOptions options = {});

// backend_call, sent through the runner.
platform::Result<nlohmann::json> run_backend(const CallContext& ctx, std::vector<std::string> arguments,
                                             BackendCallOptions options = {});

// Gives the bridge's own command, get_backend_diagnostics, its handler.
void install_bridge_commands(CommandTable& table);

}  // namespace shell
