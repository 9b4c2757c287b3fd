// The arena's rules over the game record: turns from a position, how a game ends, and the games
// built from a start and updated from the backend's replies.
import type { ChessGame, ChessGameState, MakeMoveResponse, StartGameResponse } from '../shell/generated/commands';
import type { Colour, GameMode } from './types';
import { INITIAL_FEN } from './types';

/** The side to move by the second field of a FEN text ("w": White). */
export function turnOf(fen: string): Colour {
  return fen.split(' ')[1] === 'w' ? 'white' : 'black';
}

/** The user's colour: the game's, or White when it names none. */
/** How a resignation ended the game: who resigned and who wins, by the players' names. */
export function resignationText(game: ChessGame, resigning: Colour, mode: GameMode): string {
  const name = (c: Colour) => (c === 'white' ? game.white_player?.name || 'White' : game.black_player?.name || 'Black');
  const winner = name(resigning === 'white' ? 'black' : 'white');
  return mode === 'human-vs-velm' ? `You resigned. ${winner} wins.` : `${name(resigning)} resigned. ${winner} wins.`;
}

export function userColour(game: ChessGame | null): Colour {
  // The backend names a colour "white" or "black".
  return (game?.your_color as Colour | null | undefined) ?? 'white';
}

/** The colour the first velm is started with. */
export function velmColourFor(mode: GameMode, choice: 'white' | 'black' | 'random'): string {
  if (mode === 'velm-vs-velm') return 'white';
  if (choice === 'white') return 'black';
  if (choice === 'black') return 'white';
  return 'random';
}

/** The game a successful start or rematch shows. */
export function gameFromStart(reply: StartGameResponse, yourColour: Colour | null, now: Date): ChessGame {
  return {
    game_id: reply.game_id ?? '',
    game_type: 'chess',
    fen: reply.fen ?? INITIAL_FEN,
    moves: [],
    white_player: reply.white_player ?? {},
    black_player: reply.black_player ?? {},
    status: 'active',
    current_turn: 'white',
    total_moves: 0,
    chat_messages: [],
    start_time: now.toISOString(),
    ...(yourColour ? { your_color: yourColour } : {}),
  };
}

/** The user's colour at a first start: White exactly when White's player is the human. */
export function startColour(reply: StartGameResponse): Colour {
  return reply.white_player?.type === 'human' ? 'white' : 'black';
}

/** The game after the user's move was accepted. */
export function afterUserMove(game: ChessGame, reply: MakeMoveResponse & { fen: string }): ChessGame {
  return {
    ...game,
    fen: reply.fen,
    total_moves: reply.move_number ?? game.total_moves + 1,
    current_turn: turnOf(reply.fen),
    status: reply.game_over === true ? 'completed' : 'active',
  };
}

export function isOver(state: ChessGameState): boolean {
  return !!(state.is_game_over || state.is_checkmate || state.is_stalemate || state.is_draw) || state.status === 'completed';
}

/** The result and termination of a game that a velm's move ended; the first flag that holds wins. */
export function resultOf(state: ChessGameState): { result: string; termination: string } {
  if (state.is_checkmate) return { result: turnOf(state.fen) === 'black' ? '1-0' : '0-1', termination: 'checkmate' };
  if (state.is_stalemate) return { result: '1/2-1/2', termination: 'stalemate' };
  if (state.is_draw) return { result: '1/2-1/2', termination: 'draw' };
  return { result: 'draw', termination: 'unknown' };
}

/** The game after a velm's move. */
export function afterVelmMove(game: ChessGame, state: ChessGameState): ChessGame {
  const over = isOver(state);
  return {
    ...game,
    fen: state.fen,
    moves: state.moves ?? game.moves,
    total_moves: state.total_moves || game.total_moves,
    current_turn: turnOf(state.fen),
    status: over ? 'completed' : (state.status ?? game.status),
    chat_messages: state.chat_messages ?? game.chat_messages,
    pending_draw_offer: state.pending_draw_offer ?? game.pending_draw_offer,
  };
}
