// The arena's own words for sides and modes; the chess records the backend sends are the
// generated ones (shell/generated/commands).

export type Colour = 'white' | 'black';
export type GameMode = 'human-vs-velm' | 'velm-vs-velm';
export type ColourChoice = Colour | 'random';

/** What the user's move routine answers the board. */
export interface MoveOutcome {
  success: boolean;
  error?: string | null;
}

export const INITIAL_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
