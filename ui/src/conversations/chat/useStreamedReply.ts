// A streamed reply: its tokens as they come, the text shown up to what has been spoken (the
// display tick), and its storing once text and speech have ended. The turn starts, interrupts and
// resets it; the stream's own events and timers run here.
import { streamedReply } from '../streamedReply';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { AudioApi } from '../../shell/audio';
import type { Velm } from '../../shell/generated/commands';
import { useShellEvent } from '../../shell/useShellEvent';
import type { ChatMessage } from '../ChatStore';
import { cleanReplyText } from '../replyText';
import { useLatest } from './useLatest';
import { isUnreadablePayload } from '../../shell/events';
import { unreadableOf, unreadableText } from '../../shell/readers';
import { addMissed, useMissedEvents, type MissedCount } from '../../shell/missedEvents';

export const DISPLAY_TICK_MS = 50;

/** The events a streamed reply is fed by: its pieces and its end. */
export const TOKEN_EVENT = 'tts-text-token';
export const STREAM_END_EVENT = 'tts-stream-end';
const STREAM_EVENTS = [TOKEN_EVENT, STREAM_END_EVENT] as const;
export const STORE_DELAY_MS = 1000;
/** How long a streamed turn's end may come after its result. */
export const END_GRACE_MS = 3000;

/** How the sentence playing counts when a reply is cut: whole, or by its played share. */
export type CountMode = 'wholeSentence' | 'proportional';

/** What an interrupted reply leaves: its spoken characters, their text, its message id and velm. */
export interface CutReply {
  spoken: number;
  kept: string;
  id: string | null;
  target: Velm | null;
  /** Updates of the reply the page missed, if any. */
  missed: MissedCount | undefined;
}

interface StreamOptions {
  audio: AudioApi;
  scrollToEnd: () => void;
  /** Stores a finished reply in a velm's conversation. */
  store: (velmId: string, message: ChatMessage) => void;
  /** The first token (and every later one) of a reply arrived. */
  onToken: () => void;
}

