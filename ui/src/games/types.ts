// The chess records as the backend sends them. The shell passes these replies through untyped;
// the arena reads only the fields below.

export type Colour = 'white' | 'black';
export type GameMode = 'human-vs-velm' | 'velm-vs-velm';
export type ColourChoice = Colour | 'random';

export interface ChessPlayer {
  id?: string | null;
  type?: string | null;
  name?: string | null;
}

export interface ChessMoveEntry {
  move_number: number;
  player: string;
  san: string;
  uci: string;
}

export interface ChessChatMessage {
  sender_type: string;
  sender_id?: string | null;
  message: string;
  move_number?: number | null;
}

export interface ChessDrawOffer {
  offered_by: string;
  timestamp?: number;
}

export interface ChessGame {
  game_id: string;
  game_type: string;
  fen: string;
  moves: ChessMoveEntry[];
  white_player: ChessPlayer;
  black_player: ChessPlayer;
  status: string;
  current_turn?: Colour | null;
  total_moves: number;
  chat_messages: ChessChatMessage[];
  pending_draw_offer?: ChessDrawOffer | null;
  start_time?: string;
  your_color?: Colour | null;
}

export interface ChessGameState {
  fen: string;
  moves?: ChessMoveEntry[];
  total_moves?: number;
  status?: string;
  is_game_over?: boolean;
  is_checkmate?: boolean;
  is_stalemate?: boolean;
  is_draw?: boolean;
  chat_messages?: ChessChatMessage[];
  pending_draw_offer?: ChessDrawOffer | null;
}

export interface ChessStats {
  elo?: number;
  wins?: number;
  losses?: number;
  draws?: number;
  checkmate_wins?: number;
  total_games?: number;
  total_xp_earned?: number;
}

interface Reply {
  success?: boolean;
  error?: string;
}

export interface StartGameReply extends Reply {
  game_id?: string;
  fen?: string;
  white_player?: ChessPlayer;
  black_player?: ChessPlayer;
}

export interface GameStateReply extends Reply {
  has_active_game?: boolean;
  game?: ChessGame;
}

export interface MakeMoveReply extends Reply {
  fen?: string;
  move_number?: number;
  game_over?: boolean;
  result?: string;
  termination?: string;
}

export interface VelmMoveReply extends Reply {
  game_state?: ChessGameState;
}

export interface ChatReply extends Reply {
  game_state?: { chat_messages?: ChessChatMessage[] };
}

export interface DrawOfferReply extends Reply {
  pending_draw_offer?: ChessDrawOffer | null;
}

export interface StatsReply extends Reply {
  stats?: ChessStats;
}

/** What the user's move routine answers the board. */
export interface MoveOutcome {
  success: boolean;
  error?: string;
}

export const INITIAL_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
