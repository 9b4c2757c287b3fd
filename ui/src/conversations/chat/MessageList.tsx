// The conversation as a list: the messages with their tool cards, the turn in flight (cards,
// "Generating audio...", the streamed text, the waiting line), a failed turn with Retry and
// Discard, and what Stream Mode hears.
import { velmColor } from '../../common/color';
import { ErrorText } from '../../common/ErrorText';
import { Fragment, type RefObject, type UIEvent } from 'react';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import { MissedUpdates } from '../../common/MissedUpdates';
import type { MissedCount } from '../../shell/missedEvents';
import type { PlaybackClock } from '../../shell/audio';
import type { Velm } from '../../shell/generated/commands';
import type { ChatMessage } from '../ChatStore';
import { cleanReplyText } from '../replyText';
import { Pictures, RichText, type PictureContext } from '../RichText';
import { activityPhrase, type ActivityEntry, type ToolCallEntry } from '../toolCalls';
import { TypewriterText } from '../TypewriterText';
import { Avatar, Dots } from './Avatar';
import { ToolCards } from './ToolCards';

export interface MessageBubbleProps {
  message: ChatMessage;
  velm: Velm;
  userId: string;
  dataDir: string | null;
  pictures: PictureContext;
  /** The reply waits for its speech to start: dots instead of text. */
  preparing: boolean;
  /** The reply is revealed in step with its speech. */
  typewriter: boolean;
  audioElement: PlaybackClock | null;
  onTypewriterDone: () => void;
  onTextUpdate: () => void;
}

export function MessageBubble({ message: m, velm, userId, dataDir, pictures, preparing, typewriter, audioElement, onTypewriterDone, onTextUpdate }: MessageBubbleProps) {
  const mine = m.sender === 'user';
  const color = velmColor(velm.favorite_color);
  return (
    <div className={`chat-row ${mine ? 'is-user' : 'is-velm'}`} data-message-id={m.id}>
      <div className="chat-bubble" style={mine ? undefined : { borderColor: color }}>
        <div className="chat-bubble-name">
          {mine ? (
            <span className="chat-user-name">{userId}</span>
          ) : (
            <>
              <Avatar velm={velm} size={32} userId={userId} dataDir={dataDir} />
              <span style={{ color }}>{m.velmName}</span>
            </>
          )}
        </div>
        <div className="chat-bubble-content">
          {preparing ? (
            <span className="chat-bounce" aria-label="preparing">
              <span />
              <span />
              <span />
            </span>
          ) : typewriter ? (
            <>
              <Pictures text={m.content} ctx={pictures} failureLink={false} />
              <TypewriterText text={cleanReplyText(m.content)} audioElement={audioElement} onComplete={onTypewriterDone} onTextUpdate={onTextUpdate} />
            </>
          ) : (
            <RichText text={m.content} ctx={pictures} />
          )}
        </div>
        {m.missedUpdates !== undefined && <MissedUpdates count={m.missedUpdates} />}
        <div className="chat-bubble-time">{new Date(m.timestamp).toLocaleTimeString()}</div>
      </div>
    </div>
  );
}

export interface TurnView {
  isLoading: boolean;
  isGeneratingAudio: boolean;
  isStreaming: boolean;
  streamDisplayText: string;
  /** Updates of the streamed reply that the page missed (undefined: none). */
  streamMissed?: MissedCount;
  /** The cards of the turn in flight. */
  currentCards: ToolCallEntry[];
  activeTools: ActivityEntry[];
  processingKind: 'response' | 'document' | null;
}