export function useStreamedReply({ audio, scrollToEnd, store, onToken }: StreamOptions) {
  const [isStreaming, setIsStreamingState] = useState(false);
  const [displayText, setDisplayText] = useState('');
  const [ended, setEnded] = useState(0);
  const [missed, setMissed] = useState<MissedCount | undefined>(undefined);
  const latest = useLatest({ audio, scrollToEnd, store, onToken });
  const stream = useRef({
    streaming: false,
    tokens: '',
    spokenOffset: 0,
    previousSentence: null as string | null,
    fullText: null as string | null,
    messageId: null as string | null,
    blockNumber: undefined as number | undefined,
    // The velm the turn was sent to: its reply goes there whatever is open meanwhile.
    target: null as Velm | null,
    // Updates of this reply the page missed (its pieces, or its end): told with it.
    missed: undefined as MissedCount | undefined,
  }).current;

  const setStreaming = useCallback(
    (on: boolean) => {
      stream.streaming = on;
      setIsStreamingState(on);
    },
    [stream],
  );

  /** The one reset of the stream display: nothing shown, nothing streaming, no reply kept. */
  const reset = useCallback(() => {
    setDisplayText('');
    setStreaming(false);
    stream.messageId = null;
    stream.fullText = null;
    stream.spokenOffset = 0;
    stream.previousSentence = null;
    stream.missed = undefined;
    setMissed(undefined);
  }, [stream, setStreaming]);

  const begin = (target: Velm) => {
    stream.tokens = '';
    stream.spokenOffset = 0;
    stream.previousSentence = null;
    stream.fullText = null;
    stream.target = target;
    stream.missed = undefined;
    setMissed(undefined);
    setDisplayText('');
    setStreaming(true);
    stream.messageId = String(Date.now() + 1);
    latest.current.audio.startStreamingPlayback();
  };

  /** The reply's characters spoken so far: the sentence playing counts whole or by its played share. */
  const spokenSoFar = (mode: CountMode) => {
    const a = latest.current.audio;
    const sentence = a.currentSentence;
    if (!sentence) return stream.spokenOffset;
    if (mode === 'wholeSentence') return stream.spokenOffset + sentence.length;
    const el = a.audioElement;
    const fraction = el && el.duration > 0 ? Math.min(el.currentTime / el.duration, 1) : 0;
    return stream.spokenOffset + Math.ceil(sentence.length * fraction);
  };

  /** Takes what was spoken of the reply and forgets the rest (the display is reset by the caller). */
  const cut = (mode: CountMode): CutReply => {
    const spoken = spokenSoFar(mode);
    const reply = { spoken, kept: stream.tokens.slice(0, spoken), id: stream.messageId, target: stream.target, missed: stream.missed };
    stream.fullText = null;
    stream.messageId = null;
    stream.spokenOffset = 0;
    stream.previousSentence = null;
    return reply;
  };

  /**
   * Tokens came but no end: the turn's result stands in for the end should it not come in time, and
   * at once when some of the reply's pieces were missed (its own text is read from the result).
   */
  const endAfterGrace = (response: string) => {
    const id = stream.messageId;
    if (stream.missed !== undefined && stream.fullText === null) {
      stream.fullText = response;
      setEnded((n) => n + 1);
      return;
    }
    setTimeout(() => {
      if (stream.streaming && stream.messageId === id && stream.fullText === null) {
        stream.fullText = response;
        setEnded((n) => n + 1);
      }
    }, END_GRACE_MS);
  };

  // A piece that does not read adds nothing to the text; the reply's end still comes.
  useShellEvent(TOKEN_EVENT, (p) => {
    if (isUnreadablePayload(p) || typeof p.token !== 'string') {
      console.warn('A piece of the streamed reply could not be read:', isUnreadablePayload(p) ? p.reason : unreadableOf(p).map(unreadableText).join('; '));
      return;
    }
    stream.tokens += p.token;
    latest.current.onToken();
  });
  useShellEvent(STREAM_END_EVENT, (p) => {
    if (!stream.streaming) return;
    stream.fullText = !isUnreadablePayload(p) && typeof p.full_text === 'string' ? p.full_text : stream.tokens;
    setEnded((n) => n + 1);
  });

  // Events missed while the reply streams may have been its pieces or its end.
  useMissedEvents(isStreaming, STREAM_EVENTS, (count) => {
    stream.missed = addMissed(stream.missed, count);
    setMissed(stream.missed);
  });

  // The display tick: the text up to what has been spoken.
  useEffect(() => {
    if (!isStreaming) return;
    const timer = setInterval(() => {
      const a = latest.current.audio;
      const sentence = a.currentSentence;
      const el = a.audioElement;
      if (sentence !== stream.previousSentence) {
        if (stream.previousSentence) stream.spokenOffset += stream.previousSentence.length + 1;
        stream.previousSentence = sentence;
      }
      if (stream.fullText === null && !sentence) return;
      const duration = el && el.duration > 0 ? el.duration : 5;
      const fraction = Math.min((el?.currentTime ?? 0) / duration, 1);
      const n = Math.ceil(fraction * (sentence?.length ?? 0));
      if (stream.fullText !== null) {
        if (!sentence || !el) {
          if (stream.spokenOffset > 0) setDisplayText(cleanReplyText(stream.fullText.slice(0, stream.spokenOffset)));
        } else {
          setDisplayText(cleanReplyText(stream.fullText.slice(0, stream.spokenOffset + n)));
        }
      } else if (sentence && el) {
        setDisplayText(stream.tokens.slice(0, stream.spokenOffset) + sentence.slice(0, n));
      }
      latest.current.scrollToEnd();
    }, DISPLAY_TICK_MS);
    return () => clearInterval(timer);
  }, [isStreaming, stream, latest]);

  // The reply is stored once its text has ended and playback has been idle for a second.
  useEffect(() => {
    if (!isStreaming || stream.fullText === null || audio.isPlaying) return;
    const timer = setTimeout(() => {
      if (latest.current.audio.isPlaying || stream.fullText === null) return;
      const target = stream.target;
      if (stream.messageId && target) {
        latest.current.store(target.velm_id, {
          id: stream.messageId,
          sender: 'velm',
          velmName: target.name,
          content: streamedReply(stream.fullText).stored,
          timestamp: new Date(),
          ...(stream.blockNumber !== undefined ? { blockNumber: stream.blockNumber } : {}),
          ...(stream.missed !== undefined ? { missedUpdates: stream.missed } : {}),
        });
        stream.blockNumber = undefined;
      }
      reset();
      setTimeout(() => latest.current.scrollToEnd(), 50);
    }, STORE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isStreaming, ended, audio.isPlaying, stream, latest, reset]);

  return {
    isStreaming,
    displayText,
    /** Updates of the reply streaming now that the page missed (undefined: none). */
    missed,
    /** Read by handlers: the same, now. */
    missedNow: () => stream.missed,
    /** Read by handlers: whether a reply streams now. */
    streaming: () => stream.streaming,
    target: () => stream.target,
    messageId: () => stream.messageId,
    hasTokens: () => stream.tokens !== '',
    /** A reply to this velm streams and its end has not come. */
    awaitsEndFrom: (target: Velm) => stream.streaming && stream.fullText === null && stream.target === target,
    setBlockNumber: (n: number | undefined) => {
      stream.blockNumber = n;
    },
    begin,
    reset,
    spokenSoFar,
    cut,
    endAfterGrace,
  };
}

export type StreamedReply = ReturnType<typeof useStreamedReply>;
