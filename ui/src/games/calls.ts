// The chess commands as the arena calls them, with the signed-in user's id and master password.
import { command } from '../shell/commands';
import type {
  ChatReply,
  Colour,
  DrawOfferReply,
  GameStateReply,
  MakeMoveReply,
  StartGameReply,
  StatsReply,
  VelmMoveReply,
} from './types';

export interface Who {
  userId: string;
  password: string;
  velmId: string;
}

type Any = Record<string, unknown>;

export const chessCalls = {
  state: (w: Who) => command('get_game_state', w) as Promise<GameStateReply>,
  start: (w: Who, opponentType: 'human' | 'velm', opponentId: string | null, velmColor: string) =>
    command('start_game', { ...w, gameType: 'chess', opponentType, opponentId, velmColor }) as Promise<StartGameReply>,
  move: (w: Who, chessMove: string) => command('make_move', { ...w, chessMove, playerType: 'human' }) as Promise<MakeMoveReply>,
  velmMove: (w: Who) => command('request_velm_move', w) as Promise<VelmMoveReply>,
  end: (w: Who, result: string, termination: string) => command('end_game', { ...w, result, termination }) as Promise<Any>,
  stats: (w: Who) => command('get_game_stats', { ...w, gameType: 'chess' }) as Promise<StatsReply>,
  chat: (w: Who, message: string) => command('add_game_chat', { ...w, message, senderType: 'human' }) as Promise<ChatReply>,
  offerDraw: (w: Who, offeringPlayer: Colour) => command('offer_draw', { ...w, offeringPlayer }) as Promise<DrawOfferReply>,
  respondToDraw: (w: Who, accepting: boolean, respondingPlayer: Colour) =>
    command('respond_to_draw', { ...w, accepting, respondingPlayer }) as Promise<Any>,
  resign: (w: Who, resigningPlayer: Colour) => command('resign_game', { ...w, resigningPlayer }) as Promise<Any>,
  abandon: (w: Who) => command('abandon_game', w) as Promise<Any>,
};

/** Whether a reply says success. */
export const ok = (reply: unknown): boolean => !!reply && (reply as { success?: unknown }).success === true;

/** The error of a reply that says success false (its own text, or a default). */
export function refusal(reply: unknown, fallback: string): string | null {
  if (!reply || typeof reply !== 'object' || (reply as { success?: unknown }).success !== false) return null;
  const error = (reply as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? error : fallback;
}
