/*
 * Describes chess replies as data: a struct holds the members, record_name gives its name, and
 * fields() pairs each JSON key with a member pointer, so code that walks the tuple needs to know
 * nothing else of the struct. Small records such as a player, a move or a chat line nest inside
 * larger ones, and the structs named Response are what games/rows.cpp ties to the commands. A
 * plain member goes with required and a std::optional one with optional, so the two have to change
 * together.
 */
#pragma once
// The chess replies as the arena reads them. The shell passes them on as they came; these
// records tell the interface's generated types which members it may read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/record.hpp"

namespace games {

// One side of a game: a human or a velm.
struct ChessPlayer {
  std::optional<std::string> id;
  std::optional<std::string> type;
  std::optional<std::string> name;

  static constexpr std::string_view record_name = "ChessPlayer";
  // The strings are the keys of the reply, so a C++ member can be renamed freely while a string
  // cannot. A new member also needs its entry here, or code that walks the tuple will not see it.
  // The using directive stays inside the function so that the helper called optional does not
  // spread to whoever includes this header.
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessPlayer;
    return std::tuple{optional("id", &R::id), optional("type", &R::type), optional("name", &R::name)};
  }
};

// One played move. All four members are required, so an entry lacking one of them does not fit,
// unlike ChessPlayer, where even an empty object does.
struct ChessMoveEntry {
  std::int32_t move_number = 0;
  std::string player;
  std::string san;
  // UCI text joins the from and to squares and adds a letter for a promotion: e7e8q takes a pawn
  // from e7 to e8 and makes it a queen, where san would write e8=Q.
  std::string uci;

  static constexpr std::string_view record_name = "ChessMoveEntry";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessMoveEntry;
    return std::tuple{required("move_number", &R::move_number), required("player", &R::player),
                      required("san", &R::san), required("uci", &R::uci)};
  }
};

// Only sender_type and message can be counted on. An absent move_number stays absent instead of
// becoming 0, which would look like a real number.
struct ChessChatMessage {
  std::string sender_type;
  std::optional<std::string> sender_id;
  std::string message;
  std::optional<std::int32_t> move_number;

  static constexpr std::string_view record_name = "ChessChatMessage";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessChatMessage;
    return std::tuple{required("sender_type", &R::sender_type), optional("sender_id", &R::sender_id),
                      required("message", &R::message), optional("move_number", &R::move_number)};
  }
};

// The records that hold an offer wrap it in std::optional, so no offer at all is an absent record
// and not one with an empty offered_by.
struct ChessDrawOffer {
  std::string offered_by;
  std::optional<std::int64_t> timestamp;

  static constexpr std::string_view record_name = "ChessDrawOffer";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessDrawOffer;
    return std::tuple{required("offered_by", &R::offered_by), optional("timestamp", &R::timestamp)};
  }
};

// The active game as get_game_state carries it. The side to move and the user's colour are
// "white" or "black".
struct ChessGame {
  std::string game_id;
  std::string game_type;
  // FEN already holds the side to move as its second field, w or b, whereas current_turn spells
  // out white or black, so the two cannot be compared as they stand.
  std::string fen;
  // A plain vector has no absent state, so a game without moves can only be an empty list here. In
  // ChessGameState the optional vector keeps "not sent" apart from "empty".
  std::vector<ChessMoveEntry> moves;
  ChessPlayer white_player;
  ChessPlayer black_player;
  std::string status;
  std::optional<std::string> current_turn;
  std::int32_t total_moves = 0;
  std::vector<ChessChatMessage> chat_messages;
  std::optional<ChessDrawOffer> pending_draw_offer;
  std::optional<std::string> start_time;
  std::optional<std::string> your_color;

  static constexpr std::string_view record_name = "ChessGame";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessGame;
    return std::tuple{required("game_id", &R::game_id),
                      required("game_type", &R::game_type),
                      required("fen", &R::fen),
                      required("moves", &R::moves),
                      required("white_player", &R::white_player),
                      required("black_player", &R::black_player),
                      required("status", &R::status),
                      optional("current_turn", &R::current_turn),
                      required("total_moves", &R::total_moves),
                      required("chat_messages", &R::chat_messages),
                      optional("pending_draw_offer", &R::pending_draw_offer),
                      optional("start_time", &R::start_time),
                      optional("your_color", &R::your_color)};
  }
};

// The position after a velm's move.
struct ChessGameState {
  std::string fen;
  std::optional<std::vector<ChessMoveEntry>> moves;
  std::optional<std::int32_t> total_moves;
  std::optional<std::string> status;
  // An optional bool has three states and converts to bool by presence, so a condition on the bare
  // member is also true for a sent false. Use value_or(false) or compare with true.
  std::optional<bool> is_game_over;
  std::optional<bool> is_checkmate;
  std::optional<bool> is_stalemate;
  std::optional<bool> is_draw;
  std::optional<std::vector<ChessChatMessage>> chat_messages;
  std::optional<ChessDrawOffer> pending_draw_offer;

