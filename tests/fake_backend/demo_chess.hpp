#pragma once
// The chess rules the demo's velms play by: a position read from and written to FEN, its legal
// moves (castling, en passant and promotion included), a move's SAN, and how a game stands (check,
// checkmate, stalemate, the fifty-move rule). A velm's answer is any legal move.

#include <optional>
#include <string>
#include <vector>

namespace demo_chess {

struct Position {
  // Squares a1 = 0 .. h8 = 63; '.' for an empty one, "PNBRQK" white, "pnbrqk" black.
  std::string board = std::string(64, '.');
  bool white_to_move = true;
  std::string castling;  // of "KQkq", empty for none
  int en_passant = -1;   // the square a pawn passed over, else -1
  int halfmove = 0;
  int fullmove = 1;
};

struct Move {
  int from = 0;
  int to = 0;
  char promotion = 0;  // 'q', 'r', 'b' or 'n' when a pawn promotes

  bool operator==(const Move&) const = default;
};

inline constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::optional<Position> from_fen(const std::string& fen);
std::string to_fen(const Position& p);

std::vector<Move> legal_moves(const Position& p);
// The legal move a UCI text names ("e2e4", "e7e8q"; a promotion without its letter is a queen's).
std::optional<Move> find_move(const Position& p, const std::string& uci);
std::string uci(const Move& m);
// The move's SAN in the position before it ("Nf3", "exd5", "O-O", "e8=Q+", "Qh4#").
std::string san(const Position& p, const Move& m);
Position play(const Position& p, const Move& m);

bool in_check(const Position& p);

enum class Outcome { playing, checkmate, stalemate, fifty_moves };
Outcome outcome(const Position& p);

}  // namespace demo_chess
