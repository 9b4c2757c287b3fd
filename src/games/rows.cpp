#include "games/rows.hpp"

#include <utility>

#include "games/records.hpp"
#include "model/generic_success.hpp"

namespace games {

dispatch::RowList command_rows() {
  using namespace dispatch::rows;
  dispatch::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- chess ----
  // Every game command sends the user id as its one positional value, then "--velm-id" and the
  // velm id, then its own flags; the password always travels as the secret "password" (the empty
  // text included). Replies pass through untouched. What changes a game (a start, a move, a velm's
  // move, a chat line, the end, a resignation, a draw offer or answer) is never sent twice; reads
  // and dropping the active game keep the runner's retry. The three commands that name a side
  // check their colour after the identifiers (games/commands.cpp). A start names its opponent velm
  // by its id, checked as "opponent_id" after the user's and the velm's when it is given.
  add(cmd("abandon_game", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("add_game_chat", {T("userId"), T("velmId"), T("message"), T("senderType"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--message", "message"),
                 flag("--sender-type", "senderType")})
          .answers<GameChatResponse>());
  add(cmd("end_game", {T("userId"), T("velmId"), T("result"), T("termination"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--result", "result"),
                 flag("--termination", "termination")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("get_game_state", {T("userId"), T("velmId"), T("password")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .answers<GameStateResponse>());
  add(cmd("get_game_stats", {T("userId"), T("velmId"), T("password"), OT("gameType")})
          .uv()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag_if_given("--game-type", "gameType")})
          .answers<GameStatsResponse>());
  add(cmd("make_move", {T("userId"), T("velmId"), T("chessMove"), T("playerType"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--move", "chessMove"),
                 flag("--player-type", "playerType")})
          .answers<MakeMoveResponse>());
  add(cmd("offer_draw", {T("userId"), T("velmId"), T("offeringPlayer"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--offering-player", "offeringPlayer")})
          .answers<DrawOfferResponse>());
  add(cmd("request_velm_move", {T("userId"), T("velmId"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId")})
          .answers<VelmMoveResponse>());
  add(cmd("resign_game", {T("userId"), T("velmId"), T("resigningPlayer"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--resigning-player", "resigningPlayer")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("respond_to_draw", {T("userId"), T("velmId"), B("accepting"), T("respondingPlayer"), T("password")})
          .uv()
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--accepting", "accepting"),
                 flag("--responding-player", "respondingPlayer")})
          .answers<model::GenericSuccessResponse>());
  add(cmd("start_game", {T("userId"), T("velmId"), T("gameType"), T("opponentType"), OT("opponentId"),
                         T("velmColor"), T("password")})
          .uv()
          .check("opponentId")
          .never_resent()
          .send({arg("userId"), flag("--velm-id", "velmId"), flag("--game-type", "gameType"),
                 flag("--opponent-type", "opponentType"), flag("--velm-color", "velmColor"),
                 flag_if_given("--opponent-id", "opponentId")})
          .answers<StartGameResponse>());
  return r;
}

}  // namespace games
