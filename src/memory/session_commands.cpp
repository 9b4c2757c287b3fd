#include "memory/session_commands.hpp"

#include <exception>
#include <string>

#include "dispatch/backend_call.hpp"
#include "dispatch/command_table.hpp"
#include "memory/rows.hpp"

namespace memory {

bool anchored(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto it = reply.find("success");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

void install_commands(dispatch::CommandTable& table) {
  // Starts on the main thread; the backend's reply finishes it (no worker waits for it).
  dispatch::install_async_handler(
      table, "anchor_session", {"velmId"}, [](dispatch::CallContext& ctx, const std::string& velm_id) -> dispatch::CommandResult {
        auto then = [app = ctx.app, velm_id](dispatch::CommandResult result) {
          if (result.ok() && app && anchored(result.value())) {
            try {
              (void)app->emit("anchor-complete", nlohmann::json{{"velm_id", velm_id}});
            } catch (const std::exception&) {
              // A failed emission leaves the result as it is.
            }
          }
          return result;
        };
        dispatch::forward_to_backend_async(ctx, then);
        return dispatch::CommandResult(nlohmann::json());  // the reply answers
      });
}

}  // namespace memory
