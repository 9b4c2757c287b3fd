// The board's right column: the game's figures, the velms' records and the game chat.
import { useEffect, useId, useRef, useState } from 'react';
import { FieldLabel } from '../../common/FieldLabel';
import { useFocusKept } from '../../common/focus';
import { useSendQueue } from '../../common/sendQueue';
import type { ChessChatMessage, ChessPlayer, ChessStats } from '../../shell/generated/commands';
import type { GameMode } from '../types';

export function GameStatsPanel({ elapsed, moves, balance }: { elapsed: number; moves: number; balance: number }) {
  const clock = `${Math.floor(elapsed / 60)}:${String(elapsed % 60).padStart(2, '0')}`;
  return (
    <section className="chess-panel glass-card chess-game-stats">
      <h3>Game Stats</h3>
      <dl>
        <dt>Time</dt>
        <dd>{clock}</dd>
        <dt>Moves</dt>
        <dd>{moves}</dd>
        <dt>Material</dt>
        <dd className={balance === 0 ? 'is-equal' : balance > 0 ? 'is-white' : 'is-black'}>
          {balance === 0 ? 'Equal' : balance > 0 ? `White +${balance}` : `Black +${-balance}`}
        </dd>
      </dl>
    </section>
  );
}

function Tally({ s }: { s: ChessStats | null }) {
  return (
    <div className="chess-tally">
      <span className="is-win">{s?.wins ?? 0}W</span>
      <span className="is-loss">{s?.losses ?? 0}L</span>
      <span className="is-draw">{s?.draws ?? 0}D</span>
      {(s?.checkmate_wins ?? 0) > 0 && <span>♔{s?.checkmate_wins}</span>}
    </div>
  );
}

export interface RecordPanelProps {
  gameMode: GameMode;
  permanentStats: ChessStats | null;
  whitePlayerStats: ChessStats | null;
  blackPlayerStats: ChessStats | null;
  whitePlayer: ChessPlayer;
  blackPlayer: ChessPlayer;
}

export function RecordPanel({ gameMode, permanentStats: s, whitePlayerStats, blackPlayerStats, whitePlayer, blackPlayer }: RecordPanelProps) {
  const vvv = gameMode === 'velm-vs-velm';
  if (!(s || (vvv && (whitePlayerStats || blackPlayerStats)))) return null;
  if (vvv) {
    return (
      <section className="chess-panel glass-card chess-record">
        <h3>Player Stats</h3>
        {(
          [
            ['white', whitePlayer?.name || 'White', whitePlayerStats, 'is-primary'],
            ['black', blackPlayer?.name || 'Black', blackPlayerStats, 'is-secondary'],
          ] as const
        ).map(([colour, name, stats, accent]) => (
          <div key={colour} className="chess-record-card">
            <span className={`chess-dot is-${colour}`} />
            <div>
              <div>{name}</div>
              <Tally s={stats} />
            </div>
            <span className={`chess-elo ${accent}`}>{stats?.elo ?? 1200}</span>
          </div>
        ))}
      </section>
    );
  }
  const games = s?.total_games ?? 0;
  const mates = s?.checkmate_wins ?? 0;
  const xp = s?.total_xp_earned ?? 0;
  return (
    <section className="chess-panel glass-card chess-record">
      <h3>Record</h3>
      <div className="chess-elo-big">{s?.elo ?? 1200}</div>
      <div className="text-tertiary">Elo Rating</div>
      {games > 0 && (
        <>
          <div className="chess-record-columns">
            <div className="is-win">
              {s?.wins ?? 0}
              <small>Wins</small>
            </div>
            <div className="is-loss">
              {s?.losses ?? 0}
              <small>Losses</small>
            </div>
            <div className="is-draw">
              {s?.draws ?? 0}
              <small>Draws</small>
            </div>
          </div>
          {(mates > 0 || xp > 0) && (
            <div className="chess-record-extra">
              {mates > 0 && <span>♔ {mates} checkmates</span>}
              {xp > 0 && <span>⭐ {xp} XP</span>}
            </div>
          )}
        </>
      )}
    </section>
  );
}

/** The label of a chat line's sender. */
export function senderLabel(m: ChessChatMessage, white: ChessPlayer, black: ChessPlayer): string {
  if (m.sender_type === 'human') return 'You';
  if (m.sender_id) {
    if (white?.id === m.sender_id) return white.name || 'White';
    if (black?.id === m.sender_id) return black.name || 'Black';
    return black?.name || white?.name || 'Velm';
  }
  return black?.name || 'Velm';
}

export interface ChatPanelProps {
  gameMode: GameMode;
  messages: ChessChatMessage[];
  whitePlayer: ChessPlayer;
  blackPlayer: ChessPlayer;
  onSendChat(message: string): Promise<void>;
}

const chatInput = (root: HTMLElement) => root.querySelector<HTMLElement>('.chess-chat-input input');

export function ChatPanel({ gameMode, messages, whitePlayer, blackPlayer, onSendChat }: ChatPanelProps) {
  const [input, setInput] = useState('');
  const inputId = useId();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [messages]);
  // After a line is sent, the next line is typed in the input.
  const panel = useRef<HTMLElement>(null);
  useFocusKept(panel, chatInput);

  // The box stays usable while a line goes: a line entered meanwhile goes after it, in order. Lines
  // not sent go back in front of anything typed since (the arena logged why).
  const lines = useSendQueue(
    (typed) => onSendChat(typed.trim()),
    (back) => setInput((now) => [...back, now.trim() ? now : ''].filter(Boolean).join(' ')),
  );
  const send = () => {
    if (!input.trim()) return;
    setInput('');
    lines.enter(input);
  };

  return (
    <section className="chess-panel glass-card chess-chat" ref={panel}>
      <h3>Game Chat</h3>
      <div className="chess-chat-box" ref={box}>
        {messages.length === 0 ? (
          <p className="chess-chat-empty text-tertiary">No messages yet</p>
        ) : (
          messages.map((m, i) => (
            <div key={i} className="chess-chat-line">
              <span className={m.sender_type === 'human' ? 'is-you' : 'is-velm'}>{senderLabel(m, whitePlayer, blackPlayer)}</span>
              {m.move_number ? <span className="text-tertiary"> (move {m.move_number})</span> : null}
              <div>{m.message}</div>
            </div>
          ))
        )}
      </div>
      {gameMode === 'human-vs-velm' && (
        <>
          <FieldLabel htmlFor={inputId} className="is-above chess-chat-label">
            Message
          </FieldLabel>
          <div className="chess-chat-input">
            <input
              id={inputId}
              className="glass-input"
              placeholder="Trash talk..."
              value={input}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey) {
                  e.preventDefault();
                  send();
                }
              }}
            />
            <button type="button" className="glass-button glass-button-primary glass-button-sm" disabled={!input.trim()} onClick={send}>
              Send
            </button>
          </div>
        </>
      )}
    </section>
  );
}
