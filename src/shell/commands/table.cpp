/*
 * Builds the program's command table in two passes: first the rows of the shell and of the
 * features are gathered into one list, then handlers are given to those rows by command name. That
 * order matters, since a handler is installed into a row that is already there. The finished table
 * goes into a dispatcher, and the dispatcher into the handler the application calls.
 */
#include "shell/commands/table.hpp"

#include <stdexcept>
#include <utility>

#include "accounts/rows.hpp"
#include "agents/rows.hpp"
#include "conversations/rows.hpp"
#include "dispatch/command_table.hpp"
#include "games/rows.hpp"
#include "memory/rows.hpp"
#include "models/rows.hpp"
#include "preferences/rows.hpp"
#include "relationships/rows.hpp"
#include "shell/commands/rows.hpp"
#include "updates/commands.hpp"
#include "updates/rows.hpp"
#include "voice/rows.hpp"
#include "config/context.hpp"
#include "platform/core/storage_room.hpp"
#include "wallet/approvals.hpp"
#include "wallet/rows.hpp"

namespace shell {

using namespace dispatch;

namespace {

// A feature's part of the table: its rows, and what gives them their handlers (null: a feature
// handed services of its own, installed below).
struct Feature {
  RowList (*rows)();
  void (*install)(CommandTable&);
};

// The features in the table's order, after the shell's own rows (whose handlers need the seams).
constexpr Feature kFeatures[] = {
    {agents::command_rows, agents::install_commands},
    {conversations::command_rows, conversations::install_commands},
    {memory::command_rows, memory::install_commands},
    {relationships::command_rows, relationships::install_commands},
    {wallet::command_rows, wallet::install_commands},
    {voice::command_rows, voice::install_commands},
    {models::command_rows, models::install_commands},
    {accounts::command_rows, accounts::install_commands},
    {preferences::command_rows, preferences::install_commands},
    {games::command_rows, games::install_commands},
    {updates::command_rows, nullptr},
};

}  // namespace

CommandTable command_rows() {
  CommandTable table;
  // The list returned by own_rows() lives until the loop ends, so its rows can be moved out
  // instead of copied.
  for (auto& row : own_rows()) table.push_back(finish(std::move(row)));
  for (const Feature& feature : kFeatures) {
    for (auto& row : feature.rows()) table.push_back(finish(std::move(row)));
  }
  return table;
}

CommandTable build_command_table(ShellSeams seams) {
  CommandTable table = command_rows();
  // Read before seams is moved into install_shell_commands below. A null pointer is passed on as
  // it is: install_bridge_commands then uses the process's list.
  bridge::RunningCalls* running = seams.running;
  if (!seams.backend) throw std::invalid_argument("the command table needs the backend's owner");
  // A second share of the owner, taken before the move, because the update commands need it after
  // seams is gone.
  std::shared_ptr<bridge::BackendLife> backend = seams.backend;
  install_shell_commands(table, std::move(seams));
  install_bridge_commands(table, running);
  for (const Feature& feature : kFeatures) {
    if (feature.install) feature.install(table);
  }
  // The approval record lies beside the page's own records, in the program's data folder.
  wallet::install_approval_commands(table, platform::web_data_folder(config::kIdentifier) / wallet::kSpendApprovalsFile);
  updates::UpdateServices update;
  update.backend = std::move(backend);
  updates::install_commands(table, std::move(update));
  // Runs last, so that it sees the rows with their handlers in place.
  check_table(table);
  return table;
}

std::shared_ptr<Dispatcher> make_dispatcher(ShellSeams seams) {
  // Refers to the list itself and not to seams, so it stays valid when seams is moved on the next
  // line. Null picks the process's list, the same choice list_running_writes makes.
  const bridge::RunningCalls& running = seams.running ? *seams.running : bridge::running_calls();
  return std::make_shared<Dispatcher>(build_command_table(std::move(seams)), process_task_pool(), process_rate_limiter(),
                                      running);
}

platform::CommandHandler make_invoke_handler(ShellSeams seams) {
  return make_command_handler(make_dispatcher(std::move(seams)));
}

}  // namespace shell
