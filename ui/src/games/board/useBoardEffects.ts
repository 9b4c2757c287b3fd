// The board's clock and its move sounds.
import { useEffect, useRef, useState } from 'react';
import type { ChessMoveEntry } from '../../shell/generated/commands';
import { ChessSounds } from '../sounds';

/** Whole seconds since the start, counted every second until the position is over. */
export function useClock(startTime: string | null | undefined, fen: string, over: boolean): number {
  const [elapsed, setElapsed] = useState(0);
  useEffect(() => {
    if (!startTime) return;
    const started = new Date(startTime).getTime();
    if (Number.isNaN(started)) return;
    const tick = () => setElapsed(Math.max(0, Math.floor((Date.now() - started) / 1000)));
    tick();
    if (over) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [startTime, fen, over]);
  return elapsed;
}

export interface SoundFlags {
  checkmate: boolean;
  check: boolean;
  draw: boolean;
}

/** One sound when the move list grows, for the latest position; the moves already there play none. */
export function useMoveSounds(moves: ChessMoveEntry[], fen: string, flags: SoundFlags): void {
  const heard = useRef(moves.length);
  useEffect(() => {
    const length = moves.length;
    if (length > heard.current) {
      const capture = moves[length - 1]?.san?.includes('x') ?? false;
      ChessSounds.playMoveSound(capture, flags.check, flags.checkmate, flags.draw);
    }
    heard.current = length;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the flags follow the position; the check runs when the list or the position changes
  }, [moves, fen]);
}
