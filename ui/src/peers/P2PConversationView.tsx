// The conversation between some of the user's velms and velms of other users across the hub: the
// participants, the invitation of connections, the turns and the actions of the user's velms in
// order, progress, errors, and the input through which the user starts the conversation or joins it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { useFeatureApi } from '../shell/featureApis';
import type { ConversationTurn, Velm } from '../shell/generated/commands';
import { pickTextFile } from './attachText';
import { FailureText } from '../common/FailureText';
import { orderItems } from './p2pContent';
import { ACCENT, InputBar, InvitePanel, ParticipantStrip, ProgressBubble, REMOTE_COLOR, SessionBar, TurnBubble, participants, type TurnLook } from './P2PParts';
import { failureText, remoteCommitments, speakerOf, turnKey, type AttachedFile, type PeerConnection } from './p2pTurns';
import { avatarOf } from './velmAvatar';
import { useActionCards } from './useActionCards';
import { useP2PConversation } from './useP2PConversation';
import { appendHeard, usePeerDictation } from './usePeerDictation';
import './peers.css';

export interface P2PViewProps {
  selectedVelms: Velm[];
  mode: 'p2p';
  velms: Velm[];
  connections: PeerConnection[];
}

/** What one velm's conversation was last shown with: it keeps them while another velm's is shown. */
interface Opened {
  selectedVelms: Velm[];
  connections: PeerConnection[];
}

/**
 * Each local velm has its own peer conversation, owned by the first selected velm: switching velms
 * shows that velm's conversation (a new one when it has none), and the one left keeps its session,
 * its turns and its draft, hidden and paused in what it shows, until its velm is shown again.
 */
export default function P2PConversationView({ selectedVelms, velms, connections }: P2PViewProps) {
  const owner = selectedVelms[0]?.velm_id ?? null;
  const [opened, setOpened] = useState<ReadonlyMap<string, Opened>>(new Map());
  useEffect(() => {
    if (owner === null) return;
    setOpened((map) => {
      const was = map.get(owner);
      if (was && was.selectedVelms === selectedVelms && was.connections === connections) return map;
      return new Map(map).set(owner, { selectedVelms, connections });
    });
  }, [owner, selectedVelms, connections]);
  const shownIds = new Set(velms.map((v) => v.velm_id));
  const owners = [...opened.keys()].filter((id) => shownIds.has(id));
  if (owner !== null && !owners.includes(owner)) owners.push(owner);
  return (
    <>
      {owner === null && (
        <div className="p2p-view p2p-empty">
          <h2>P2P Network Conversation</h2>
          <p>Select at least one Velm to start a P2P conversation</p>
        </div>
      )}
      {owners.map((id) => {
        const shown = id === owner;
        const with_ = shown ? { selectedVelms, connections } : opened.get(id)!;
        return (
          <Conversation key={id} selectedVelms={with_.selectedVelms} velms={velms} connections={with_.connections} shown={shown} />
        );
      })}
    </>
  );
}

