// The playing screen's header: the two players, whose turn it is, the draw offer and the buttons
// to offer a draw, resign or abandon.
import { GlassButton } from '../common/GlassButton';
import type { ChessGame } from '../shell/generated/commands';

export interface ArenaHeaderProps {
  game: ChessGame | null;
  onOfferDraw(): void;
  onRespond(accepting: boolean): void;
  onResign(): void;
  onAbandon(): void;
}

function DrawOffer({ game, onRespond }: { game: ChessGame; onRespond(accepting: boolean): void }) {
  const offer = game.pending_draw_offer;
  if (!offer) return null;
  if (offer.offered_by === game.your_color) return <span className="chess-badge chess-draw-badge">Draw offered...</span>;
  return (
    <span className="chess-draw">
      <span className="chess-badge chess-draw-badge">Draw offered!</span>
      <GlassButton size="sm" onClick={() => onRespond(true)}>
        Accept
      </GlassButton>
      <GlassButton size="sm" variant="secondary" onClick={() => onRespond(false)}>
        Decline
      </GlassButton>
    </span>
  );
}

export function ArenaHeader({ game, onOfferDraw, onRespond, onResign, onAbandon }: ArenaHeaderProps) {
  const whiteToMove = game?.current_turn === 'white';
  const completed = game?.status === 'completed';
  return (
    <header className="chess-header glass-card">
      <div className="chess-header-players">
        <span className="chess-dot is-white" />
        <span>{game?.white_player?.name || 'White'}</span>
        <span className="text-tertiary">vs</span>
        <span className="chess-dot is-black" />
        <span>{game?.black_player?.name || 'Black'}</span>
      </div>
      <div className="chess-header-controls">
        <span className={`chess-badge chess-turn ${whiteToMove ? 'is-white' : 'is-black'}`}>
          {whiteToMove ? 'White' : 'Black'} to move
        </span>
        {game && <DrawOffer game={game} onRespond={onRespond} />}
        <GlassButton size="sm" variant="secondary" disabled={!!game?.pending_draw_offer || completed} onClick={onOfferDraw}>
          Offer Draw
        </GlassButton>
        <GlassButton size="sm" variant="secondary" className="chess-resign" disabled={completed} onClick={onResign}>
          Resign
        </GlassButton>
        <GlassButton size="sm" variant="secondary" onClick={onAbandon}>
          Abandon
        </GlassButton>
      </div>
    </header>
  );
}