  static constexpr std::string_view record_name = "ChessGameState";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessGameState;
    return std::tuple{required("fen", &R::fen),
                      optional("moves", &R::moves),
                      optional("total_moves", &R::total_moves),
                      optional("status", &R::status),
                      optional("is_game_over", &R::is_game_over),
                      optional("is_checkmate", &R::is_checkmate),
                      optional("is_stalemate", &R::is_stalemate),
                      optional("is_draw", &R::is_draw),
                      optional("chat_messages", &R::chat_messages),
                      optional("pending_draw_offer", &R::pending_draw_offer)};
  }
};

// Each number may be missing, so a rate needs both parts present and a divisor other than 0. With
// 3 wins in 12 total_games, multiply first: 3 * 100 / 12 gives 25, while 3 / 12 * 100 gives 0 in
// integers.
struct ChessStats {
  std::optional<std::int32_t> elo;
  std::optional<std::int32_t> wins;
  std::optional<std::int32_t> losses;
  std::optional<std::int32_t> draws;
  std::optional<std::int32_t> checkmate_wins;
  std::optional<std::int32_t> total_games;
  std::optional<std::int64_t> total_xp_earned;

  static constexpr std::string_view record_name = "ChessStats";
  static constexpr auto fields() {
    using namespace model::field;
    using R = ChessStats;
    return std::tuple{optional("elo", &R::elo),
                      optional("wins", &R::wins),
                      optional("losses", &R::losses),
                      optional("draws", &R::draws),
                      optional("checkmate_wins", &R::checkmate_wins),
                      optional("total_games", &R::total_games),
                      optional("total_xp_earned", &R::total_xp_earned)};
  }
};

// Every game reply may say success false with an error instead of its members.

// start_game.
struct StartGameResponse {
  // Look at this before the rest: a refusal with only success false and an error still fits the
  // record, since no member is required.
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<std::string> game_id;
  std::optional<std::string> fen;
  std::optional<ChessPlayer> white_player;
  std::optional<ChessPlayer> black_player;

  static constexpr std::string_view record_name = "StartGameResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = StartGameResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("game_id", &R::game_id), optional("fen", &R::fen),
                      optional("white_player", &R::white_player), optional("black_player", &R::black_player)};
  }
};

// get_game_state: the game when one is active.
struct GameStateResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<bool> has_active_game;
  // Absent in a reply such as success true with has_active_game false. Once present, it must carry
  // the required members of ChessGame.
  std::optional<ChessGame> game;

  static constexpr std::string_view record_name = "GameStateResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GameStateResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("has_active_game", &R::has_active_game), optional("game", &R::game)};
  }
};

// make_move: the position after the user's move, and the result when it ended the game.
struct MakeMoveResponse {
  // A refused move needs no more than this and error: success false with "Illegal move: e2e5"
  // leaves the other five members absent, so test fen before drawing a position from it.
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<std::string> fen;
  std::optional<std::int32_t> move_number;
  std::optional<bool> game_over;
  std::optional<std::string> result;
  std::optional<std::string> termination;

  static constexpr std::string_view record_name = "MakeMoveResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = MakeMoveResponse;
    return std::tuple{optional("success", &R::success),         optional("error", &R::error),
                      optional("fen", &R::fen),                 optional("move_number", &R::move_number),
                      optional("game_over", &R::game_over),     optional("result", &R::result),
                      optional("termination", &R::termination)};
  }
};

// request_velm_move.
struct VelmMoveResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<ChessGameState> game_state;

  static constexpr std::string_view record_name = "VelmMoveResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = VelmMoveResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("game_state", &R::game_state)};
  }
};

// The chat lines of the game after add_game_chat.
struct GameChatState {
  // This shares the key game_state with VelmMoveResponse but not the type. ChessGameState requires
  // a fen, while this record requires nothing, so a chat reply that carries only its lines fits.
  std::optional<std::vector<ChessChatMessage>> chat_messages;

  static constexpr std::string_view record_name = "GameChatState";
  static constexpr auto fields() {
    using namespace model::field;
    return std::tuple{optional("chat_messages", &GameChatState::chat_messages)};
  }
};

// add_game_chat.
struct GameChatResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<GameChatState> game_state;

  static constexpr std::string_view record_name = "GameChatResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GameChatResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("game_state", &R::game_state)};
  }
};

// offer_draw: the offer as it now stands.
struct DrawOfferResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<ChessDrawOffer> pending_draw_offer;

  static constexpr std::string_view record_name = "DrawOfferResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = DrawOfferResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error),
                      optional("pending_draw_offer", &R::pending_draw_offer)};
  }
};

// get_game_stats.
struct GameStatsResponse {
  std::optional<bool> success;
  std::optional<std::string> error;
  std::optional<ChessStats> stats;

  static constexpr std::string_view record_name = "GameStatsResponse";
  static constexpr auto fields() {
    using namespace model::field;
    using R = GameStatsResponse;
    return std::tuple{optional("success", &R::success), optional("error", &R::error), optional("stats", &R::stats)};
  }
};

}  // namespace games
