// The pieces of the peer conversation screen: participants, invitations, the session bar, one
// turn, the progress bubbles and the input bar.
import { Suspense, useContext, useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { DialogLayerContext } from '../common/Dialog';
import { LabelAbove } from '../common/FieldLabel';
import { usePopover } from '../common/popover';
import { useSendQueue } from '../common/sendQueue';
import { useFeatureApi } from '../shell/featureApis';
import { convertFileSrc } from '../shell/bridge';
import { modelDisplayName } from '../common/modelDisplayName';
import type { ConversationTurn, Velm } from '../shell/generated/commands';
import { MessageBody, type BodyContext } from './MessageBody';

// The peer view's picker is smaller than the chat's: 300 by 400 px.
const P2P_EMOJI_PICKER_HEIGHT = 400;
import type { AttachedFile, PeerConnection } from './p2pTurns';

export const ACCENT = '#00d4ff';
export const REMOTE_COLOR = '#9945FF';

const shownAvatar = (src: string | null | undefined) => (!src ? null : /^http/i.test(src) ? src : convertFileSrc(src));

export function AvatarTile({ name, color, src, size }: { name: string; color: string; src: string | null; size: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  const style = { width: size, height: size, borderColor: color, boxShadow: `0 0 12px ${color}80` };
  if (!src || failed === src) {
    return (
      <span className="p2p-avatar p2p-avatar-letter" style={{ ...style, background: `linear-gradient(135deg, ${color}, ${color}40)`, fontSize: size / 2.5 }}>
        {name.charAt(0)}
      </span>
    );
  }
  return <img className="p2p-avatar" src={src} alt={name} style={style} onError={() => setFailed(src)} />;
}

export interface Participant {
  id: string;
  name: string;
  color: string;
  avatar: string | null;
  /** The label of the velm's model, as every screen shows it. */
  model: string | null;
  remote: boolean;
}

export function participants(selected: Velm[], all: Velm[], remotes: string[], connections: PeerConnection[]): Participant[] {
  const fromVelm = (v: Velm, remote: boolean): Participant => ({
    id: v.velm_id, name: v.name, color: v.favorite_color || ACCENT, avatar: shownAvatar(v.avatar_url || v.avatar_local_path), model: v.ai_model ? modelDisplayName(v.ai_model) : null, remote,
  });
  const list = selected.map((v) => fromVelm(v, false));
  for (const c of remotes) {
    const v = all.find((x) => x.commitment === c);
    const conn = connections.find((x) => x.commitment === c);
    if (v) list.push(fromVelm(v, true));
    else if (conn) list.push({ id: c, name: conn.name, color: REMOTE_COLOR, avatar: null, model: null, remote: true });
  }
  return list;
}

export function ParticipantStrip({ list }: { list: Participant[] }) {
  return (
    <div className="p2p-participants">
      {list.map((p) => (
        <div key={p.id} className="p2p-participant">
          <AvatarTile name={p.name} color={p.color} src={p.avatar} size={96} />
          <h3 style={{ color: p.color }}>
            {p.name}
            {p.remote && <span className="p2p-tag"> (P2P)</span>}
          </h3>
          <div className="p2p-model">{p.model ?? (p.remote ? 'Remote Velm' : '')}</div>
        </div>
      ))}
    </div>
  );
}

export function InvitePanel({ choices, remotes, connected, onToggle }: { choices: PeerConnection[]; remotes: string[]; connected: boolean; onToggle: (c: string) => void }) {
  return (
    <div className="p2p-invite">
      <div className="p2p-invite-head">
        <h4>Invite Connections ({remotes.length} selected)</h4>
        {connected && (
          <span className="p2p-connected">
            <span className="p2p-dot is-on" /> Connected
          </span>
        )}
      </div>
      <p>Select remote Velms to join this P2P conversation</p>
      <div className="p2p-invite-list">
        {choices.map((c) => (
          <button
            key={c.commitment}
            type="button"
            className={remotes.includes(c.commitment) ? 'p2p-invite-button is-on' : 'p2p-invite-button'}
            aria-pressed={remotes.includes(c.commitment)}
            onClick={() => onToggle(c.commitment)}
          >
            {c.name}
            {remotes.includes(c.commitment) ? ' ✓' : ''}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SessionBar({ sessionId, connected, gaveUp, remoteCount, onReconnect }: { sessionId: string; connected: boolean; gaveUp: boolean; remoteCount: number; onReconnect: () => void }) {
  return (
    <div className="p2p-session-bar">
      <span className={connected ? 'p2p-dot is-on' : 'p2p-dot is-off'} data-connected={connected} />
      <span>P2P Network</span>
      <span className="p2p-session-id">Session: {sessionId.slice(0, 8)}...</span>
      {gaveUp && (
        <span className="p2p-hub-lost" role="status">
          Disconnected from the hub
          <button type="button" className="p2p-reconnect" onClick={onReconnect}>
            Reconnect
          </button>
        </span>
      )}
      <span className="p2p-remote-count">{remoteCount} remote participant(s)</span>
    </div>
  );
}

export interface TurnLook {
  color: string;
  avatar: string | null;
  mine: boolean;
}

/** One turn, labelled with its own turn number. */
export function TurnBubble({ turn, look, body, typing }: { turn: ConversationTurn; look: TurnLook; body: BodyContext; typing: React.ReactNode }) {
  return (
    <div className={look.mine ? 'p2p-turn is-mine' : 'p2p-turn'} data-turn={turn.turn_number} style={look.mine ? undefined : { borderColor: look.color }}>
      <div className="p2p-turn-head">
        {!look.mine && look.avatar && <SmallAvatar src={look.avatar} name={turn.speaker_name} />}
        <span className="p2p-speaker" style={{ color: look.mine ? ACCENT : look.color }}>
          {turn.speaker_name}
        </span>
      </div>
      {typing ?? <MessageBody message={turn.message} ctx={body} />}
      <div className="p2p-turn-number">Turn {turn.turn_number}</div>
    </div>
  );
}

function SmallAvatar({ src, name }: { src: string; name: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img className="p2p-small-avatar" src={src} alt={name} onError={() => setFailed(true)} />;
}

export function Dots({ color }: { color: string }) {
  return (
    <span className="p2p-dots" aria-hidden="true">
      {[0, 0.15, 0.3].map((d) => (
        <span key={d} style={{ background: color, animationDelay: `${d}s` }} />
      ))}
    </span>
  );
}

export function ProgressBubble({ text, name, color, avatar, dim }: { text: string; name?: string; color: string; avatar: string | null; dim?: boolean }) {
  return (
    <div className="p2p-progress" style={{ borderColor: color }}>
      {name && <AvatarTile name={name} color={color} src={avatar} size={32} />}
      {name && <span style={{ color, opacity: dim ? 0.7 : 1 }}>{name}</span>}
      <Dots color={color} />
      <span className="p2p-progress-text">{text}</span>
    </div>
  );
}

export interface InputBarProps {
  value: string;
  onChange: (text: string) => void;
  files: AttachedFile[];
  onRemoveFile: (name: string) => void;
  onAttach: () => void;
  placeholder: string;
  processing: boolean;
  /** A line of the user's is going. */
  going?: boolean;
  hasConversation: boolean;
  running: boolean;
  onPause: () => void;
  onResume: () => void;
  onSubmit: () => void;
  /** Sends a line entered while the one before it was going (the draft left as it is); false: it did not go. */
  onSubmitLine: (line: string) => Promise<boolean> | void;
  listening: boolean;
  onToggleSpeech: () => void;
}

export function InputBar(p: InputBarProps) {
  const { EmojiPicker } = useFeatureApi('chat-parts');
  const [emojiOpen, setEmojiOpen] = useState(false);
  // The picker lies over the page where the window has the room for it, as the chat's does.
  const layer = useContext(DialogLayerContext);
  const emoji = usePopover<HTMLButtonElement, HTMLDivElement>({ open: emojiOpen, onClose: () => setEmojiOpen(false), mode: 'fixed', cap: P2P_EMOJI_PICKER_HEIGHT, initialFocus: '.emoji-search' });
  const box = useRef<HTMLTextAreaElement>(null);
  const boxId = useId();
  const insertEmoji = (emoji: string) => {
    const el = box.current;
    const start = el?.selectionStart ?? p.value.length;
    const end = el?.selectionEnd ?? start;
    p.onChange(p.value.slice(0, start) + emoji + p.value.slice(end));
    setTimeout(() => {
      el?.focus();
      el?.setSelectionRange(start + emoji.length, start + emoji.length);
    }, 0);
  };
  // The box stays usable while a line goes or a reply comes: a line entered in a conversation
  // meanwhile waits its turn (sendQueue) and goes once the view is free, in the order entered; a
  // line that fails stops the lines after it, and they come back into the box with it. A line with
  // files attached (and the first line, which starts the conversation) waits in the box instead.
  const { onSubmitLine } = p;
  const busy = p.processing || !!p.going;
  // The line whose turn it is, sent once the view is free; `settle` tells the queue how it went.
  const [turn, setTurn] = useState<{ line: string; sent: boolean; settle: (went: boolean) => void } | null>(null);
  const lines = useSendQueue(
    (line) =>
      new Promise<void>((resolve, reject) => {
        setTurn({ line, sent: false, settle: (went) => (went ? resolve() : reject(new Error('The line was not sent'))) });
      }),
    (back) => p.onChange([...back, p.value.trim() ? p.value : ''].filter(Boolean).join(' ')),
  );
  useEffect(() => {
    if (busy || !turn || turn.sent) return;
    const { line, settle } = turn;
    setTurn({ ...turn, sent: true });
    void Promise.resolve(onSubmitLine(line)).then(
      (went) => settle(went !== false),
      () => settle(false),
    );
  }, [busy, turn, onSubmitLine]);
  const waiting = lines.count - (turn?.sent ? 1 : 0);
  const queues = (busy || lines.count > 0) && p.hasConversation && p.files.length === 0;
  const canSend = (!busy || queues) && (p.value.trim() !== '' || p.files.length > 0);
  const submit = () => {
    if (!queues) {
      if (!busy) p.onSubmit();
      return;
    }
    if (!p.value.trim()) return;
    lines.enter(p.value);
    p.onChange('');
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    e.preventDefault();
    submit();
  };
  const told =
    waiting > 0
      ? `${waiting === 1 ? '1 line waits' : `${waiting} lines wait`} for the reply on its way; sent in order once it is in.`
      : busy && p.value.trim() !== ''
        ? queues
          ? 'A reply is on its way: Enter sends this line after it.'
          : 'A reply is on its way: once it is in, Enter sends this.'
        : null;
  return (
    <div className="p2p-input">
      {p.files.length > 0 && (
        <div className="p2p-chips">
          {p.files.map((f) => (
            <span key={f.name} className="p2p-chip">
              {f.name}
              <button type="button" aria-label={`Remove ${f.name}`} onClick={() => p.onRemoveFile(f.name)}>
                ✕
              </button>
            </span>
          ))}
        </div>
      )}
      {emojiOpen &&
        (() => {
          const picker = (
            <div ref={emoji.popover} className="emoji-popover p2p-emoji-popover" style={emoji.style}>
              <Suspense fallback={null}>
                <EmojiPicker onPick={insertEmoji} onClose={() => setEmojiOpen(false)} />
              </Suspense>
            </div>
          );
          return layer ? createPortal(picker, layer) : picker;
        })()}
      <div className="p2p-input-row">
        <button
          type="button"
          className={p.listening ? 'p2p-icon is-listening' : 'p2p-icon'}
          title={p.listening ? 'Stop voice input' : 'Voice input'}
          disabled={p.processing}
          onClick={p.onToggleSpeech}
        >
          {p.listening ? '⏹' : '🎤'}
        </button>
        <button type="button" className="p2p-icon" title="Attach a text file" disabled={p.processing} onClick={p.onAttach}>
          📎
        </button>
        <button
          ref={emoji.anchor}
          type="button"
          className="p2p-icon"
          title="Emoji"
          disabled={p.processing}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => setEmojiOpen((o) => !o)}
        >
          😊
        </button>
        {p.hasConversation &&
          (p.running ? (
            <button type="button" className="p2p-icon" title="Pause Conversation" disabled={p.processing} onClick={p.onPause}>
              ⏸
            </button>
          ) : (
            <button type="button" className="p2p-icon" title="Resume Conversation" disabled={p.processing} onClick={p.onResume}>
              ▶
            </button>
          ))}
        <LabelAbove htmlFor={boxId} label="Message" className="p2p-box">
          <textarea ref={box} id={boxId} rows={1} value={p.value} placeholder={p.placeholder} onChange={(e) => p.onChange(e.target.value)} onKeyDown={onKey} />
        </LabelAbove>
        <button type="button" className="p2p-send" disabled={!canSend} onClick={submit}>
          {p.hasConversation ? 'Send Message' : 'Start Conversation'}
        </button>
      </div>
      {told && (
        <p className="p2p-input-waits" role="status">
          {told}
        </p>
      )}
    </div>
  );
}
