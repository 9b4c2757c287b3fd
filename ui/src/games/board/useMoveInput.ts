// The user's move input: a click selects a piece of the user's and shows its legal targets, a
// second click or a drop plays the move; right-clicks set and clear red marks. By keyboard the board
// is one Tab stop: the arrow keys move the focus one square as the board is seen, Enter or Space on
// a piece of the user's picks it up, Enter or Space on a target square plays the move there, and
// Escape puts the piece back.
import type { Chess, Square } from 'chess.js';
import { useEffect, useState } from 'react';
import type { Colour, MoveOutcome } from '../types';
import { colourOf, hintStyles, legalMove, uciOf, type Styles } from './position';

const MARK = 'rgba(255, 0, 0, 0.4)';
const FILES = 'abcdefgh';

// One square per arrow as the board is seen: with White at the bottom up is the next rank.
const STEPS: Readonly<Record<string, readonly [number, number]>> = { ArrowUp: [0, 1], ArrowDown: [0, -1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };

/** The square one arrow key away from `square` on a board seen from `bottom`'s side; the same square at the edge. */
export function squareAfterArrow(square: string, key: string, bottom: Colour): string {
  const step = STEPS[key];
  if (!step) return square;
  const sign = bottom === 'white' ? 1 : -1;
  const file = FILES.indexOf(square[0]) + step[0] * sign;
  const rank = Number(square.slice(1)) + step[1] * sign;
  return file < 0 || file > 7 || rank < 1 || rank > 8 ? square : `${FILES[file]}${rank}`;
}

/** The words for a move the rules refuse. */
export const refusedText = (from: string, to: string): string => `${from} to ${to} is not a legal move.`;

export function useMoveInput(
  chess: Chess,
  mayMove: boolean,
  colour: Colour,
  onMove: (uci: string) => Promise<MoveOutcome>,
  onRefused: (text: string) => void = () => undefined,
) {
  const [selected, setSelected] = useState<string | null>(null);
  const [hints, setHints] = useState<Styles>({});
  const [marks, setMarks] = useState<Styles>({});
  // The square that has the board's focus (the one Tab reaches): at first the corner at the
  // bottom left as the board is seen.
  const [focused, setFocused] = useState<string>(colour === 'white' ? 'a1' : 'h8');
  // A new position ends what was selected in the old one.
  useEffect(() => {
    setSelected(null);
    setHints({});
  }, [chess]);

  const clear = () => {
    setSelected(null);
    setHints({});
  };
  const select = (square: string) => {
    setSelected(square);
    setHints(hintStyles(chess, square));
  };
  const send = (uci: string) => {
    void onMove(uci).then((outcome) => {
      if (!outcome.success) console.error('Move failed:', outcome.error);
    });
  };
  const own = (square: string) => {
    const piece = chess.get(square as Square);
    return piece && colourOf(piece.color) === colour ? piece : null;
  };

  const onSquareClick = (square: string) => {
    if (!mayMove) return;
    setMarks({});
    if (selected) {
      const move = legalMove(chess, selected, square);
      if (move) {
        send(uciOf(move.from, move.to, { type: move.piece, color: move.color }));
        clear();
      } else if (own(square)) {
        select(square);
      } else {
        if (square !== selected) onRefused(refusedText(selected, square));
        clear();
      }
    } else if (own(square)) {
      select(square);
    }
  };

  const onDrop = (from: string, to: string | null): boolean => {
    if (!to) return false;
    const move = legalMove(chess, from, to);
    if (!move) {
      if (from !== to) onRefused(refusedText(from, to));
      return false;
    }
    send(uciOf(move.from, move.to, { type: move.piece, color: move.color }));
    clear();
    return true;
  };

  const onRightClick = (square: string) =>
    setMarks((m) => {
      const next = { ...m };
      if (next[square]) delete next[square];
      else next[square] = { background: MARK };
      return next;
    });

  /**
   * A key pressed on the board, `bottom` the side seen at the bottom; true when the key was the
   * board's (the page then does nothing with it). The arrows move the focus whether or not the user
   * may move, so that the position can be read square by square.
   */
  const onKey = (key: string, bottom: Colour): boolean => {
    if (key in STEPS) {
      setFocused(squareAfterArrow(focused, key, bottom));
      return true;
    }
    if (key === 'Enter' || key === ' ') {
      if (selected) onSquareClick(focused);
      else if (mayMove && own(focused)) select(focused);
      return true;
    }
    if (key === 'Escape' && selected) {
      clear();
      return true;
    }
    return false;
  };

  return { hints, marks, selected, focused, setFocused, onSquareClick, onDrop, onRightClick, onKey };
}