/** What the turn in flight shows below the messages. */
export function TurnIndicators({ velm, userId, dataDir, pictures, turn }: { velm: Velm; userId: string; dataDir: string | null; pictures: PictureContext; turn: TurnView }) {
  const color = velmColor(velm.favorite_color);
  const { isLoading, isGeneratingAudio, isStreaming, activeTools, processingKind } = turn;
  const progress = (
    <span className="tts-progress" style={{ background: `${color}40` }}>
      <span style={{ background: color }} />
    </span>
  );
  return (
    <>
      {(isLoading || isGeneratingAudio || isStreaming) && <ToolCards cards={turn.currentCards} color={color} />}
      {isGeneratingAudio && (
        <div className="chat-row is-velm">
          <div className="chat-bubble chat-indicator" style={{ borderColor: color }}>
            <Avatar velm={velm} size={32} userId={userId} dataDir={dataDir} dim />
            <span style={{ color }}>{velm.name}</span>
            <span>Generating audio...</span>
            <Dots color={color} />
            {progress}
          </div>
        </div>
      )}
      {isStreaming && turn.streamDisplayText && (
        <div className="chat-row is-velm">
          <div className="chat-bubble chat-streaming" style={{ borderColor: color }} data-testid="chat-streaming">
            <Avatar velm={velm} size={32} userId={userId} dataDir={dataDir} />
            <RichText text={turn.streamDisplayText} ctx={pictures} />
            {turn.streamMissed !== undefined && <MissedUpdates count={turn.streamMissed} />}
          </div>
        </div>
      )}
      {isStreaming && !turn.streamDisplayText && turn.streamMissed !== undefined && (
        <div className="chat-row is-velm">
          <MissedUpdates count={turn.streamMissed} />
        </div>
      )}
      {isLoading && !isGeneratingAudio && (
        <div className="chat-row is-velm">
          <div className="chat-bubble chat-indicator" style={{ borderColor: color }} data-testid="chat-waiting">
            <Avatar velm={velm} size={32} userId={userId} dataDir={dataDir} dim />
            <span style={{ color }}>{velm.name}</span>
            <span>
              {activeTools.length > 0
                ? `${activityPhrase(activeTools[activeTools.length - 1])}...`
                : processingKind === 'document'
                  ? 'processing document...'
                  : 'processing response...'}
            </span>
            <Dots color={color} />
            {activeTools.length === 0 && processingKind === 'document' && progress}
          </div>
        </div>
      )}
    </>
  );
}

export interface MessageListProps {
  velm: Velm;
  userId: string;
  dataDir: string | null;
  messages: ChatMessage[];
  cardsByMessage: ReadonlyMap<string, ToolCallEntry[]>;
  pictures: PictureContext;
  preparingMessageId: string | null;
  typewriterMessageId: string | null;
  audioElement: PlaybackClock | null;
  onTypewriterDone: () => void;
  onTextUpdate: () => void;
  turn: TurnView;
  error: string | null;
  /** The failed turn's text: Retry and Discard are offered. */
  retryText: string | null;
  onRetry: () => void;
  onDiscard: () => void;
  /** What Stream Mode hears before it sends. */
  interimTranscript: string | null;
  listRef: RefObject<HTMLDivElement | null>;
  endRef: RefObject<HTMLDivElement | null>;
  onScroll: (e: UIEvent<HTMLDivElement>) => void;
}

export function MessageList(props: MessageListProps) {
  const { velm, userId, dataDir, messages, pictures, turn, error } = props;
  const color = velmColor(velm.favorite_color);
  return (
    <GlassCard className="chat-messages">
      <div className="chat-message-list" ref={props.listRef} onScroll={props.onScroll} data-testid="chat-messages">
        {messages.length === 0 && <div className="chat-start">Start a conversation with {velm.name}</div>}
        {messages.map((m) => {
          const cards = m.sender === 'user' ? undefined : props.cardsByMessage.get(m.id);
          return (
            <Fragment key={m.id}>
              {cards && <ToolCards cards={cards} color={color} />}
              <MessageBubble
                message={m}
                velm={velm}
                userId={userId}
                dataDir={dataDir}
                pictures={pictures}
                preparing={m.id === props.preparingMessageId}
                typewriter={m.id === props.typewriterMessageId}
                audioElement={props.audioElement}
                onTypewriterDone={props.onTypewriterDone}
                onTextUpdate={props.onTextUpdate}
              />
            </Fragment>
          );
        })}
        <TurnIndicators velm={velm} userId={userId} dataDir={dataDir} pictures={pictures} turn={turn} />
        {error && (
          <div className="chat-error" role="alert">
            <div>Error: <ErrorText text={error} /></div>
            {props.retryText && (
              <div className="chat-error-actions">
                <GlassButton size="sm" disabled={turn.isLoading} onClick={props.onRetry}>
                  Retry
                </GlassButton>
                <GlassButton size="sm" variant="danger" disabled={turn.isLoading} onClick={props.onDiscard}>
                  Discard
                </GlassButton>
              </div>
            )}
          </div>
        )}
        {props.interimTranscript && (
          <div className="chat-row is-user">
            <div className="chat-bubble chat-interim">{props.interimTranscript}...</div>
          </div>
        )}
        <div ref={props.endRef} className="chat-end" />
      </div>
    </GlassCard>
  );
}
