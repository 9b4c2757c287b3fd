// The user's move input: a click selects a piece of the user's and shows its legal targets, a
// second click or a drop plays the move; right-clicks set and clear red marks. By keyboard, Enter or
// Space on a piece of the user's picks it up, each arrow key moves the target one square as the
// board is seen, Enter or Space plays the move to the target and Escape puts the piece back.
import type { Chess, Square } from 'chess.js';
import { useEffect, useState } from 'react';
import type { Colour, MoveOutcome } from '../types';
import { colourOf, hintStyles, legalMove, uciOf, type Styles } from './position';

const MARK = 'rgba(255, 0, 0, 0.4)';
const CURSOR = 'inset 0 0 0 3px #00ff88';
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

export function useMoveInput(chess: Chess, mayMove: boolean, colour: Colour, onMove: (uci: string) => Promise<MoveOutcome>) {
  const [selected, setSelected] = useState<string | null>(null);
  const [hints, setHints] = useState<Styles>({});
  const [marks, setMarks] = useState<Styles>({});
  // The keyboard's target square while a piece is picked up by keyboard.
  const [cursor, setCursor] = useState<string | null>(null);
  // A new position ends what was selected in the old one.
  useEffect(() => {
    setSelected(null);
    setHints({});
    setCursor(null);
  }, [chess]);

  const clear = () => {
    setSelected(null);
    setHints({});
    setCursor(null);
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
        clear();
      }
    } else if (own(square)) {
      select(square);
    }
  };

  const onDrop = (from: string, to: string | null): boolean => {
    if (!to) return false;
    const move = legalMove(chess, from, to);
    if (!move) return false;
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
   * A key pressed on the board, `focused` the square of the piece that has the focus, `bottom` the
   * side seen at the bottom; true when the key was the board's (the page then does nothing with it).
   */
  const onKey = (key: string, focused: string | null, bottom: Colour): boolean => {
    if (!mayMove) return false;
    if (key === 'Enter' || key === ' ') {
      if (selected && cursor) {
        const target = cursor;
        onSquareClick(target);
        if (!legalMove(chess, selected, target) && own(target)) setCursor(target);
        return true;
      }
      if (focused && own(focused)) {
        select(focused);
        setCursor(focused);
      }
      // Taken on any square: the board view's own drag by keyboard (half a square per arrow) never starts.
      return focused !== null;
    }
    if (key in STEPS) {
      if (!selected) return false;
      setCursor(squareAfterArrow(cursor ?? selected, key, bottom));
      return true;
    }
    if (key === 'Escape' && selected) {
      clear();
      return true;
    }
    return false;
  };

  /** The styles of the squares with the keyboard's target outlined over what its square shows. */
  const withCursor = (styles: Styles): Styles => (cursor ? { ...styles, [cursor]: { ...styles[cursor], boxShadow: CURSOR } } : styles);
  return { hints, marks, cursor, withCursor, onSquareClick, onDrop, onRightClick, onKey };
}
