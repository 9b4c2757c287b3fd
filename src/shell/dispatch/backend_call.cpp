/*
 * Turns a command's row and the arguments of one call into a request for the backend runner, and
 * sends it.
 */
#include "shell/dispatch/backend_call.hpp"

#include <utility>

#include "bridge/diagnostics.hpp"
#include "shell/dispatch/command_table.hpp"

namespace shell {

bridge::BackendCall backend_call(const CallContext& ctx, std::vector<std::string> arguments,
                                 BackendCallOptions options) {
  bridge::BackendCall call;
  call.subcommand = ctx.spec.subcommand;
  call.arguments = std::move(arguments);
  // When two secrets of a row share a name, the later one replaces the earlier.
  for (auto& [name, value] : backend_secrets(ctx.spec, ctx.args)) call.secrets.insert_or_assign(std::move(name), std::move(value));
  // Without a positive limit the call keeps its own default. The test also keeps a negative number
  // from turning into a huge unsigned one: -1 would become 18446744073709551615 seconds.
  if (ctx.spec.timeout_s && *ctx.spec.timeout_s > 0) call.timeout_secs = static_cast<std::uint64_t>(*ctx.spec.timeout_s);
  call.app = ctx.app;
  call.resendable = options.resendable;
  return call;
}

platform::Result<nlohmann::json> run_backend(const CallContext& ctx, std::vector<std::string> arguments,
                                             BackendCallOptions options) {
  return bridge::run_backend_command(backend_call(ctx, std::move(arguments), options));
}

void install_bridge_commands(CommandTable& table) {
  install_handler(table, "get_backend_diagnostics",
                  [](CallContext&) -> platform::Result<nlohmann::json> { return bridge::backend_diagnostics(); });
}

}  // namespace shell
