// A reply that was not streamed: stored at once when the velm does not speak (or nothing is left
// to speak once cleaned), otherwise spoken first ("Generating audio..."), then stored and revealed
// in step with its speech.
import { useRef, useState } from 'react';
import type { AudioApi } from '../../shell/audio';
import type { ChatResponse, Velm } from '../../shell/generated/commands';
import { useChatStore, type ChatMessage } from '../ChatStore';
import { cleanReplyText, prepareSpeechText } from '../replyText';
import { useLatest } from './useLatest';

interface SpokenReplyOptions {
  audio: AudioApi;
  /** The velm open now (whether it speaks decides). */
  velm: Velm | null;
  setError: (text: string) => void;
  /** Ends the turn: the reply is handled. */
  releaseTurn: () => void;
}

const addTo = (velmId: string, message: ChatMessage) => useChatStore.getState().addMessage(velmId, message);

export function useSpokenReply(options: SpokenReplyOptions) {
  const [isGeneratingAudio, setIsGeneratingAudio] = useState(false);
  const [preparingMessageId, setPreparingMessageId] = useState<string | null>(null);
  const [typewriterMessageId, setTypewriterMessageId] = useState<string | null>(null);
  // The reply handled last: the same content twice is stored once.
  const lastHandled = useRef<string | null>(null);
  const latest = useLatest(options);

  const handleReply = async (result: ChatResponse, target: Velm, user: string, pass: string) => {
    const content = result.response ?? '';
    if (content === lastHandled.current) return;
    lastHandled.current = content;
    const cleaned = cleanReplyText(content);
    const message: ChatMessage = {
      id: String(Date.now() + 1),
      sender: 'velm',
      velmName: result.velm_name ?? target.name,
      content,
      timestamp: typeof result.timestamp === 'number' ? new Date(result.timestamp * 1000) : new Date(),
      ...(typeof result.block_number === 'number' ? { blockNumber: result.block_number } : {}),
    };
    const done = () => {
      latest.current.releaseTurn();
      lastHandled.current = null;
    };
    // Nothing left to show or speak once cleaned: the reply is kept as it came.
    if (!cleaned || latest.current.velm?.tts_enabled !== true) {
      addTo(target.velm_id, message);
      done();
      return;
    }
    setIsGeneratingAudio(true);
    try {
      await latest.current.audio.playTTS(user, target.velm_id, prepareSpeechText(cleaned), pass);
      setIsGeneratingAudio(false);
      setPreparingMessageId(message.id);
      addTo(target.velm_id, message);
      setTimeout(() => {
        setPreparingMessageId(null);
        setTypewriterMessageId(message.id);
      }, 50);
    } catch (e) {
      console.error('[ChatInterface] TTS error:', e);
      setIsGeneratingAudio(false);
      const text = e instanceof Error ? `Error: ${e.message}` : String(e);
      if (!text.includes('TTS skipped')) latest.current.setError(`TTS error: ${text}`);
      addTo(target.velm_id, message);
    }
    done();
  };

  return {
    isGeneratingAudio,
    preparingMessageId,
    typewriterMessageId,
    setTypewriterMessageId,
    handleReply,
    /** A streamed turn ended: the next reply is new whatever it says. */
    forgetLast: () => {
      lastHandled.current = null;
    },
    /** Nothing of a spoken reply on screen (the chat cleared, another velm opened). */
    clear: (alsoPreparing: boolean) => {
      setTypewriterMessageId(null);
      if (alsoPreparing) setPreparingMessageId(null);
      setIsGeneratingAudio(false);
    },
  };
}
