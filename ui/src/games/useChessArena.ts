// The arena's game flow: the game on screen restored from the backend, started, moved by the user
// and by velms (velm moves 500 ms apart), ended and rematched. Replies that arrive for a game no
// longer on screen (or for a velm no longer first) change nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureWith, plainFailure, type Failure } from '../common/failure';
import { errorText } from '../shell/bridge';
import { unreadAsEmpty } from '../shell/readers';
import { chessCalls, ok, refusal, type Who } from './calls';
import {
  afterUserMove,
  afterVelmMove,
  gameFromStart,
  isOver,
  resultOf,
  startColour,
  userColour,
  velmColourFor,
} from './game';
import type { ChessGame, ChessGameState, ChessMoveEntry, MakeMoveResponse } from '../shell/generated/commands';
import type { ColourChoice, GameMode, MoveOutcome } from './types';

export const VELM_MOVE_DELAY_MS = 500;

export interface ArenaInput {
  userId: string | null;
  password: string | null;
  firstId: string | null;
  secondId: string | null;
}

/** The status line's words for a velm's move: its name and the move the grown list ends with. */
export function moveNews(mover: string, before: readonly ChessMoveEntry[], after: readonly ChessMoveEntry[] | null): string {
  const last = after && after.length > before.length ? after[after.length - 1] : null;
  return last?.san ? `${mover} played ${last.san}.` : `${mover} moved.`;
}

export type GameUpdate = (update: (game: ChessGame) => ChessGame) => void;

function endGame(who: Who, result: string, termination: string): void {
  chessCalls.end(who, result, termination).catch((e) => console.error('Failed to create GAME block:', errorText(e)));
}

