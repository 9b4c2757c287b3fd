/*
 * Checks the id lists of the peer conversation commands before their values go to the backend.
 * Local ids come as comma-separated text; remote ones come in the same form for create_p2p_session
 * and as a JSON array of connections for the other four commands. Each handler stops at the first
 * id that fails validate_input, and otherwise builds the row's values from the request itself.
 */
#include "conversations/peer_commands.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_table.hpp"
#include "dispatch/guards.hpp"

namespace conversations {

platform::Status check_id_list(std::string_view list, std::string_view name) {
  // An empty list has no ids and passes; without this line the loop would validate one empty id.
  if (list.empty()) return {};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // Pieces are taken as they stand, with no trimming: "a,b" gives "a" and "b", while "a," gives
    // "a" and an empty id, which is validated too.
    const std::string_view id = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (auto ok = dispatch::validate_input(id, name); !ok.ok()) return ok;
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
}

platform::Status check_connection_commitments(std::string_view connections, std::string_view name) {
  // The page bridge has bounded the argument's size and depth already.
  const auto list = nlohmann::json::parse(connections, nullptr, false);
  // With exceptions off, text that does not parse becomes a discarded value, which is no array and
  // so returns here. Only string commitments inside objects are checked.
  if (!list.is_array()) return {};
  for (const auto& element : list) {
    if (!element.is_object()) continue;
    const auto it = element.find("commitment");
    if (it == element.end() || !it->is_string()) continue;
    if (auto ok = dispatch::validate_input(it->get_ref<const std::string&>(), name); !ok.ok()) return ok;
  }
  return {};
}

namespace {

using Values = platform::Result<std::vector<std::string>>;

// The row's own values once the lists have passed.
Values row_values(dispatch::CallContext& ctx) { return dispatch::request_values(ctx.spec, ctx.request_args()); }

}  // namespace

void install_peer_commands(dispatch::CommandTable& table) {
  dispatch::install_values(table, "create_p2p_session", {"localVelms", "remoteCommitments"},
                           [](dispatch::CallContext& ctx, const std::string& local, const std::string& remote) -> Values {
                             if (auto ok = check_id_list(local, "local_velms"); !ok.ok()) return ok.error();
                             if (auto ok = check_id_list(remote, "remote_commitments"); !ok.ok()) return ok.error();
                             return row_values(ctx);
                           });
  // These commands can share one handler because it takes the row from ctx and not from the loop's
  // name.
  for (std::string_view name : {"start_p2p_conversation", "inject_p2p_block", "send_p2p_user_message",
                                "continue_p2p_conversation"}) {
    dispatch::install_values(table, name, {"localVelms", "remoteConnections"},
                             [](dispatch::CallContext& ctx, const std::string& local, const std::string& remote) -> Values {
                               if (auto ok = check_id_list(local, "local_velms"); !ok.ok()) return ok.error();
                               if (auto ok = check_connection_commitments(remote, "remote_connections"); !ok.ok()) {
                                 return ok.error();
                               }
                               return row_values(ctx);
                             });
  }
}

}  // namespace conversations