function Conversation({ selectedVelms, velms, connections, shown }: Omit<P2PViewProps, 'mode'> & { shown: boolean }) {
  const dataDir = useAuthStore((s) => s.dataDir);
  const { TypewriterText, ToolCallCard } = useFeatureApi('chat-parts');
  const [input, setInput] = useState('');
  const [files, setFiles] = useState<AttachedFile[]>([]);
  const c = useP2PConversation({ selectedVelms, allVelms: velms, connections, input, setInput, files, setFiles, shown });
  // A line of the user's is going: the next one entered waits for it (InputBar).
  const [lineGoing, setLineGoing] = useState(false);
  const { sendUserMessage } = c;
  const sendLine = useCallback(
    (line?: string) => {
      setLineGoing(true);
      return sendUserMessage(line).finally(() => setLineGoing(false));
    },
    [sendUserMessage],
  );
  const appendToInput = useCallback((heard: string) => setInput((value) => appendHeard(value, heard)), []);
  const dictation = usePeerDictation(appendToInput, c.setError);
  // The newest turn, not the history's length, marks a new one: once the drawn history is cut to its
  // bound, its length stays the same.
  const lastTurn = c.history.at(-1) ?? null;
  const actions = useActionCards({
    userId: c.userId, password: c.password, selectedVelms, conversationId: c.conversationId, lastTurn, active: shown && (c.running || c.processing),
  });
  const listRef = useRef<HTMLDivElement>(null);
  // To the newest message; with none yet the list stays at its top, where the participants and the
  // invitations are.
  const toEnd = () => {
    const list = listRef.current;
    if (list && list.querySelector('.p2p-turn, .p2p-action, .p2p-progress, .p2p-error')) list.scrollTo?.({ top: list.scrollHeight, behavior: 'smooth' });
  };
  useEffect(toEnd, [lastTurn, c.processing]);
  // After a turn has been typed, and while one is typed or a reply is on its way, keep the end in view.
  const anyTyping = c.typingKey !== null;
  useEffect(() => {
    if (anyTyping) return;
    const timer = setTimeout(toEnd, 100);
    return () => clearTimeout(timer);
  }, [anyTyping]);
  useEffect(() => {
    if (!anyTyping && !c.processing) return;
    const timer = setInterval(() => {
      const el = listRef.current;
      if (el && el.scrollHeight - el.scrollTop - el.clientHeight >= 50) toEnd();
    }, 300);
    return () => clearInterval(timer);
  }, [anyTyping, c.processing]);

  const own = (id: string) => velms.find((v) => v.velm_id === id) ?? null;
  const look = (t: ConversationTurn): TurnLook => {
    if (t.speaker_id === c.userId) return { color: ACCENT, avatar: null, mine: true };
    const entry = selectedVelms.find((v) => v.velm_id === t.speaker_id || (v.commitment && v.commitment === t.speaker_id)) ??
      velms.find((v) => v.velm_id === t.speaker_id || (v.commitment && v.commitment === t.speaker_id));
    if (entry) return { color: entry.favorite_color || ACCENT, avatar: avatarOf(entry, c.userId, dataDir), mine: false };
    if (connections.some((x) => x.commitment === t.speaker_id)) return { color: REMOTE_COLOR, avatar: null, mine: false };
    const found = speakerOf(t, selectedVelms, velms);
    return { color: found?.favorite_color || ACCENT, avatar: found ? avatarOf(found, c.userId, dataDir) : null, mine: false };
  };

  const attach = async () => {
    try {
      const file = await pickTextFile();
      if (file) setFiles((list) => [...list.filter((f) => f.name !== file.name), file]);
    } catch (e) {
      console.error('Failed to upload file:', e);
      c.setError(`Failed to upload file: ${failureText(e)}`);
    }
  };

  const ownCommitments = new Set(selectedVelms.map((v) => v.commitment).filter(Boolean));
  const choices = connections.filter((x) => !ownCommitments.has(x.commitment));
  const remoteCount = remoteCommitments(selectedVelms, c.remotes).length;
  const stageVelm = c.stage.velmId ? own(c.stage.velmId) : null;
  const stageColor = stageVelm?.favorite_color || '#00d9ff';
  const stageAvatar = stageVelm ? avatarOf(stageVelm, c.userId, dataDir) : null;
  const showProcessing = (c.stage.kind !== 'generating_tts' && c.processing) || c.stage.kind === 'processing' || (c.running && !c.typingKey && c.stage.kind === 'idle');
  const items = orderItems(c.history, actions);
  const hint = remoteCount > 0 || selectedVelms.length > 1 ? 'Start a P2P conversation by typing a message below' : 'Select connections above or add more local Velms to start';
  const placeholder = c.conversationId ? 'Type to join the conversation...' : `Start a P2P conversation with ${selectedVelms.map((v) => v.name).join(', ')}...`;

  return (
    <div className="p2p-view" data-owner={selectedVelms[0]?.velm_id} style={shown ? undefined : { display: 'none' }} aria-hidden={!shown || undefined}>
      {/* The hub's state stays in sight; the participants and the invitations scroll with the
          messages, so that the messages have the view's room when the text is large. */}
      {c.sessionId && <SessionBar sessionId={c.sessionId} connected={c.connected} gaveUp={c.gaveUp} remoteCount={remoteCount} onReconnect={c.reconnect} />}
      {/* A stop of its own, so that its messages scroll by the keys too. */}
      <div className="p2p-list" ref={listRef} tabIndex={0} role="region" aria-label="Conversation">
        <div className="p2p-head">
          <ParticipantStrip list={participants(selectedVelms, velms, c.remotes, connections)} />
          {!c.conversationId && choices.length > 0 && <InvitePanel choices={choices} remotes={c.remotes} connected={c.connected} onToggle={c.toggleRemote} />}
        </div>
        {items.length === 0 && <div className="p2p-hint">{hint}</div>}
        {items.map((item, i) => {
          if (item.kind === 'action') {
            const v = selectedVelms.find((x) => x.velm_id === item.action.velm_id);
            const a = item.action;
            return (
              <div key={`a-${a.velm_id}-${a.timestamp}-${a.action_type}`} className="p2p-action">
                <ToolCallCard toolName={a.action_type} input={a.parameters} result={a.result} status={a.status} accentColor={v?.favorite_color || ACCENT} label={v?.name ?? 'Unknown'} avatarUrl={v ? avatarOf(v, c.userId, dataDir) ?? undefined : undefined} />
              </div>
            );
          }
          const t = item.turn;
          const typing = c.typingKey === turnKey(t) && t.speaker_id !== c.userId;
          const ownVelm = own(t.speaker_id);
          return (
            <TurnBubble
              key={`t-${i}-${turnKey(t)}`}
              turn={t}
              look={look(t)}
              body={{ userId: c.userId, dataDir, ownVelmId: ownVelm ? ownVelm.velm_id : null, onPictureLoad: toEnd }}
              typing={typing ? <TypewriterText text={t.message} audioElement={c.audioElement} onComplete={() => c.typingDone(t)} onTextUpdate={toEnd} /> : null}
            />
          );
        })}
        {c.stage.kind === 'generating_tts' && <ProgressBubble text="generating audio..." name={c.stage.name} color={stageColor} avatar={stageAvatar} dim />}
        {c.stage.kind !== 'generating_tts' && showProcessing && <ProgressBubble text="processing response..." name={c.stage.name} color={stageColor} avatar={stageAvatar} />}
        {c.unreadable && (
          <div className="p2p-turn p2p-unreadable" data-field="unreadable-reply">
            <FailureText failure={c.unreadable} />
          </div>
        )}
        {c.error && <div className="p2p-error" role="alert">Error: {c.error}</div>}
      </div>
      <InputBar
        value={input}
        onChange={setInput}
        files={files}
        onRemoveFile={(name) => setFiles((list) => list.filter((f) => f.name !== name))}
        onAttach={() => void attach()}
        placeholder={placeholder}
        processing={c.processing}
        hasConversation={!!c.conversationId}
        running={c.running}
        onPause={c.pause}
        onResume={c.resume}
        going={lineGoing}
        onSubmit={() => void (c.conversationId ? sendLine() : c.start())}
        onSubmitLine={sendLine}
        listening={dictation.listening}
        onToggleSpeech={dictation.toggle}
      />
      {c.conversationId && (
        <div className="p2p-status">
          {c.running
            ? `🟢 Conversation running • ID: ${c.conversationId.slice(0, 8)}... • You can join anytime by typing a message`
            : `⏸️ Conversation paused • ID: ${c.conversationId.slice(0, 8)}... • Type a message or click Resume to continue`}
        </div>
      )}
    </div>
  );
}
