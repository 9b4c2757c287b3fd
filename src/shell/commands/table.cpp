#include "shell/commands/table.hpp"

#include <utility>

#include "accounts/commands.hpp"
#include "accounts/rows.hpp"
#include "agents/commands.hpp"
#include "agents/rows.hpp"
#include "conversations/chat_commands.hpp"
#include "conversations/peer_commands.hpp"
#include "conversations/rows.hpp"
#include "games/commands.hpp"
#include "games/rows.hpp"
#include "memory/rows.hpp"
#include "memory/session_commands.hpp"
#include "models/ollama.hpp"
#include "models/rows.hpp"
#include "preferences/rows.hpp"
#include "relationships/rows.hpp"
#include "shell/commands/rows.hpp"
#include "shell/dispatch/command_table.hpp"
#include "updates/commands.hpp"
#include "updates/rows.hpp"
#include "voice/commands.hpp"
#include "voice/rows.hpp"
#include "wallet/own_runs.hpp"
#include "voice/visualizer.hpp"
#include "wallet/rows.hpp"
#include "wallet/transfer.hpp"

namespace shell {

CommandTable command_rows() {
  CommandTable table;
  for (RowList (*feature)() : {own_rows, agents::command_rows, conversations::command_rows, memory::command_rows,
                               relationships::command_rows, wallet::command_rows, voice::command_rows,
                               models::command_rows, accounts::command_rows, preferences::command_rows,
                               games::command_rows, updates::command_rows}) {
    for (auto& row : feature()) table.push_back(finish(std::move(row)));
  }
  return table;
}

CommandTable build_command_table(ShellSeams seams) {
  CommandTable table = command_rows();
  bridge::RunningCalls* running = seams.running;
  install_shell_commands(table, std::move(seams));
  install_bridge_commands(table, running);
  accounts::install_account_commands(table);
  agents::install_agents_commands(table);
  conversations::install_chat_commands(table);
  conversations::install_peer_commands(table);
  memory::install_session_commands(table);
  games::install_game_commands(table);
  voice::install_voice_commands(table);
  voice::install_visualizer_commands(table);
  models::install_model_commands(table);
  wallet::install_own_run_commands(table);
  wallet::install_transfer_checks(table);
  updates::install_update_commands(table);
  check_table(table);
  return table;
}

std::shared_ptr<Dispatcher> make_dispatcher(ShellSeams seams) {
  return std::make_shared<Dispatcher>(build_command_table(std::move(seams)), process_task_pool());
}

platform::CommandHandler make_invoke_handler(ShellSeams seams) {
  return make_command_handler(make_dispatcher(std::move(seams)));
}

}  // namespace shell