export function useChessArena({ userId, password, firstId, secondId }: ArenaInput) {
  const [view, setView] = useState<'idle' | 'playing'>('idle');
  const [game, setGameState] = useState<ChessGame | null>(null);
  const [busy, setBusy] = useState(false);
  // What the set-up card says went wrong: a plain sentence, the reader's text under its Details.
  const [error, setError] = useState<Failure | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  /** How the last game ended when no board says it (a resignation), until another game starts. */
  const [outcome, setOutcome] = useState<string | null>(null);
  /** What the last velm move was ("Nova played e5."), for the arena's status line; null after another act. */
  const [news, setNews] = useState<string | null>(null);
  const [choice, setChoice] = useState<ColourChoice>('random');
  const [mode, setMode] = useState<GameMode>('human-vs-velm');
  // 0 while no velm move is due; otherwise the number of the due request, so that a request made
  // again before the last one's clearing was drawn still starts its timer.
  const [velmMoveDue, setDue] = useState(0);
  const dueCount = useRef(0);
  const setVelmMoveDue = useCallback((due: boolean) => setDue((d) => (!due ? 0 : d || ++dueCount.current)), []);

  // The game as the latest reply left it, and a count that changes whenever another game (or none)
  // takes its place.
  const gameRef = useRef<ChessGame | null>(null);
  const generation = useRef(0);
  const firstRef = useRef(firstId);
  firstRef.current = firstId;

  const replaceGame = useCallback((next: ChessGame | null) => {
    generation.current += 1;
    gameRef.current = next;
    setGameState(next);
  }, []);
  /** Applies an update to the game on screen when it is still the game `gen` names. */
  const updateFor = useCallback(
    (gen: number): GameUpdate =>
      (update) => {
        if (gen !== generation.current || !gameRef.current) return;
        gameRef.current = update(gameRef.current);
        setGameState(gameRef.current);
      },
    [],
  );
  const toIdle = useCallback(() => {
    replaceGame(null);
    setVelmMoveDue(false);
    setNews(null);
    setView('idle');
  }, [replaceGame, setVelmMoveDue]);

  const who = useCallback(
    (velmId = firstId): Who | null => (userId !== null && password && velmId ? { userId, password, velmId } : null),
    [userId, password, firstId],
  );

  // Another first velm: the game on screen belongs to the one before, so the arena returns to idle
  // (the restore below brings back the new velm's game when it has one).
  const shownFor = useRef(firstId);
  useEffect(() => {
    if (shownFor.current === firstId) return;
    shownFor.current = firstId;
    toIdle();
    setNotice(null);
    setOutcome(null);
    setNews(null);
  }, [firstId, toIdle]);

  // The restore: the first velm's active game, whenever that velm, the user or the password changes.
  const restoreSeq = useRef(0);
  useEffect(() => {
    const w = who();
    if (!w) return;
    const mine = ++restoreSeq.current;
    chessCalls.state(w).then(
      (reply) => {
        if (mine !== restoreSeq.current || firstRef.current !== w.velmId) return;
        if (ok(reply) && reply.has_active_game === true && reply.game) {
          replaceGame(unreadAsEmpty<ChessGame>(reply.game));
          setView('playing');
        } else {
          const refused = refusal(reply, 'Failed to check active game');
          if (refused) setNotice(refused);
        }
      },
      (e) => console.error('Failed to check active game:', errorText(e)),
    );
  }, [who, replaceGame]);

  const opponent = (): ['human' | 'velm', string | null] =>
    mode === 'velm-vs-velm' ? ['velm', secondId] : ['human', null];

  const start = useCallback(async () => {
    const w = who();
    if (!w) return setError(plainFailure('Please select a Velm to play with'));
    if (mode === 'velm-vs-velm' && !secondId) return setError(plainFailure('Please select two Velms for Velm vs Velm mode'));
    setBusy(true);
    setError(null);
    setNotice(null);
    setOutcome(null);
    setNews(null);
    try {
      const reply = await chessCalls.start(w, ...opponent(), velmColourFor(mode, choice));
      if (firstRef.current !== w.velmId) return;
      if (ok(reply) && reply.game_id) {
        replaceGame(gameFromStart(reply, mode === 'human-vs-velm' ? startColour(reply) : null, new Date()));
        setView('playing');
        if (mode === 'velm-vs-velm') setVelmMoveDue(true);
      } else {
        setError(plainFailure(reply.error || 'Failed to start game'));
      }
    } catch (e) {
      console.error('Failed to start game:', errorText(e));
      setError(failureWith('Failed to start game', e));
    } finally {
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- opponent reads only mode and secondId, which are listed
  }, [who, mode, secondId, choice, replaceGame, setVelmMoveDue]);

  const userMove = useCallback(
    async (uci: string): Promise<MoveOutcome> => {
      const w = who();
      const g = gameRef.current;
      if (!w || !g) return { success: false, error: 'No active game' };
      if (g.current_turn !== userColour(g)) {
        setNotice('Not your turn');
        return { success: false, error: 'Not your turn' };
      }
      const gen = generation.current;
      setNotice(null);
      setNews(null);
      try {
        const reply = await chessCalls.move(w, uci);
        if (ok(reply) && reply.fen) {
          updateFor(gen)((current) => afterUserMove(current, { ...unreadAsEmpty<MakeMoveResponse>(reply), fen: reply.fen as string }));
          if (reply.game_over === true) endGame(w, reply.result || 'unknown', reply.termination || 'unknown');
          else if (mode === 'human-vs-velm' && gen === generation.current) setVelmMoveDue(true);
        } else {
          const refused = refusal(reply, 'Move refused');
          if (refused && gen === generation.current) setNotice(refused);
        }
        return { success: reply.success === true, error: reply.error };
      } catch (e) {
        console.error('Failed to make move:', errorText(e));
        return { success: false, error: errorText(e) };
      }
    },
    [who, mode, updateFor, setVelmMoveDue],
  );

  const velmMove = useCallback(async () => {
    const w = who();
    const g = gameRef.current;
    if (!w || !g) return;
    if (mode === 'human-vs-velm' && g.current_turn === userColour(g)) return;
    const onTurn = g.current_turn === 'white' ? g.white_player : g.black_player;
    const mover = onTurn?.name || (g.current_turn === 'white' ? 'White' : 'Black');
    const velmId = mode === 'velm-vs-velm' ? onTurn?.id || w.velmId : w.velmId;
    const gen = generation.current;
    setBusy(true);
    try {
      const reply = await chessCalls.velmMove({ ...w, velmId });
      const state = unreadAsEmpty<ChessGameState>(reply.game_state ?? null);
      if (ok(reply) && state) {
        const over = isOver(state);
        if (gen === generation.current) setNews(moveNews(mover, g.moves ?? [], state.moves ?? null));
        updateFor(gen)((current) => afterVelmMove(current, state));
        if (over) {
          const { result, termination } = resultOf(state);
          endGame(w, result, termination);
        } else if (mode === 'velm-vs-velm' && gen === generation.current) {
          setVelmMoveDue(true);
        }
      } else {
        const refused = refusal(reply, 'The velm could not move');
        if (refused && gen === generation.current) setNotice(refused);
      }
    } catch (e) {
      console.error('Failed to request velm move:', errorText(e));
    } finally {
      setBusy(false);
    }
  }, [who, mode, updateFor, setVelmMoveDue]);

  // The 500 ms step: one timer while a velm move is due, calling the latest routine.
  const velmMoveRef = useRef(velmMove);
  velmMoveRef.current = velmMove;
  useEffect(() => {
    if (!velmMoveDue) return;
    const timer = setTimeout(() => {
      setVelmMoveDue(false);
      void velmMoveRef.current();
    }, VELM_MOVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [velmMoveDue, setVelmMoveDue]);

  const rematch = useCallback(async () => {
    const w = who();
    if (!w) return;
    const colour = gameRef.current?.your_color === 'white' ? 'black' : 'white';
    replaceGame(null);
    setVelmMoveDue(false);
    setBusy(true);
    setError(null);
    setNotice(null);
    setOutcome(null);
    setNews(null);
    try {
      const velmColor = mode === 'human-vs-velm' && colour === 'white' ? 'black' : 'white';
      const reply = await chessCalls.start(w, ...opponent(), velmColor);
      if (firstRef.current !== w.velmId) return;
      if (ok(reply) && reply.game_id) {
        replaceGame(gameFromStart(reply, mode === 'human-vs-velm' ? colour : null, new Date()));
        if (mode === 'velm-vs-velm' || colour === 'black') setVelmMoveDue(true);
      } else {
        setError(plainFailure(reply.error || 'Failed to start rematch'));
        setView('idle');
      }
    } catch (e) {
      console.error('Failed to start rematch:', errorText(e));
      setError(failureWith('Failed to start rematch', e));
      setView('idle');
    } finally {
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- opponent reads only mode and secondId, which are listed
  }, [who, mode, secondId, replaceGame, setVelmMoveDue]);

  return {
    view,
    game,
    busy,
    error,
    notice,
    setNotice,
    outcome,
    setOutcome,
    news,
    choice,
    setChoice,
    mode,
    setMode,
    start,
    userMove,
    velmMove,
    rematch,
    toIdle,
    who,
    gameRef,
    generation,
    updateFor,
  };
}

export type ArenaState = ReturnType<typeof useChessArena>;
