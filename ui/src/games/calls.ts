// The chess commands as the arena calls them, with the signed-in user's id and master password.
import { command } from '../shell/commands';
import type { Colour } from './types';

export interface Who {
  userId: string;
  password: string;
  velmId: string;
}

export const chessCalls = {
  state: (w: Who) => command('get_game_state', w),
  start: (w: Who, opponentType: 'human' | 'velm', opponentId: string | null, velmColor: string) =>
    command('start_game', { ...w, gameType: 'chess', opponentType, opponentId, velmColor }),
  move: (w: Who, chessMove: string) => command('make_move', { ...w, chessMove, playerType: 'human' }),
  velmMove: (w: Who) => command('request_velm_move', w),
  end: (w: Who, result: string, termination: string) => command('end_game', { ...w, result, termination }),
  stats: (w: Who) => command('get_game_stats', { ...w, gameType: 'chess' }),
  chat: (w: Who, message: string) => command('add_game_chat', { ...w, message, senderType: 'human' }),
  offerDraw: (w: Who, offeringPlayer: Colour) => command('offer_draw', { ...w, offeringPlayer }),
  respondToDraw: (w: Who, accepting: boolean, respondingPlayer: Colour) =>
    command('respond_to_draw', { ...w, accepting, respondingPlayer }),
  resign: (w: Who, resigningPlayer: Colour) => command('resign_game', { ...w, resigningPlayer }),
  abandon: (w: Who) => command('abandon_game', w),
};

/** Whether a reply says success. */
export const ok = (reply: unknown): boolean => !!reply && (reply as { success?: unknown }).success === true;

/** The error of a reply that says success false (its own text, or a default). */
export function refusal(reply: unknown, fallback: string): string | null {
  if (!reply || typeof reply !== 'object' || (reply as { success?: unknown }).success !== false) return null;
  const error = (reply as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? error : fallback;
}
