/*
 * Handles the calls that list velms and create one, from the page's arguments to the JSON it gets
 * back. Each handler runs its row's guards, builds a typed request and passes it with a matching
 * reply reader to one shared helper, which calls the backend. The first step that fails ends the
 * call with its error. Nothing is kept between calls, and the handlers are reached through the
 * command table once they are installed.
 */
#include "agents/velm_commands.hpp"

#include <utility>

#include "model/velm_requests.hpp"
#include "shell/dispatch/backend_call.hpp"
#include "shell/dispatch/command_table.hpp"
#include "shell/dispatch/guards.hpp"

namespace agents {
namespace {

// The request's positional values and flags go through the row's backend call (subcommand,
// secrets and time limit come from the row); the reply is read into its records and handed to
// the page as the records write themselves.
platform::Result<nlohmann::json> send_and_read(shell::CallContext& ctx, const model::BackendRequest& request,
                                               platform::Result<std::string> (*read_reply)(model::json)) {
  // Only the arguments are taken from the request; a failure here returns before any reply is
  // read.
  auto reply = shell::run_backend(ctx, request.args);
  if (!reply) return reply.error();
  auto written = read_reply(std::move(reply).value());
  // The backend has already answered by now, so an error here does not mean that the command was
  // not carried out.
  if (!written) return written.error();
  return shell::json_text_result(ctx, std::move(written).value());
}

platform::Result<nlohmann::json> list_velms(shell::CallContext& ctx) {
  // Guards come before the request is built, so a refused call never reaches the backend.
  if (auto guards = shell::check_guards(ctx); !guards) return guards.error();
  const auto request = model::list_velms_request(ctx.args.text("userId"), ctx.args.text("password"));
  return send_and_read(ctx, request, &model::list_velms_result);
}

platform::Result<nlohmann::json> create_velm(shell::CallContext& ctx) {
  if (auto guards = shell::check_guards(ctx); !guards) return guards.error();
  const auto& a = ctx.args;
  // Designated initializers must follow the order in which the struct declares its fields. The two
  // opt_text fields keep a missing avatar file or style apart from an empty one.
  model::CreateVelmArgs args{
      .user_id = a.text("userId"),
      .name = a.text("name"),
      .genesis_prompt = a.text("genesisPrompt"),
      .ai_provider = a.text("aiProvider"),
      .ai_model = a.text("aiModel"),
      .voice_model = a.text("voiceModel"),
      .owner_pubkey = a.text("ownerPubkey"),
      .password = a.text("password"),
      .encrypt_genesis = a.boolean("encryptGenesis"),
      .favorite_color = a.text("favoriteColor"),
      .avatar_file = a.opt_text("avatarFile"),
      .generate_avatar = a.boolean("generateAvatar"),
      .avatar_style = a.opt_text("avatarStyle"),
  };
  return send_and_read(ctx, model::create_velm_request(args), &model::create_velm_result);
}

}  // namespace

void install_velm_commands(shell::CommandTable& table) {
  shell::install_handler(table, "list_velms", list_velms);
  shell::install_handler(table, "create_velm", create_velm);
}

}  // namespace agents
