// Where a message is written: the pending files, the emoji picker, the voice buttons (dictation,
// Stream Mode), the file and emoji buttons, the box and Send.
import { lazy, Suspense, useCallback, useContext, useId, useRef, useState, type KeyboardEvent, type ReactElement, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { DialogLayerContext } from '../../common/Dialog';
import { LabelAbove } from '../../common/FieldLabel';
import { useFocusKept } from '../../common/focus';
import { usePopover } from '../../common/popover';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import type { UploadedFile } from '../ChatStore';

// Loaded when first opened.
const EmojiPicker = lazy(() => import('../EmojiPicker'));
/** The picker's own height (its box's in conversations.css), which the room above or below may cut. */
const EMOJI_PICKER_HEIGHT = 450;
/** Drawn in the frame's dialog layer, clear of the input bar, whose glass would hold a fixed box; in place without one. */
const overPage = (node: ReactElement, layer: HTMLElement | null) => (layer ? createPortal(node, layer) : node);

export interface ComposerProps {
  velmName: string;
  text: string;
  setText: (text: string | ((previous: string) => string)) => void;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  pendingFiles: UploadedFile[];
  onRemoveFile: (name: string) => void;
  onPickFiles: () => void;
  onSend: () => void;
  isLoading: boolean;
  isStreaming: boolean;
  /** Voice input is offered (the web view recognises speech). */
  canListen: boolean;
  /** The velm speaks its replies: Stream Mode is offered. */
  speaks: boolean;
  isRecording: boolean;
  streamModeOn: boolean;
  wakeBannerOn: boolean;
  onToggleDictation: () => void;
  onToggleStreamMode: () => void;
}

function PendingFiles({ files, onRemove }: { files: UploadedFile[]; onRemove: (name: string) => void }) {
  return (
    <div className="chat-pending-files">
      {files.map((f, i) => (
        <div key={`${f.name}-${i}`} className="chat-pending-file" title={f.name}>
          {f.type === 'image' ? <img src={f.data} alt={f.name} /> : <span className="chat-pending-icon">📄</span>}
          <span className="chat-pending-name">{f.name.length > 12 ? `${f.name.slice(0, 12)}...` : f.name}</span>
          <button type="button" className="chat-pending-remove" title="Remove file" onClick={() => onRemove(f.name)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}

export function Composer(props: ComposerProps) {
  const { text, setText, inputRef, isLoading, isRecording, streamModeOn, wakeBannerOn } = props;
  const [emojiOpen, setEmojiOpen] = useState(false);
  const closeEmoji = useCallback(() => setEmojiOpen(false), []);
  // The picker lies over the page, above its button or below it, wherever the window has the
  // room (at large text the chat's pane is too short to hold it above the input bar); it is no
  // taller than that room, and it closes on Escape and on a press outside it.
  const layer = useContext(DialogLayerContext);
  const { anchor: emojiButton, popover: emojiBox, style: emojiStyle } = usePopover<HTMLButtonElement, HTMLDivElement>({
    open: emojiOpen,
    onClose: closeEmoji,
    mode: 'fixed',
    cap: EMOJI_PICKER_HEIGHT,
    initialFocus: '.emoji-search',
  });
  // After a send, and whenever a control of the bar that has the focus is disabled, the box has it.
  const bar = useRef<HTMLDivElement>(null);
  const boxId = useId();
  const messageBox = useCallback(() => inputRef.current, [inputRef]);
  useFocusKept(bar, messageBox);

  // A picked emoji goes in at the caret (in place of the selection), the picker closes and the
  // box has the focus with the caret after the emoji.
  function insertEmoji(emoji: string) {
    const box = inputRef.current;
    closeEmoji();
    if (!box) {
      setText((t) => t + emoji);
      return;
    }
    const start = box.selectionStart ?? text.length;
    const end = box.selectionEnd ?? start;
    setText(text.slice(0, start) + emoji + text.slice(end));
    box.focus();
    setTimeout(() => {
      box.focus();
      box.setSelectionRange(start + emoji.length, start + emoji.length);
    }, 0);
  }
  // The box stays usable while a reply comes, so that no key typed meanwhile is lost; Enter then
  // sends nothing and the text stays for the next send.
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    e.preventDefault();
    if (!isLoading) props.onSend();
  };
  const nothingToSend = !text.trim() && props.pendingFiles.length === 0;

  return (
    <GlassCard className="chat-input-bar">
      {props.pendingFiles.length > 0 && <PendingFiles files={props.pendingFiles} onRemove={props.onRemoveFile} />}
      {emojiOpen &&
        overPage(
          <div ref={emojiBox} className="emoji-popover" style={emojiStyle}>
            <Suspense fallback={null}>
              <EmojiPicker onPick={insertEmoji} onClose={closeEmoji} />
            </Suspense>
          </div>,
          layer,
        )}
      <div className="chat-input-row" ref={bar}>
        {props.canListen && !streamModeOn && (
          <button
            type="button"
            className={`chat-input-button${isRecording ? ' is-recording' : ''}`}
            title={isRecording ? 'Stop recording' : 'Start voice input'}
            disabled={isLoading}
            onClick={props.onToggleDictation}
          >
            {isRecording ? '🔴' : '🎤'}
          </button>
        )}
        {props.canListen && props.speaks && (
          <button
            type="button"
            className={`chat-input-button${wakeBannerOn ? ' is-waking' : ''}`}
            title={
              streamModeOn ? 'Stop Stream Mode (Ctrl+M)' : wakeBannerOn ? 'Wake word detected — listening...' : 'Stream Mode — voice conversation (Ctrl+M)'
            }
            disabled={isLoading && !streamModeOn}
            onClick={props.onToggleStreamMode}
          >
            {streamModeOn ? '⏹' : '🎙'}
          </button>
        )}
        <button type="button" className="chat-input-button" title="Upload file or image" disabled={isLoading} onClick={props.onPickFiles}>
          📎
        </button>
        <button
          ref={emojiButton}
          type="button"
          className="chat-input-button"
          title="Insert emoji"
          disabled={isLoading}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => setEmojiOpen((o) => !o)}
        >
          😊
        </button>
        <LabelAbove htmlFor={boxId} label="Message" className="chat-input-box">
          <textarea
            ref={inputRef}
            id={boxId}
            className="chat-input"
            rows={1}
            placeholder={`Message ${props.velmName}...`}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
        </LabelAbove>
        <GlassButton disabled={isLoading || (nothingToSend && !props.isStreaming)} onClick={props.onSend}>
          Send
        </GlassButton>
      </div>
      {isLoading && !nothingToSend && (
        <p className="chat-input-waits" role="status">
          {props.velmName} is replying: once the reply is in, Enter sends this.
        </p>
      )}
    </GlassCard>
  );
}

/** The banners over the box: a wake phrase heard, or Stream Mode's state. */
export function VoiceBanners({ velmName, wakeBannerOn, streamModeOn, isListening, busy, speaking }: {
  velmName: string;
  wakeBannerOn: boolean;
  streamModeOn: boolean;
  isListening: boolean;
  /** The velm answers or speaks: the microphone pauses. */
  busy: boolean;
  /** The velm speaks (or streams): Space interrupts it. */
  speaking: boolean;
}) {
  return (
    <>
      {wakeBannerOn && !streamModeOn && <div className="chat-banner chat-wake-banner">Wake word detected — listening... ({velmName})</div>}
      {streamModeOn && (
        <div className="chat-banner" data-testid="stream-banner">
          <span className={`chat-banner-dot${isListening ? ' is-listening' : busy ? ' is-busy' : ''}`} />
          Stream Mode {isListening ? '— listening' : busy ? '— mic paused' : '— waiting'} ({velmName})
          <span className="chat-banner-hint">{speaking ? 'Space to interrupt' : 'Ctrl+M to stop'}</span>
        </div>
      )}
    </>
  );
}
