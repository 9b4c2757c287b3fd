#include "games/rows.hpp"

#include <utility>

namespace games {

shell::RowList command_rows() {
  using namespace shell::rows;
  shell::RowList r;
  auto add = [&](Row&& row) { r.push_back(std::move(row)); };

  // ---- games ----
  add(cmd("abandon_game", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("add_game_chat", {T("userId"), T("velmId"), T("message"), T("senderType"), T("password")}).uv());
  add(cmd("end_game", {T("userId"), T("velmId"), T("result"), T("termination"), T("password")}).uv());
  add(cmd("get_game_state", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("get_game_stats", {T("userId"), T("velmId"), T("password"), OT("gameType")}).uv());
  add(cmd("make_move", {T("userId"), T("velmId"), T("chessMove"), T("playerType"), T("password")}).uv());
  add(cmd("offer_draw", {T("userId"), T("velmId"), T("offeringPlayer"), T("password")}).uv());
  add(cmd("request_velm_move", {T("userId"), T("velmId"), T("password")}).uv());
  add(cmd("resign_game", {T("userId"), T("velmId"), T("resigningPlayer"), T("password")}).uv());
  add(cmd("respond_to_draw", {T("userId"), T("velmId"), B("accepting"), T("respondingPlayer"), T("password")}).uv());
  add(cmd("start_game", {T("userId"), T("velmId"), T("gameType"), T("opponentType"), OT("opponentId"),
                         T("velmColor"), T("password")})
          .uv());
  return r;
}

}  // namespace games
