// The user's move input: a click selects a piece of the user's and shows its legal targets, a
// second click or a drop plays the move; right-clicks set and clear red marks.
import type { Chess, Square } from 'chess.js';
import { useEffect, useState } from 'react';
import type { Colour, MoveOutcome } from '../types';
import { colourOf, hintStyles, legalMove, uciOf, type Styles } from './position';

const MARK = 'rgba(255, 0, 0, 0.4)';

export function useMoveInput(chess: Chess, mayMove: boolean, colour: Colour, onMove: (uci: string) => Promise<MoveOutcome>) {
  const [selected, setSelected] = useState<string | null>(null);
  const [hints, setHints] = useState<Styles>({});
  const [marks, setMarks] = useState<Styles>({});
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

  return { hints, marks, onSquareClick, onDrop, onRightClick };
}
