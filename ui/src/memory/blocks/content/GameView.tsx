import { isObj, str, upperFirst, type Obj } from './values';
import { counted } from '../../../common/counted';

/** A game's duration: "1h 2m 5s", "2m 5s" or "59s". */
export function gameDuration(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

export function GameView({ c }: { c: Obj }) {
  const player = (p: unknown) => (isObj(p) ? { id: str(p.id) || 'Unknown', type: str(p.type) || 'unknown' } : { id: 'Unknown', type: 'unknown' });
  const white = player(c.white_player);
  const black = player(c.black_player);
  const result = str(c.result) || '?';
  const resultText = result === '1-0' ? `${white.id} wins` : result === '0-1' ? `${black.id} wins` : result === '1/2-1/2' ? 'Draw' : result;
  const num = (v: unknown) => (typeof v === 'number' ? v : 0);
  const chat = Array.isArray(c.chat_log) ? c.chat_log : [];
  const pgn = str(c.pgn);
  const row = (mark: string, p: { id: string; type: string }, wins: boolean) => (
    <div className={`bc-player${wins ? ' tone-green' : ''}`}>
      {mark} {p.id} {p.type === 'velm' ? <span className="tag">Velm</span> : p.type === 'human' ? <span className="tag">Human</span> : null}
      {wins && ' 👑'}
    </div>
  );
  return (
    <div className="bc-box tone-box-yellow">
      <div className="bc-head">♟️ {upperFirst(str(c.game_type) || 'unknown')} Game</div>
      <p>{resultText} by {str(c.termination) || 'unknown'}</p>
      {row('⬜', white, result === '1-0')}
      <div className="muted">vs</div>
      {row('⬛', black, result === '0-1')}
      <div className="bc-figures">
        <div><strong>{num(c.total_moves)}</strong><div className="small">Moves</div></div>
        <div><strong>{gameDuration(num(c.duration_seconds))}</strong><div className="small">Duration</div></div>
        <div><strong>+{num(c.xp_earned)}</strong><div className="small">XP Earned</div></div>
      </div>
      {pgn && (
        <details>
          <summary>📋 PGN Notation ({counted(num(c.total_moves), 'move')})</summary>
          <pre className="block-raw">{pgn}</pre>
        </details>
      )}
      {chat.length > 0 && (
        <details>
          <summary>💬 Game Chat ({counted(chat.length, 'message')})</summary>
          {chat.map((m, i) => {
            const e = isObj(m) ? m : {};
            return (
              <div key={i} className="small">
                {str(e.sender_id)} {e.sender_type === 'velm' && <span className="tag">Velm</span>} Move {str(e.move_number) || '?'}: {str(e.message)}
              </div>
            );
          })}
        </details>
      )}
    </div>
  );
}
