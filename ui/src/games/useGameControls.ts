// The controls beside the board: the game chat, draw offers and answers, resignation and
// abandoning. A resignation or an accepted draw leaves the finished game on screen for 2 s.
import { useCallback, useEffect, useRef } from 'react';
import { errorText } from '../shell/bridge';
import { chessCalls, ok, refusal } from './calls';
import { resignationText, userColour } from './game';
import type { ArenaState } from './useChessArena';
import { unreadAsEmpty } from '../shell/readers';
import type { ChessChatMessage, ChessDrawOffer } from '../shell/generated/commands';

export const FINISHED_GAME_SHOWN_MS = 2000;

export function useGameControls(arena: ArenaState) {
  const { who, gameRef, generation, updateFor, toIdle, setNotice, setOutcome, mode } = arena;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  /** Returns to idle after 2 s, unless another game took this one's place meanwhile. */
  const idleLater = useCallback(
    (gen: number) => {
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        if (gen === generation.current) toIdle();
      }, FINISHED_GAME_SHOWN_MS);
      timers.current.add(timer);
    },
    [generation, toIdle],
  );

  /** A call for the game on screen: its reply changes that game only, and a refusal is shown. */
  const withGame = useCallback(
    async <R,>(
      failure: string,
      call: (w: NonNullable<ReturnType<typeof who>>, colour: 'white' | 'black') => Promise<R>,
      then: (reply: R, gen: number) => void,
      needsGame = true,
    ): Promise<boolean> => {
      const w = who();
      const game = gameRef.current;
      if (!w || (needsGame && !game)) return false;
      const gen = generation.current;
      try {
        const reply = await call(w, userColour(game));
        const refused = refusal(reply, failure.replace(/:$/, ''));
        if (refused) setNotice(refused);
        then(reply, gen);
        return ok(reply);
      } catch (e) {
        console.error(failure, errorText(e));
        return false;
      }
    },
    [who, gameRef, generation, setNotice],
  );

  /** Resolves when the line was sent; rejects otherwise, so the board keeps the text. */
  const sendChat = useCallback(
    async (message: string) => {
      const sent = await withGame(
        'Failed to send chat:',
        (w) => chessCalls.chat(w, message),
        (reply, gen) => {
          const read = reply.game_state?.chat_messages;
          const messages = read ? unreadAsEmpty<ChessChatMessage>(read) : null;
          if (ok(reply) && messages) updateFor(gen)((g) => ({ ...g, chat_messages: messages }));
        },
      );
      if (!sent) throw new Error('The chat line was not sent');
    },
    [withGame, updateFor],
  );

  const offerDraw = useCallback(
    () =>
      withGame(
        'Failed to offer draw:',
        (w, colour) => chessCalls.offerDraw(w, colour),
        (reply, gen) => {
          if (!ok(reply)) return;
          updateFor(gen)((g) => ({
            ...g,
            pending_draw_offer: unreadAsEmpty<ChessDrawOffer>(reply.pending_draw_offer ?? null) ?? { offered_by: userColour(g), timestamp: Date.now() / 1000 },
          }));
        },
      ),
    [withGame, updateFor],
  );

  const respondToDraw = useCallback(
    (accepting: boolean) =>
      withGame(
        'Failed to respond to draw:',
        (w, colour) => chessCalls.respondToDraw(w, accepting, colour),
        (reply, gen) => {
          if (!ok(reply)) return;
          updateFor(gen)((g) => ({ ...g, pending_draw_offer: null, ...(accepting ? { status: 'completed' } : {}) }));
          if (accepting) idleLater(gen);
        },
      ),
    [withGame, updateFor, idleLater],
  );

  const resign = useCallback(
    () =>
      withGame(
        'Failed to resign:',
        (w, colour) => chessCalls.resign(w, colour),
        (reply, gen) => {
          if (!ok(reply)) return;
          const game = gameRef.current;
          if (game && gen === generation.current) setOutcome(resignationText(game, userColour(game), mode));
          updateFor(gen)((g) => ({ ...g, status: 'completed' }));
          idleLater(gen);
        },
      ),
    [withGame, updateFor, idleLater, gameRef, generation, setOutcome, mode],
  );

  /** Returns to idle once the call resolved, whatever the reply holds. */
  const abandon = useCallback(
    () =>
      withGame(
        'Failed to abandon game:',
        (w) => chessCalls.abandon(w),
        (_reply, gen) => {
          if (gen === generation.current) toIdle();
        },
        false,
      ),
    [withGame, generation, toIdle],
  );

  return { sendChat, offerDraw, respondToDraw, resign, abandon };
}
