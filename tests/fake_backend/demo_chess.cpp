// The demo's chess rules: see demo_chess.hpp. Moves are generated square by square on a plain
// 64-square board, then kept only when the mover's king is not attacked afterwards.

#include "demo_chess.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace demo_chess {
namespace {

// Reads and writes chess positions as FEN, lists the legal moves of the side to move, plays them
// and names them as UCI or SAN. No state is kept between calls: play copies the position it is
// given and returns the next one. legal_moves filters pseudo_moves by playing each candidate and
// asking attacked about the mover's king, and find_move, outcome and san build on that list. A
// caller normally starts with from_fen, turns text into a move with find_move, and hands that move
// to play or san with the position it was found in.
int file_of(int sq) { return sq % 8; }
int rank_of(int sq) { return sq / 8; }
bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
bool is_white(char piece) { return piece >= 'A' && piece <= 'Z'; }
// The empty square '.' has to be ruled out first: is_white is false for it too, so it would
// otherwise pass for a black piece.
bool is_own(char piece, bool white) { return piece != '.' && is_white(piece) == white; }
bool is_enemy(char piece, bool white) { return piece != '.' && is_white(piece) != white; }
char kind(char piece) { return static_cast<char>(std::tolower(static_cast<unsigned char>(piece))); }

// Squares run from 0 (a1) along each rank to 63 (h8): 28 has file 4 and rank 3, so it is e4.
std::string square_name(int sq) { return {static_cast<char>('a' + file_of(sq)), static_cast<char>('1' + rank_of(sq))}; }
int square_of(const std::string& text) {
  if (text.size() != 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return -1;
  return (text[1] - '1') * 8 + (text[0] - 'a');
}

constexpr int kKnight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int kKing[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int kDiagonal[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int kStraight[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Whether a piece of the side `by_white` attacks the square.
bool attacked(const Position& p, int sq, bool by_white) {
  const int f = file_of(sq);
  const int r = rank_of(sq);
  // Off the board reads as empty, so the pawn, knight and king offsets below need no bounds checks
  // and cannot wrap round to the other edge.
  const auto piece_at = [&](int file, int rank) { return on_board(file, rank) ? p.board[rank * 8 + file] : '.'; };
  const auto is = [&](char piece, char k) { return piece != '.' && is_white(piece) == by_white && kind(piece) == k; };
  // A white pawn attacks from the rank below, a black one from the rank above.
  const int from_rank = by_white ? r - 1 : r + 1;
  if (is(piece_at(f - 1, from_rank), 'p') || is(piece_at(f + 1, from_rank), 'p')) return true;
  for (const auto& d : kKnight) {
    if (is(piece_at(f + d[0], r + d[1]), 'n')) return true;
  }
  for (const auto& d : kKing) {
    if (is(piece_at(f + d[0], r + d[1]), 'k')) return true;
  }
  // Walks each direction to the first piece met; that piece either attacks along the line or
  // blocks whatever stands behind it.
  const auto slides = [&](const int (&dirs)[4][2], char a, char b) {
    for (const auto& d : dirs) {
      for (int nf = f + d[0], nr = r + d[1]; on_board(nf, nr); nf += d[0], nr += d[1]) {
        const char piece = p.board[nr * 8 + nf];
        if (piece == '.') continue;
        if (is(piece, a) || is(piece, b)) return true;
        break;
      }
    }
    return false;
  };
  return slides(kDiagonal, 'b', 'q') || slides(kStraight, 'r', 'q');
}

// Returns -1 when that king is not on the board; callers test for this before they use the result
// as a square.
int king_square(const Position& p, bool white) {
  const char king = white ? 'K' : 'k';
  for (int sq = 0; sq < 64; ++sq) {
    if (p.board[sq] == king) return sq;
  }
  return -1;
}

bool has_right(const Position& p, char right) { return p.castling.find(right) != std::string::npos; }

// Moves by each piece's own pattern, without asking whether they leave the mover's king attacked;
// legal_moves does that. Only castling looks at attacks here, since the king's start and the
// square it crosses are no longer visible once the move is played.
std::vector<Move> pseudo_moves(const Position& p) {
  std::vector<Move> out;
  const bool white = p.white_to_move;
  for (int from = 0; from < 64; ++from) {
    const char piece = p.board[from];
    if (!is_own(piece, white)) continue;
    const int f = file_of(from);
    const int r = rank_of(from);
    const auto add = [&](int to) { out.push_back({from, to, 0}); };
    const auto steps = [&](const int (&dirs)[8][2]) {
      for (const auto& d : dirs) {
        if (on_board(f + d[0], r + d[1]) && !is_own(p.board[(r + d[1]) * 8 + f + d[0]], white)) add((r + d[1]) * 8 + f + d[0]);
      }
    };
    const auto slides = [&](const int (&dirs)[4][2]) {
      for (const auto& d : dirs) {
        for (int nf = f + d[0], nr = r + d[1]; on_board(nf, nr); nf += d[0], nr += d[1]) {
          const char target = p.board[nr * 8 + nf];
          if (is_own(target, white)) break;
          add(nr * 8 + nf);
          if (target != '.') break;
        }
      }
    };
    switch (kind(piece)) {
      case 'p': {
        const int dir = white ? 1 : -1;
        const int last = white ? 7 : 0;
        const auto pawn_to = [&](int to) {
          if (rank_of(to) == last) {
            // Reaching the last rank gives four moves with the same squares, told apart only by
            // the promotion letter, which is lower case for both sides.
            for (const char promo : {'q', 'r', 'b', 'n'}) out.push_back({from, to, promo});
          } else {
            add(to);
          }
        };
        const int ahead = from + 8 * dir;
        if (on_board(f, r + dir) && p.board[ahead] == '.') {
          pawn_to(ahead);
          const int start = white ? 1 : 6;
          // Nested under the single step, so both squares must be empty. From the start rank, two
          // steps stay on the board and never reach the last rank, so plain add is enough.
          if (r == start && p.board[ahead + 8 * dir] == '.') add(ahead + 8 * dir);
        }
        for (const int df : {-1, 1}) {
          if (!on_board(f + df, r + dir)) continue;
          const int to = (r + dir) * 8 + f + df;
          // The en passant square is itself empty, hence the separate test. With none set it is
          // -1, which no square on the board equals.
          if (is_enemy(p.board[to], white) || to == p.en_passant) pawn_to(to);
        }
        break;
      }
      case 'n': steps(kKnight); break;
      case 'b': slides(kDiagonal); break;
      case 'r': slides(kStraight); break;
      case 'q':
        slides(kDiagonal);
        slides(kStraight);
        break;
      case 'k': {
        steps(kKing);
        const int home = white ? 4 : 60;
        // A king in check may not castle, and one away from e1 (4) or e8 (60) has no castling to
        // consider.
        if (from != home || attacked(p, from, !white)) break;
        const auto empty = [&](int sq) { return p.board[sq] == '.'; };
        const auto safe = [&](int sq) { return !attacked(p, sq, !white); };
        // The rook is looked for as well as the right, because from_fen takes the castling field
        // as written, without comparing it with the board.
        if (has_right(p, white ? 'K' : 'k') && p.board[home + 3] == (white ? 'R' : 'r') && empty(home + 1) &&
            empty(home + 2) && safe(home + 1) && safe(home + 2)) {
          add(home + 2);
        }
        // Three squares must be empty but only two unattacked: the rook crosses the b-file square
        // (home - 3), the king does not.
        if (has_right(p, white ? 'Q' : 'q') && p.board[home - 4] == (white ? 'R' : 'r') && empty(home - 1) &&
            empty(home - 2) && empty(home - 3) && safe(home - 1) && safe(home - 2)) {
          add(home - 2);
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

void drop_right(std::string& rights, char right) {
  if (const auto at = rights.find(right); at != std::string::npos) rights.erase(at, 1);
}

}  // namespace

// Returns nothing unless the first four fields are there, every rank adds up to eight files, the
// side is "w" or "b" and both kings are found.
std::optional<Position> from_fen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  // These stand when the text ends after the en passant field, as the two counters are optional.
  int halfmove = 0;
  int fullmove = 1;
  if (!(in >> placement >> side >> castling >> ep)) return std::nullopt;
  in >> halfmove >> fullmove;
  // Digits in the placement only move the file on and write nothing, so empty squares keep what a
  // new Position holds.
  Position p;
  // FEN lists the ranks from the eighth down to the first, so the board is filled from index 56
  // and ends with rank 0.
  int rank = 7;
  int file = 0;
  for (const char c : placement) {
    if (c == '/') {
      if (file != 8) return std::nullopt;
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else if (std::string("pnbrqkPNBRQK").find(c) != std::string::npos) {
      // Checked before the write, so a ninth piece in a rank or a ninth rank cannot index outside
      // its row.
      if (file > 7 || rank < 0) return std::nullopt;
      p.board[rank * 8 + file++] = c;
    } else {
      return std::nullopt;
    }
    if (file > 8) return std::nullopt;
  }
  if (rank != 0 || file != 8 || (side != "w" && side != "b")) return std::nullopt;
  if (king_square(p, true) < 0 || king_square(p, false) < 0) return std::nullopt;
  p.white_to_move = side == "w";
  p.castling = castling == "-" ? "" : castling;
  // A field that names no square gives -1 from square_of, the same as "-".
  p.en_passant = ep == "-" ? -1 : square_of(ep);
  p.halfmove = halfmove;
  p.fullmove = fullmove;
  return p;
}

std::string to_fen(const Position& p) {
  std::string out;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = p.board[rank * 8 + file];
      if (c == '.') {
        ++empty;
        continue;
      }
      if (empty) out += static_cast<char>('0' + empty);
      empty = 0;
      out += c;
    }
    if (empty) out += static_cast<char>('0' + empty);
    if (rank) out += '/';
  }
  out += p.white_to_move ? " w " : " b ";
  out += p.castling.empty() ? "-" : p.castling;
  out += ' ';
  out += p.en_passant < 0 ? "-" : square_name(p.en_passant);
  out += ' ' + std::to_string(p.halfmove) + ' ' + std::to_string(p.fullmove);
  return out;
}

// Does not check that the move is legal: legal_moves relies on this to try moves that may leave
// the king attacked. The mover's colour comes from the piece on the from square.
Position play(const Position& p, const Move& m) {
  Position n = p;
  const char piece = p.board[m.from];
  const bool white = is_white(piece);
  const bool capture = p.board[m.to] != '.';
  n.board[m.to] = piece;
  n.board[m.from] = '.';
  if (kind(piece) == 'p') {
    // A white pawn going from e5 (36) to d6 (43) en passant removes the black pawn on 43 - 8 = 35,
    // d5.
    if (m.to == p.en_passant) n.board[m.to + (white ? -8 : 8)] = '.';  // the pawn that passed
    if (m.promotion) n.board[m.to] = white ? static_cast<char>(std::toupper(m.promotion)) : m.promotion;
  }
  if (kind(piece) == 'k' && std::abs(m.to - m.from) == 2) {
    // The rook jumps over the king.
    const bool king_side = m.to > m.from;
    // For White's king on 4, the rook goes from 7 to 5 on the king's side and from 0 to 3 on the
    // queen's side.
    const int rook_from = king_side ? m.from + 3 : m.from - 4;
    const int rook_to = king_side ? m.from + 1 : m.from - 1;
    n.board[rook_to] = n.board[rook_from];
    n.board[rook_from] = '.';
  }
  // A king's or rook's move, or a capture on a rook's corner, ends that castling right.
  for (const int sq : {m.from, m.to}) {
    if (sq == 4) {
      drop_right(n.castling, 'K');
      drop_right(n.castling, 'Q');
    }
    if (sq == 60) {
      drop_right(n.castling, 'k');
      drop_right(n.castling, 'q');
    }
    if (sq == 7) drop_right(n.castling, 'K');
    if (sq == 0) drop_right(n.castling, 'Q');
    if (sq == 63) drop_right(n.castling, 'k');
    if (sq == 56) drop_right(n.castling, 'q');
  }
  // Set after every double step, whether or not an enemy pawn could take: e2 (12) to e4 (28) gives
  // 20, e3. Any other move clears it, so the chance lasts one move.
  n.en_passant = kind(piece) == 'p' && std::abs(m.to - m.from) == 16 ? (m.from + m.to) / 2 : -1;
  // An en passant capture lands on an empty square, so capture is false for it, but the pawn test
  // resets the count anyway.
  n.halfmove = kind(piece) == 'p' || capture ? 0 : p.halfmove + 1;
  if (!white) ++n.fullmove;
  n.white_to_move = !p.white_to_move;
  return n;
}

bool in_check(const Position& p) {
  const int king = king_square(p, p.white_to_move);
  return king >= 0 && attacked(p, king, !p.white_to_move);
}

std::vector<Move> legal_moves(const Position& p) {
  std::vector<Move> out;
  for (const Move& m : pseudo_moves(p)) {
    const Position after = play(p, m);
    const int king = king_square(after, p.white_to_move);
    // Playing the move has passed the turn, so the king is looked up by the side that moved, not
    // by after.white_to_move.
    if (king >= 0 && !attacked(after, king, !p.white_to_move)) out.push_back(m);
  }
  return out;
}

std::string uci(const Move& m) {
  std::string out = square_name(m.from) + square_name(m.to);
  if (m.promotion) out += m.promotion;
  return out;
}

// Takes UCI text such as "e7e8n", the promotion letter in either case. Malformed squares become -1
// and match no move, and a promotion letter on an ordinary move matches nothing either.
std::optional<Move> find_move(const Position& p, const std::string& text) {
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  const int from = square_of(text.substr(0, 2));
  const int to = square_of(text.substr(2, 2));
  const char promotion = text.size() == 5 ? static_cast<char>(std::tolower(static_cast<unsigned char>(text[4]))) : 0;
  for (const Move& m : legal_moves(p)) {
    if (m.from != from || m.to != to) continue;
    // Without a letter, a promotion is taken as a queen: "e7e8" finds the move that uci writes as
    // "e7e8q".
    if (m.promotion == promotion || (promotion == 0 && m.promotion == 'q')) return m;
  }
  return std::nullopt;
}

Outcome outcome(const Position& p) {
  // Comes before the move count, so a mate given on the hundredth half-move still counts as mate.
  if (legal_moves(p).empty()) return in_check(p) ? Outcome::checkmate : Outcome::stalemate;
  if (p.halfmove >= 100) return Outcome::fifty_moves;
  return Outcome::playing;
}

// Needs the position before the move, since the piece, the capture and its rivals are read from
// there.
std::string san(const Position& p, const Move& m) {
  const char piece = p.board[m.from];
  std::string out;
  if (kind(piece) == 'k' && std::abs(m.to - m.from) == 2) {
    out = m.to > m.from ? "O-O" : "O-O-O";
  } else {
    const bool capture = p.board[m.to] != '.' || (kind(piece) == 'p' && m.to == p.en_passant);
    if (kind(piece) == 'p') {
      if (capture) out += static_cast<char>('a' + file_of(m.from));
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(piece)));
      // Another piece of the same kind that reaches the same square: name the file, else the rank,
      // else both.
      bool other = false;
      bool same_file = false;
      bool same_rank = false;
      // Legal moves are used so that a pinned piece, which could not really go there, does not
      // force a longer name.
      for (const Move& o : legal_moves(p)) {
        if (o.to != m.to || o.from == m.from || p.board[o.from] != piece) continue;
        other = true;
        same_file = same_file || file_of(o.from) == file_of(m.from);
        same_rank = same_rank || rank_of(o.from) == rank_of(m.from);
      }
      if (other) {
        // Rooks on a1 and h1 that both reach d1 give "Rad1"; rooks on d1 and d8 that both reach d4
        // share the file, so the rank is used: "R1d4".
        if (!same_file) out += static_cast<char>('a' + file_of(m.from));
        else if (!same_rank) out += static_cast<char>('1' + rank_of(m.from));
        else out += square_name(m.from);
      }
    }
    if (capture) out += 'x';
    out += square_name(m.to);
    if (m.promotion) {
      out += '=';
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(m.promotion)));
    }
  }
  const Position after = play(p, m);
  // After the move the opponent is to move, so in_check asks about the opponent's king. Stalemate
  // gets no mark.
  if (in_check(after)) out += legal_moves(after).empty() ? '#' : '+';
  return out;
}

}  // namespace demo_chess
