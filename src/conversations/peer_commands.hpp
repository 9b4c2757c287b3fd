#pragma once
// The peer-conversation commands with a check beyond their rows: the ids inside their list
// arguments. localVelms and remoteCommitments are ids joined with ","; remoteConnections is a JSON
// list of {"commitment", "name", "public_key"}. Each id in them passes the identifier check, named
// after its argument ("local_velms", "remote_commitments", "remote_connections"), before anything is
// sent; an empty list holds no id. The request is then the row's own.

#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "platform/core/result.hpp"

namespace conversations {

// Installs the list checks on create_p2p_session, start_p2p_conversation, inject_p2p_block,
// send_p2p_user_message and continue_p2p_conversation.
void install_peer_commands(dispatch::CommandTable& table);

// Every id of a ","-joined list passes the identifier check under `name`; the empty text holds none.
platform::Status check_id_list(std::string_view list, std::string_view name);

// Every "commitment" text of the elements of a JSON list passes the identifier check under `name`.
// A text that is no JSON list is left to the backend, as before.
platform::Status check_connection_commitments(std::string_view connections, std::string_view name);

}  // namespace conversations
