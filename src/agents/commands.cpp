/*
 * Connects the page's base64Data argument to save_cropped_avatar with the default store, so real
 * time and the system's temporary folder apply. The answer is the path as a JSON string, or the
 * error unchanged.
 */
#include "agents/commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "agents/avatar_files.hpp"
#include "agents/rows.hpp"
#include "dispatch/command_table.hpp"

namespace agents {

void install_commands(dispatch::CommandTable& table) {
  dispatch::install_handler(table, "save_cropped_avatar", {"base64Data"},
                            [](dispatch::CallContext&, const std::string& data) -> platform::Result<nlohmann::json> {
                              auto path = save_cropped_avatar(data);
                              if (!path) return path.error();
                              return nlohmann::json(std::move(path).value());
                            });
}

}  // namespace agents
