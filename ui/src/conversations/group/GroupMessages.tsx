// The group's messages: the user's on the right, each velm's on the left in its colour with its
// avatar and the tool cards of its turn in front; pictures (web addresses only) above the text; the
// message being revealed typed in step with its speech; the cards of no turn yet at the end; after a
// turn's cards, where the last of them would be, the updates of it that the page missed (the end of
// the turn, in view when it ends).
import { useMemo, type RefObject, type UIEvent } from 'react';
import { FailureText } from '../../common/FailureText';
import { GlassCard } from '../../common/GlassCard';
import { MissedUpdates } from '../../common/MissedUpdates';
import type { MissedCount } from '../../shell/missedEvents';
import type { PlaybackClock } from '../../shell/audio';
import type { Velm } from '../../shell/generated/commands';
import { Avatar } from '../chat/Avatar';
import { imageLinkPattern, storageLinkPattern } from '../replyText';
import { TypewriterText } from '../TypewriterText';
import { NO_SPEAKER_COLOR } from './GroupStatus';
import { GroupCards } from './GroupCards';
import { cleanGroupReplyText } from './text';
import type { GroupMessage, GroupToolCall } from './types';

/** A shown text's pictures (web addresses of images, or on the image storage host) and the rest. */
export function splitPictures(text: string): { pictures: string[]; rest: string } {
  const pictures = [...(text.match(imageLinkPattern()) ?? []), ...(text.match(storageLinkPattern()) ?? [])];
  let rest = text;
  for (const p of pictures) rest = rest.split(p).join('');
  return { pictures: [...new Set(pictures)], rest: rest.trim() };
}

const NO_CARDS: GroupToolCall[] = [];

export interface GroupMessagesProps {
  messages: GroupMessage[];
  toolCalls: GroupToolCall[];
  /** Updates missed before the next turn came. */
  pendingMissed?: MissedCount;
  typingMessageId: string | null;
  find: (id: string) => Velm | undefined;
  participants: Velm[];
  userId: string;
  dataDir: string | null;
  audioElement: PlaybackClock | null;
  onTypewriterDone: () => void;
  onTextUpdate: () => void;
  listRef: RefObject<HTMLDivElement | null>;
  endRef: RefObject<HTMLDivElement | null>;
  onScroll: (e: UIEvent<HTMLDivElement>) => void;
}

function Shown({ text }: { text: string }) {
  const { pictures, rest } = splitPictures(cleanGroupReplyText(text));
  return (
    <>
      {pictures.map((src) => (
        <img key={src} className="chat-image group-image" src={src} alt="Generated" onError={(e) => (e.currentTarget.style.display = 'none')} />
      ))}
      {rest && <div className="group-text">{rest}</div>}
    </>
  );
}

export function GroupMessages(props: GroupMessagesProps) {
  const { messages, toolCalls, typingMessageId, find, userId, dataDir } = props;
  // The cards of each turn (in time order), and those of no turn yet under "".
  const cardsOf = useMemo(() => {
    const byTurn = new Map<string, GroupToolCall[]>();
    for (const c of toolCalls) {
      const key = c.messageId ?? '';
      const list = byTurn.get(key);
      if (list) list.push(c);
      else byTurn.set(key, [c]);
    }
    return byTurn;
  }, [toolCalls]);
  const cards = (messageId: string) => cardsOf.get(messageId) ?? NO_CARDS;
  return (
    <GlassCard className="chat-messages">
      <div className="chat-message-list" ref={props.listRef} onScroll={props.onScroll} data-testid="group-messages">
        {messages.length === 0 && <div className="chat-start">Start a conversation with {props.participants.map((v) => v.name).join(' & ')}</div>}
        {messages.map((m) => {
          if (m.unreadable) {
            return (
              <div key={m.id} className="chat-row is-velm" data-message-id={m.id} data-field="unreadable-reply">
                <div className="chat-bubble group-unreadable">
                  <FailureText failure={m.unreadable} />
                </div>
              </div>
            );
          }
          if (m.isUser) {
            return (
              <div key={m.id} className="chat-row is-user" data-message-id={m.id}>
                <div className="chat-bubble">
                  <div className="chat-bubble-name">
                    <span className="chat-user-name">{m.speakerName}</span>
                  </div>
                  <div className="chat-bubble-content group-text">{m.content}</div>
                </div>
              </div>
            );
          }
          const velm = find(m.speakerId);
          const color = velm?.favorite_color || NO_SPEAKER_COLOR;
          return (
            <div key={m.id} className="group-turn">
              <GroupCards cards={cards(m.id)} find={find} userId={userId} dataDir={dataDir} scrollRef={props.listRef} />
              {m.missedUpdates !== undefined && <MissedUpdates count={m.missedUpdates} />}
              <div className="chat-row is-velm" data-message-id={m.id}>
                <div className="chat-bubble" style={{ borderColor: color, boxShadow: `0 0 10px ${color}30` }}>
                  <div className="chat-bubble-name">
                    {velm && <Avatar velm={velm} size={32} userId={userId} dataDir={dataDir} hideOnError />}
                    <span style={{ color }}>{m.speakerName}</span>
                  </div>
                  <div className="chat-bubble-content">
                    {m.id === typingMessageId ? (
                      <TypewriterText text={cleanGroupReplyText(m.content)} audioElement={props.audioElement} onComplete={props.onTypewriterDone} onTextUpdate={props.onTextUpdate} />
                    ) : (
                      <Shown text={m.content} />
                    )}
                  </div>
                </div>
              </div>
            </div>
          );
        })}
        <GroupCards cards={cards('')} find={find} userId={userId} dataDir={dataDir} scrollRef={props.listRef} />
        {props.pendingMissed !== undefined && <MissedUpdates count={props.pendingMissed} />}
        <div ref={props.endRef} />
      </div>
    </GlassCard>
  );
}
