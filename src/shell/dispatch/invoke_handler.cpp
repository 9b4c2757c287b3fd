/*
 * Fills the bare command rows with each subsystem's handlers and wraps the result in a dispatcher
 * behind the platform's command handler. The rows must exist before the installs, and the installs
 * must be done before the dispatcher takes the table, which it keeps const.
 */
#include "shell/dispatch/invoke_handler.hpp"

#include "accounts/commands.hpp"
#include "conversations/chat_commands.hpp"
#include "memory/session_commands.hpp"
#include "models/ollama.hpp"

#include <utility>

#include "agents/commands.hpp"
#include "shell/dispatch/backend_call.hpp"
#include "shell/dispatch/command_table.hpp"
#include "voice/commands.hpp"

namespace shell {

CommandTable build_command_table(ShellSeams seams) {
  CommandTable table = command_rows();
  install_shell_commands(table, std::move(seams));
  install_bridge_commands(table);
  accounts::install_account_commands(table);
  agents::install_agents_commands(table);
  conversations::install_chat_commands(table);
  memory::install_session_commands(table);
  voice::install_voice_commands(table);
  models::install_model_commands(table);
  return table;
}

std::shared_ptr<Dispatcher> make_dispatcher(ShellSeams seams) {
  return std::make_shared<Dispatcher>(build_command_table(std::move(seams)), process_task_pool());
}

platform::CommandHandler make_invoke_handler(ShellSeams seams) {
  // The returned handler shares ownership of the dispatcher, which nothing else here keeps alive.
  return make_command_handler(make_dispatcher(std::move(seams)));
}

}  // namespace shell
