/*
 * Puts a colour check in front of the three commands that name a side of the board. Each handler
 * takes the named argument as text, returns the check's error when it is neither colour, and
 * otherwise returns the values that the row itself asks for.
 */
#include "games/commands.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "dispatch/command_table.hpp"
#include "games/rows.hpp"

namespace games {

platform::Status check_colour(std::string_view colour, std::string_view name) {
  if (colour == "white" || colour == "black") return {};
  return platform::make_error(fmt::format("{} must be 'white' or 'black'", name));
}

namespace {

// The row's own values once the colour passed.
template <std::size_t N>
void install_colour_check(dispatch::CommandTable& table, std::string_view command, const std::string_view (&key)[N],
                          std::string_view name) {
  // The handler keeps name as a view, so it must point at text that outlives the table, as the
  // string literals in install_commands do.
  dispatch::install_values(table, command, key,
                           [name](dispatch::CallContext& ctx, const std::string& colour)
                               -> platform::Result<std::vector<std::string>> {
                             if (auto ok = check_colour(colour, name); !ok.ok()) return ok.error();
                             return dispatch::request_values(ctx.spec, ctx.request_args());
                           });
}

}  // namespace

void install_commands(dispatch::CommandTable& table) {
  install_colour_check(table, "resign_game", {"resigningPlayer"}, "resigning_player");
  install_colour_check(table, "offer_draw", {"offeringPlayer"}, "offering_player");
  install_colour_check(table, "respond_to_draw", {"respondingPlayer"}, "responding_player");
}

}  // namespace games
