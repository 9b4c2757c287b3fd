// The small parts around the board: the result and check banners, a player's row, the move
// control and the move history.
import { GlassButton } from '../../common/GlassButton';
import type { ChessMoveEntry, ChessPlayer } from '../../shell/generated/commands';
import type { Colour, GameMode } from '../types';

export function Banner({ standing, onRematch }: { standing: { over: boolean; checkmate: boolean; stalemate: boolean; draw: boolean; check: boolean; turn: Colour }; onRematch(): void }) {
  if (standing.over) {
    const text = standing.checkmate
      ? `Checkmate! ${standing.turn === 'white' ? 'Black' : 'White'} wins!`
      : standing.stalemate
        ? 'Stalemate! Draw.'
        : standing.draw
          ? 'Draw!'
          : 'Game Over';
    return (
      <div className={`chess-banner ${standing.checkmate ? 'is-success' : 'is-warning'}`}>
        <span>{text}</span>
        <GlassButton size="sm" onClick={onRematch}>
          Rematch
        </GlassButton>
      </div>
    );
  }
  if (standing.check) return <div className="chess-banner is-danger">Check!</div>;
  return null;
}

export function PlayerRow({ colour, player, onTurn, you, captured }: { colour: Colour; player: ChessPlayer; onTurn: boolean; you: boolean; captured: string[] }) {
  return (
    <div className="chess-player-row" data-colour={colour}>
      <span className={`chess-turn-dot${onTurn ? ' is-on-turn' : ''}`} />
      <span className="chess-player-name">{player?.name || (colour === 'white' ? 'White' : 'Black')}</span>
      <span className="chess-player-label text-tertiary">{you ? '(You)' : '(Velm)'}</span>
      <span className="chess-captured">{captured.join('')}</span>
    </div>
  );
}

export interface MoveControlProps {
  gameMode: GameMode;
  mayMove: boolean;
  thinking: boolean;
  onTurnName: string;
  onRequest(): void;
}

export function MoveControl({ gameMode, mayMove, thinking, onTurnName, onRequest }: MoveControlProps) {
  if (gameMode === 'human-vs-velm' && mayMove) return <div className="chess-your-turn">Your turn!</div>;
  const label =
    gameMode === 'human-vs-velm' ? (thinking ? 'Thinking...' : 'Request Move') : thinking ? `${onTurnName} thinking...` : `${onTurnName}'s Move`;
  return (
    <GlassButton className="chess-move-button" disabled={thinking} onClick={onRequest}>
      {thinking && <span className="chess-spinner" aria-hidden />}
      {label}
    </GlassButton>
  );
}

export function MoveHistory({ moves }: { moves: ChessMoveEntry[] }) {
  const rows: { white?: string; black?: string }[] = [];
  for (const m of moves) {
    const index = Math.ceil(m.move_number / 2) - 1;
    if (index < 0) continue;
    rows[index] ??= {};
    if (m.player === 'white') rows[index].white = m.san;
    else rows[index].black = m.san;
  }
  return (
    <section className="chess-history glass-card">
      <h3>Move History</h3>
      {moves.length === 0 ? (
        <p className="text-tertiary">No moves yet</p>
      ) : (
        <ol className="chess-history-list">
          {rows.map((row, i) =>
            row ? (
              <li key={i} className={i === rows.length - 1 ? 'is-newest' : ''}>
                <span className="chess-history-number">{i + 1}.</span>
                <span>{row.white ?? '...'}</span>
                <span>{row.black ?? ''}</span>
              </li>
            ) : null,
          )}
        </ol>
      )}
    </section>
  );
}
