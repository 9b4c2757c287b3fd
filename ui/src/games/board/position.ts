// What the board reads from a position: the rules object for a FEN, legal targets and their
// hint styles, the move text handed to the arena, captured pieces, the material balance and the
// last-move highlight.
import { Chess, type Square } from 'chess.js';
import type { CSSProperties } from 'react';
import type { ChessMoveEntry } from '../../shell/generated/commands';
import type { Colour } from '../types';

export type Styles = Record<string, CSSProperties>;

/** The rules object for a FEN; one the library cannot read gives the initial position. */
export function loadPosition(fen: string): Chess {
  return readPosition(fen).chess;
}

/** The rules object, and whether the FEN itself was readable. */
export function readPosition(fen: string): { chess: Chess; readable: boolean } {
  try {
    return { chess: new Chess(fen), readable: true };
  } catch {
    console.error('Invalid FEN:', fen);
    return { chess: new Chess(), readable: false };
  }
}

export const colourOf = (c: 'w' | 'b'): Colour => (c === 'w' ? 'white' : 'black');

/** The legal moves from a square, as hint styles: a ring on a capture, a dot elsewhere. */
export function hintStyles(chess: Chess, square: string): Styles {
  const moves = chess.moves({ square: square as Square, verbose: true });
  if (moves.length === 0) return {};
  const styles: Styles = {};
  for (const m of moves) {
    const target = chess.get(m.to);
    styles[m.to] = {
      background:
        target && target.color !== m.color
          ? 'radial-gradient(circle, rgba(255,0,0,.4) 85%, transparent 85%)'
          : 'radial-gradient(circle, rgba(0,255,136,.3) 25%, transparent 25%)',
    };
  }
  styles[square] = { background: 'rgba(0, 255, 136, 0.4)' };
  return styles;
}

const PIECE_NAMES: Record<string, string> = { p: 'pawn', n: 'knight', b: 'bishop', r: 'rook', q: 'queen', k: 'king' };

/** A square's name for a screen reader: "e2, white pawn", "e4, empty", with ", selected" on the piece picked up. */
export function squareLabel(chess: Chess, square: string, selected: string | null): string {
  const piece = chess.get(square as Square);
  const what = piece ? `${colourOf(piece.color)} ${PIECE_NAMES[piece.type]}` : 'empty';
  return `${square}, ${what}${square === selected ? ', selected' : ''}`;
}

/** The legal move from one square to another, or null. */
export function legalMove(chess: Chess, from: string, to: string) {
  return chess.moves({ square: from as Square, verbose: true }).find((m) => m.to === to) ?? null;
}

/** The UCI text of a move: always promoting to a queen when a pawn reaches the last rank. */
export function uciOf(from: string, to: string, piece: { type: string; color: 'w' | 'b' }): string {
  const promotes = piece.type === 'p' && ((piece.color === 'w' && to[1] === '8') || (piece.color === 'b' && to[1] === '1'));
  return `${from}${to}${promotes ? 'q' : ''}`;
}

const START: Record<string, number> = { q: 1, r: 2, b: 2, n: 2, p: 8 };
const ORDER = ['q', 'r', 'b', 'n', 'p'];
const WHITE_SYMBOLS: Record<string, string> = { q: '♕', r: '♖', b: '♗', n: '♘', p: '♙' };
const BLACK_SYMBOLS: Record<string, string> = { q: '♛', r: '♜', b: '♝', n: '♞', p: '♟' };
const VALUE: Record<string, number> = { p: 1, n: 3, b: 3, r: 5, q: 9, k: 0 };

function counts(chess: Chess): Record<'w' | 'b', Record<string, number>> {
  const out = { w: {} as Record<string, number>, b: {} as Record<string, number> };
  for (const row of chess.board()) {
    for (const p of row) if (p) out[p.color][p.type] = (out[p.color][p.type] ?? 0) + 1;
  }
  return out;
}

/** The pieces each side has lost, as symbols, queens first; shown in the other side's row. */
export function capturedPieces(chess: Chess): { white: string[]; black: string[] } {
  const c = counts(chess);
  const missing = (side: 'w' | 'b', symbols: Record<string, string>) =>
    ORDER.flatMap((t) => Array<string>(Math.max(0, START[t] - (c[side][t] ?? 0))).fill(symbols[t]));
  return { white: missing('w', WHITE_SYMBOLS), black: missing('b', BLACK_SYMBOLS) };
}

/** White's material minus Black's (pawn 1, knight and bishop 3, rook 5, queen 9). */
export function materialBalance(chess: Chess): number {
  let sum = 0;
  for (const row of chess.board()) for (const p of row) if (p) sum += (p.color === 'w' ? 1 : -1) * VALUE[p.type];
  return sum;
}

/** The last move's squares, from the last entry whose UCI text is long enough. */
export function lastMoveStyles(moves: ChessMoveEntry[]): Styles {
  for (let i = moves.length - 1; i >= 0; i--) {
    const uci = moves[i].uci;
    if (typeof uci === 'string' && uci.length >= 4) {
      return {
        [uci.slice(0, 2)]: { background: 'rgba(255, 255, 0, 0.4)' },
        [uci.slice(2, 4)]: { background: 'rgba(255, 255, 0, 0.5)' },
      };
    }
  }
  return {};
}

/** How the position stands. */
export function standing(chess: Chess) {
  const checkmate = chess.isCheckmate();
  const draw = chess.isDraw();
  return {
    checkmate,
    check: chess.inCheck() && !checkmate,
    stalemate: chess.isStalemate(),
    draw,
    over: checkmate || draw,
    turn: colourOf(chess.turn()),
  };
}
