// The chat with one velm (the first one selected): a turn sent plain or streamed, the streamed
// reply shown in step with its speech and stored once text and speech have ended, interrupting
// (a new send, Escape), retry and discard of a failed turn, and model changes announced.
import { useCallback, useContext, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { modelDisplayName } from '../common/modelDisplayName';
import { AudioContext, type AudioApi } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { convertFileSrc, emit, errorText } from '../shell/bridge';
import { useChainState } from '../shell/chainState';
import { command } from '../shell/commands';
import type { ChatResponse, Velm } from '../shell/generated/commands';
import { useTabStore } from '../shell/TabStore';
import { useShellEvent } from '../shell/useShellEvent';
import { useChatStore, type ChatMessage } from './ChatStore';
import { cleanReplyText, prepareSpeechText } from './replyText';
import { RichText } from './RichText';
import { TypewriterText } from './TypewriterText';

export const DISPLAY_TICK_MS = 50;
export const STORE_DELAY_MS = 1000;
const SCROLL_THRESHOLD_PX = 100;
/** How long a streamed turn's end may come after its result. */
export const END_GRACE_MS = 3000;

export interface ChatInterfaceProps {
  selectedVelms: Velm[];
  velms: Velm[];
  onModelChange: (velmId: string, model: string) => void;
}

type CountMode = 'wholeSentence' | 'proportional';

interface ModelChanged {
  velmId?: string;
  newModel?: string;
  newProvider?: string | null;
}

interface BlockListing {
  success?: boolean;
  session_blocks?: Array<{ block_type?: string; timestamp?: number; content?: Record<string, unknown> | null }>;
}

const EMPTY: ChatMessage[] = [];

// Outside the speech player's provider (a screen shown on its own) nothing is spoken.
const NO_SPEECH: AudioApi = {
  playTTS: async () => {
    throw new Error('Audio player not initialized');
  },
  prefetchTTS: async () => {
    throw new Error('Audio player not initialized');
  },
  playPrefetchedTTS: async () => {
    throw new Error('Audio player not initialized');
  },
  stopAudio: () => undefined,
  startStreamingPlayback: () => undefined,
  resetStreamingState: () => undefined,
  isPlaying: false,
  audioElement: null,
  currentSentence: null,
  totalChunks: 1,
  currentChunk: 1,
  isLastChunk: true,
};

const KNOWN_VOICES = new Set(
  'af_heart af_sarah af_nicole af_sky af_bella af_alloy af_aoede af_jessica af_kore af_nova af_river af_stella am_adam am_echo am_eric am_fenrir am_liam am_michael am_onyx am_puck am_santa bf_emma bf_isabella bf_alice bf_lily bm_george bm_lewis bm_daniel bm_fable'.split(
    ' ',
  ),
);
const capital = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

/** How the header names a velm's voice. */
export function voiceDisplay(voice: string | null | undefined): string {
  if (!voice) return 'Not set';
  const part = voice.includes(':') ? voice.slice(voice.indexOf(':') + 1) : voice;
  return KNOWN_VOICES.has(part) ? capital(part.slice(3)) : capital(part);
}

/** The velm's avatar address: its own, its local file, or the file in the data folder. */
export function avatarSource(velm: Velm, userId: string, dataDir: string | null): string {
  if (velm.avatar_url) return velm.avatar_url;
  if (velm.avatar_local_path) return convertFileSrc(velm.avatar_local_path);
  const root = dataDir ?? '';
  return convertFileSrc(`${root}/users/${userId}/velms/${velm.name}_${velm.velm_id}/chain/${velm.velm_id}_avatar.png`);
}

/** Whether the newest session block is the user's message that got no answer. */
function newestBlockIsMessage(listing: BlockListing, text: string): boolean {
  if (listing.success !== true || !Array.isArray(listing.session_blocks) || listing.session_blocks.length === 0) return false;
  const newest = [...listing.session_blocks].sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0))[0];
  if (newest.block_type !== 'MESSAGE') return false;
  const content = newest.content ?? {};
  if (content.message_type === 'velm_to_human') return false;
  const said = [content.message, content.text, content.content].find((v) => typeof v === 'string');
  return said === undefined || said === text;
}

function Avatar({ velm, size, userId, dataDir, dim = false }: { velm: Velm; size: number; userId: string; dataDir: string | null; dim?: boolean }) {
  const src = avatarSource(velm, userId, dataDir);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const failed = failedSrc === src;
  const color = velm.favorite_color || '#00bcd4';
  const style = { width: size, height: size, borderColor: color, boxShadow: `0 0 8px ${color}80`, opacity: dim ? 0.6 : 1 };
  if (failed) {
    return (
      <span className="chat-avatar chat-avatar-letter" style={{ ...style, background: `linear-gradient(135deg, ${color}, ${color}40)` }}>
        {velm.name.charAt(0)}
      </span>
    );
  }
  return <img className="chat-avatar" src={src} alt={velm.name} style={style} onError={() => setFailedSrc(src)} />;
}

function Dots({ color }: { color: string }) {
  return (
    <span className="chat-dots" aria-hidden="true">
      {[0, 0.2, 0.4].map((d) => (
        <span key={d} style={{ background: color, animationDelay: `${d}s` }} />
      ))}
    </span>
  );
}

export function ChatInterface({ selectedVelms, onModelChange }: ChatInterfaceProps) {
  const velm = selectedVelms[0] ?? null;
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const dataDir = useAuthStore((s) => s.dataDir);
  const currentTab = useTabStore((s) => s.currentTab);
  const audio = useContext(AudioContext) ?? NO_SPEECH;
  const chain = useChainState();
  const messages = useChatStore((s) => (velm ? s.messagesByVelm[velm.velm_id] : undefined)) ?? EMPTY;

  const [inputText, setInputText] = useState('');
  const [isLoading, setIsLoadingState] = useState(false);
  const [processingKind, setProcessingKind] = useState<'response' | 'document' | null>(null);
  const [errorText_, setErrorText] = useState<string | null>(null);
  const [retryText, setRetryText] = useState<string | null>(null);
  const [isGeneratingAudio, setIsGeneratingAudio] = useState(false);
  const [preparingMessageId, setPreparingMessageId] = useState<string | null>(null);
  const [typewriterMessageId, setTypewriterMessageId] = useState<string | null>(null);
  const [modelOverride, setModelOverride] = useState<string | null>(null);
  const [isStreaming, setIsStreamingState] = useState(false);
  const [streamDisplayText, setStreamDisplayText] = useState('');
  const [streamEnded, setStreamEnded] = useState(0);

  // What timers and event handlers read: always the latest values.
  const s = useRef({
    sendLock: false,
    loading: false,
    streaming: false,
    streamedTokens: '',
    spokenOffset: 0,
    previousSentence: null as string | null,
    streamFullText: null as string | null,
    streamMessageId: null as string | null,
    streamBlockNumber: undefined as number | undefined,
    // The velm a streamed turn was sent to: its reply goes there whatever is open meanwhile.
    streamTarget: null as Velm | null,
    lastHandledContent: null as string | null,
    clearedAt: 0,
    stuckToEnd: true,
  }).current;
  const latest = useRef({ audio, velm, userId, password, chain, onModelChange });
  latest.current = { audio, velm, userId, password, chain, onModelChange };

  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);

  const setLoading = (on: boolean) => {
    s.loading = on;
    setIsLoadingState(on);
  };
  const setStreaming = (on: boolean) => {
    s.streaming = on;
    setIsStreamingState(on);
  };

  const scrollToEnd = useCallback(
    (force = false) => {
      if (force) s.stuckToEnd = true;
      if (!s.stuckToEnd) return;
      endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
    },
    [s],
  );
  const onScroll = () => {
    const el = listRef.current;
    if (el) s.stuckToEnd = el.scrollHeight - el.scrollTop - el.clientHeight < SCROLL_THRESHOLD_PX;
  };

  const endStreamDisplay = () => {
    setStreamDisplayText('');
    setStreaming(false);
    s.streamMessageId = null;
    s.streamFullText = null;
    s.spokenOffset = 0;
    s.previousSentence = null;
  };

  const releaseTurn = () => {
    setLoading(false);
    s.sendLock = false;
    setProcessingKind(null);
  };

  const announceModel = (result: ChatResponse, target: Velm) => {
    if (!result.current_model) return;
    setModelOverride(result.current_model);
    latest.current.onModelChange(target.velm_id, result.current_model);
    emit('velm-model-changed', {
      velmId: latest.current.velm?.velm_id ?? target.velm_id,
      newModel: result.current_model,
      newProvider: result.current_provider ?? null,
    }).catch((error) => console.error('Failed to announce the model change:', errorText(error)));
  };

  const addTo = (velmId: string, message: ChatMessage) => useChatStore.getState().addMessage(velmId, message);

  const beginStreamedDisplay = (target: Velm) => {
    s.streamedTokens = '';
    s.spokenOffset = 0;
    s.previousSentence = null;
    s.streamFullText = null;
    s.streamTarget = target;
    setStreamDisplayText('');
    setStreaming(true);
  };

  const sendToVelm = async (text: string, target: Velm, user: string, pass: string): Promise<ChatResponse> => {
    if (target.tts_enabled === true) {
      beginStreamedDisplay(target);
      s.streamMessageId = String(Date.now() + 1);
      latest.current.audio.startStreamingPlayback();
      return command('send_message_streaming', { userId: user, velmId: target.velm_id, message: text, password: pass });
    }
    return command('send_message', { userId: user, velmId: target.velm_id, message: text, password: pass });
  };

  /** Stores a reply that was not streamed: spoken first when the velm speaks. */
  const handleReply = async (result: ChatResponse, target: Velm, user: string, pass: string) => {
    const content = result.response ?? '';
    if (content === s.lastHandledContent) return;
    s.lastHandledContent = content;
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
      releaseTurn();
      s.lastHandledContent = null;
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
    } catch (error) {
      console.error('[ChatInterface] TTS error:', error);
      setIsGeneratingAudio(false);
      const text = error instanceof Error ? `Error: ${error.message}` : String(error);
      if (!text.includes('TTS skipped')) setErrorText(`TTS error: ${text}`);
      addTo(target.velm_id, message);
    }
    done();
  };

  const interruptStreamedReply = (mode: CountMode) => {
    const { audio: a, velm: open, userId: user, password: pass } = latest.current;
    const sentence = a.currentSentence;
    let spoken = s.spokenOffset;
    if (sentence) {
      if (mode === 'wholeSentence') {
        spoken += sentence.length;
      } else {
        const el = a.audioElement;
        const fraction = el && el.duration > 0 ? Math.min(el.currentTime / el.duration, 1) : 0;
        spoken += Math.ceil(sentence.length * fraction);
      }
    }
    const kept = s.streamedTokens.slice(0, spoken);
    const id = s.streamMessageId;
    const target = s.streamTarget ?? open;
    s.streamFullText = null;
    s.streamMessageId = null;
    s.spokenOffset = 0;
    s.previousSentence = null;
    a.stopAudio();
    if (target && user) {
      command('cancel_stream', { userId: user, velmId: target.velm_id, password: pass ?? '', spokenChars: spoken }).catch(() => undefined);
    }
    a.resetStreamingState();
    endStreamDisplay();
    if (mode === 'wholeSentence') s.streamBlockNumber = undefined;
    else releaseTurn();
    if (kept.trim() && target && open) {
      addTo(target.velm_id, {
        id: id ?? String(Date.now()),
        sender: 'velm',
        velmName: target.name,
        content: `${cleanReplyText(kept)}\n\n*[interrupted]*`,
        timestamp: new Date(),
      });
    }
    return spoken;
  };

  const sendTyped = async () => {
    if (s.sendLock || s.loading) return;
    if (s.streaming) interruptStreamedReply('wholeSentence');
    s.sendLock = true;
    const { velm: target, userId: user, password: pass } = latest.current;
    const text = inputText;
    if (!text.trim() || !target || !user) {
      s.sendLock = false;
      return;
    }
    if (!pass) {
      setErrorText('Session expired. Please log out and log back in.');
      s.sendLock = false;
      return;
    }
    addTo(target.velm_id, { id: String(Date.now()), sender: 'user', content: text, timestamp: new Date() });
    setInputText('');
    scrollToEnd(true);
    setLoading(true);
    setProcessingKind('response');
    setErrorText(null);
    const streamed = target.tts_enabled === true;
    let result: ChatResponse;
    try {
      result = await sendToVelm(text, target, user, pass);
    } catch (error) {
      console.error('Failed to process message:', errorText(error));
      setErrorText('Backend failed. Please try again or check the logs for details.');
      setRetryText(text);
      if (streamed && s.streamTarget === target) {
        latest.current.audio.resetStreamingState();
        endStreamDisplay();
      }
      releaseTurn();
      return;
    }
    announceModel(result, target);
    if (!result.success || !result.response) {
      setErrorText(result.error || 'Failed to get response from velm');
      setRetryText(text);
      if (streamed && s.streaming) {
        latest.current.audio.resetStreamingState();
        endStreamDisplay();
      }
      releaseTurn();
      return;
    }
    if (streamed || result.streaming === true) {
      // The stream display stores the reply. The one-shot road sends no events at all: then the
      // result itself is stored here. Tokens without an end: the result's text stands in for the
      // end should it not come within a grace period.
      if (s.streaming && s.streamFullText === null && s.streamTarget === target && s.streamedTokens) {
        const id = s.streamMessageId;
        const response = result.response;
        setTimeout(() => {
          if (s.streaming && s.streamMessageId === id && s.streamFullText === null) {
            s.streamFullText = response;
            setStreamEnded((n) => n + 1);
          }
        }, END_GRACE_MS);
      } else if (s.streaming && s.streamFullText === null && s.streamTarget === target) {
        const cleaned = cleanReplyText(result.response);
        addTo(target.velm_id, {
          id: s.streamMessageId ?? String(Date.now() + 1),
          sender: 'velm',
          velmName: result.velm_name ?? target.name,
          content: cleaned || result.response,
          timestamp: new Date(),
          ...(typeof result.block_number === 'number' ? { blockNumber: result.block_number } : {}),
        });
        endStreamDisplay();
      }
      releaseTurn();
      s.lastHandledContent = null;
      return;
    }
    await handleReply(result, target, user, pass);
  };

  // Escape: the chat emptied, every display and lock ended.
  const clearChat = () => {
    const { velm: open, audio: a, userId: user, password: pass } = latest.current;
    if (!open) return;
    const wasStreaming = s.streaming;
    let spoken = 0;
    if (wasStreaming) {
      const sentence = a.currentSentence;
      const el = a.audioElement;
      const fraction = el && el.duration > 0 ? Math.min(el.currentTime / el.duration, 1) : 0;
      spoken = s.spokenOffset + (sentence ? Math.ceil(sentence.length * fraction) : 0);
    }
    const target = s.streamTarget ?? open;
    useChatStore.getState().clearMessages(open.velm_id);
    s.clearedAt = Date.now();
    setErrorText(null);
    a.stopAudio();
    a.resetStreamingState();
    endStreamDisplay();
    setTypewriterMessageId(null);
    setPreparingMessageId(null);
    setIsGeneratingAudio(false);
    releaseTurn();
    if (wasStreaming && user) {
      command('cancel_stream', { userId: user, velmId: target.velm_id, password: pass ?? '', spokenChars: spoken }).catch(
        () => undefined,
      );
    }
  };

  const dropFromLastUserMessage = (velmId: string) => {
    const store = useChatStore.getState();
    const list = store.getMessages(velmId);
    let last = -1;
    for (let i = list.length - 1; i >= 0; i--) {
      if (list[i].sender === 'user') {
        last = i;
        break;
      }
    }
    if (last < 0) return;
    const keep = list.slice(0, last);
    store.clearMessages(velmId);
    for (const m of keep) store.addMessage(velmId, m);
  };

  const retryLast = async () => {
    const { velm: open, userId: user, password: pass } = latest.current;
    if (!retryText || s.loading || !user || !open) return;
    const text = retryText;
    // Only a failed turn that left its message in the session is taken back before it is sent again.
    try {
      const listing = (await command('get_velm_blocks', { userId: user, velmId: open.velm_id, password: pass ?? '', limit: 100 })) as BlockListing;
      if (newestBlockIsMessage(listing, text)) {
        await command('discard_last_block', { userId: user, velmId: open.velm_id, password: pass ?? '' });
      }
    } catch (error) {
      console.error('Failed to discard block before retry:', errorText(error));
    }
    setErrorText(null);
    setRetryText(null);
    dropFromLastUserMessage(open.velm_id);
    setInputText(text);
    setTimeout(() => setRetryRequested((n) => n + 1), 100);
  };
  const [retryRequested, setRetryRequested] = useState(0);
  useEffect(() => {
    if (retryRequested > 0) void sendTyped();
    // Runs once per retry, with the text the retry put in the box.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [retryRequested]);

  const discardLast = async () => {
    const { velm: open, userId: user, password: pass } = latest.current;
    if (!open || !user) return;
    try {
      const reply = (await command('discard_last_block', { userId: user, velmId: open.velm_id, password: pass ?? '' })) as {
        success?: boolean;
        error?: string;
      };
      if (reply?.success === true) dropFromLastUserMessage(open.velm_id);
      else console.error('Failed to discard block:', reply?.error);
    } catch (error) {
      console.error('Failed to discard block:', errorText(error));
    }
    setErrorText(null);
    setRetryText(null);
  };

  // The streamed reply's text and end.
  useShellEvent<{ token?: string }>('tts-text-token', (p) => {
    if (typeof p?.token === 'string') s.streamedTokens += p.token;
    if (s.loading) {
      setLoading(false);
      setProcessingKind(null);
    }
  });
  useShellEvent<{ full_text?: string }>('tts-stream-end', (p) => {
    if (!s.streaming) return;
    s.streamFullText = typeof p?.full_text === 'string' ? p.full_text : s.streamedTokens;
    setStreamEnded((n) => n + 1);
  });
  useShellEvent<ModelChanged>('velm-model-changed', (p) => {
    if (p?.velmId && p.velmId === latest.current.velm?.velm_id && p.newModel) setModelOverride(p.newModel);
  });

  // The display tick: the text up to what has been spoken.
  useEffect(() => {
    if (!isStreaming) return;
    const timer = setInterval(() => {
      const a = latest.current.audio;
      const sentence = a.currentSentence;
      const el = a.audioElement;
      if (sentence !== s.previousSentence) {
        if (s.previousSentence) s.spokenOffset += s.previousSentence.length + 1;
        s.previousSentence = sentence;
      }
      if (s.streamFullText === null && !sentence) return;
      const duration = el && el.duration > 0 ? el.duration : 5;
      const fraction = Math.min((el?.currentTime ?? 0) / duration, 1);
      const n = Math.ceil(fraction * (sentence?.length ?? 0));
      if (s.streamFullText !== null) {
        if (!sentence || !el) {
          if (s.spokenOffset > 0) setStreamDisplayText(cleanReplyText(s.streamFullText.slice(0, s.spokenOffset)));
        } else {
          setStreamDisplayText(cleanReplyText(s.streamFullText.slice(0, s.spokenOffset + n)));
        }
      } else if (sentence && el) {
        setStreamDisplayText(s.streamedTokens.slice(0, s.spokenOffset) + sentence.slice(0, n));
      }
      scrollToEnd();
    }, DISPLAY_TICK_MS);
    return () => clearInterval(timer);
  }, [isStreaming, s, scrollToEnd]);

  // The streamed reply is stored once its text has ended and playback has been idle for a second.
  useEffect(() => {
    if (!isStreaming || s.streamFullText === null || audio.isPlaying) return;
    const timer = setTimeout(() => {
      if (latest.current.audio.isPlaying || s.streamFullText === null) return;
      const target = s.streamTarget;
      if (s.streamMessageId && target) {
        const cleaned = cleanReplyText(s.streamFullText);
        addTo(target.velm_id, {
          id: s.streamMessageId,
          sender: 'velm',
          velmName: target.name,
          content: cleaned || s.streamFullText,
          timestamp: new Date(),
          ...(s.streamBlockNumber !== undefined ? { blockNumber: s.streamBlockNumber } : {}),
        });
        s.streamBlockNumber = undefined;
      }
      endStreamDisplay();
      setTimeout(() => scrollToEnd(), 50);
    }, STORE_DELAY_MS);
    return () => clearTimeout(timer);
    // endStreamDisplay only sets state and the record.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isStreaming, streamEnded, audio.isPlaying]);

  // Another velm opened: its watcher starts, the previous one's stops (also when the view goes).
  const openId = velm?.velm_id ?? null;
  useEffect(() => {
    setModelOverride(null);
    setTypewriterMessageId(null);
    setIsGeneratingAudio(false);
    setErrorText(null);
    if (!openId) return;
    void latest.current.chain.startWatching(openId);
    return () => void latest.current.chain.stopWatching(openId);
  }, [openId]);

  // Escape anywhere in the window while a velm is open.
  useEffect(() => {
    if (!openId) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') clearChat();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  useEffect(() => {
    if (currentTab !== 'dashboard' || !openId) return;
    const timer = setTimeout(() => inputRef.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, [currentTab, openId]);

  useEffect(() => scrollToEnd(), [messages.length, isLoading, scrollToEnd]);
  useEffect(() => {
    if (typewriterMessageId !== null) return;
    const timer = setTimeout(() => scrollToEnd(), 100);
    return () => clearTimeout(timer);
  }, [typewriterMessageId, scrollToEnd]);

  if (!velm) {
    return (
      <div className="chat-interface">
        <GlassCard className="chat-empty">
          <div className="chat-empty-title">No velm selected</div>
          <div className="chat-empty-hint">Select a velm from the roster to start chatting</div>
        </GlassCard>
      </div>
    );
  }

  const color = velm.favorite_color || '#00bcd4';
  const user = userId ?? '';
  const shownModel = modelOverride ?? velm.ai_model;
  const born =
    typeof velm.birth_timestamp === 'number'
      ? new Date(velm.birth_timestamp * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })
      : 'Unknown';
  const column = (label: string, value: ReactNode) => (
    <div className="chat-header-column">
      <div className="chat-header-label">{label}</div>
      <div className="chat-header-value" style={{ color }}>
        {value}
      </div>
    </div>
  );
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !isLoading) {
      e.preventDefault();
      void sendTyped();
    }
  };
  const nothingToSend = !inputText.trim();

  return (
    <div className="chat-interface">
      <GlassCard className="chat-velm-header" style={{ borderLeftColor: color }}>
        <Avatar velm={velm} size={64} userId={user} dataDir={dataDir} />
        {column('Name', velm.name)}
        {column('Model', `🤖 ${modelDisplayName(shownModel)}`)}
        {column('Velm ID', `🆔 ${velm.velm_id.slice(0, 8)}`)}
        {column('Voice', `🎤 ${voiceDisplay(velm.voice_model)}`)}
        {column('Creator', `👤 ${velm.creator || 'Unknown'}`)}
        {column(
          'Blockchain',
          velm.home_blockchain === 'bitcoincash' ? (
            <>
              <img className="chat-chain-logo" src="/bitcoin_cash_logo.svg" alt="BCH" /> Bitcoin Cash
            </>
          ) : (
            `⛓️ ${velm.home_blockchain || 'Unknown'}`
          ),
        )}
        {column('Born', `🎂 ${born}`)}
      </GlassCard>

      <GlassCard className="chat-messages">
        <div className="chat-message-list" ref={listRef} onScroll={onScroll} data-testid="chat-messages">
          {messages.length === 0 && <div className="chat-start">Start a conversation with {velm.name}</div>}
          {messages.map((m) => {
            const mine = m.sender === 'user';
            return (
              <div key={m.id} className={`chat-row ${mine ? 'is-user' : 'is-velm'}`} data-message-id={m.id}>
                <div className="chat-bubble" style={mine ? undefined : { borderColor: color }}>
                  <div className="chat-bubble-name">
                    {mine ? (
                      <span className="chat-user-name">{user}</span>
                    ) : (
                      <>
                        <Avatar velm={velm} size={32} userId={user} dataDir={dataDir} />
                        <span style={{ color }}>{m.velmName}</span>
                      </>
                    )}
                  </div>
                  <div className="chat-bubble-content">
                    {m.id === preparingMessageId ? (
                      <span className="chat-bounce" aria-label="preparing">
                        <span />
                        <span />
                        <span />
                      </span>
                    ) : m.id === typewriterMessageId ? (
                      <TypewriterText
                        text={cleanReplyText(m.content)}
                        audioElement={audio.audioElement}
                        onComplete={() => {
                          setTypewriterMessageId(null);
                          setTimeout(() => scrollToEnd(), 200);
                        }}
                        onTextUpdate={() => scrollToEnd()}
                      />
                    ) : (
                      <RichText text={m.content} />
                    )}
                  </div>
                  <div className="chat-bubble-time">{new Date(m.timestamp).toLocaleTimeString()}</div>
                </div>
              </div>
            );
          })}
          {isGeneratingAudio && (
            <div className="chat-row is-velm">
              <div className="chat-bubble chat-indicator" style={{ borderColor: color }}>
                <Avatar velm={velm} size={32} userId={user} dataDir={dataDir} dim />
                <span style={{ color }}>{velm.name}</span>
                <span>Generating audio...</span>
                <Dots color={color} />
                <span className="tts-progress" style={{ background: `${color}40` }}>
                  <span style={{ background: color }} />
                </span>
              </div>
            </div>
          )}
          {isStreaming && streamDisplayText && (
            <div className="chat-row is-velm">
              <div className="chat-bubble chat-streaming" style={{ borderColor: color }} data-testid="chat-streaming">
                <Avatar velm={velm} size={32} userId={user} dataDir={dataDir} />
                <RichText text={streamDisplayText} />
              </div>
            </div>
          )}
          {isLoading && !isGeneratingAudio && (
            <div className="chat-row is-velm">
              <div className="chat-bubble chat-indicator" style={{ borderColor: color }}>
                <Avatar velm={velm} size={32} userId={user} dataDir={dataDir} dim />
                <span style={{ color }}>{velm.name}</span>
                <span>{processingKind === 'document' ? 'processing document...' : 'processing response...'}</span>
                <Dots color={color} />
              </div>
            </div>
          )}
          {errorText_ && (
            <div className="chat-error" role="alert">
              <div>Error: {errorText_}</div>
              {retryText && (
                <div className="chat-error-actions">
                  <GlassButton size="sm" disabled={isLoading} onClick={() => void retryLast()}>
                    Retry
                  </GlassButton>
                  <GlassButton size="sm" variant="danger" disabled={isLoading} onClick={() => void discardLast()}>
                    Discard
                  </GlassButton>
                </div>
              )}
            </div>
          )}
          <div ref={endRef} className="chat-end" />
        </div>
      </GlassCard>

      <GlassCard className="chat-input-bar">
        <div className="chat-input-row">
          <textarea
            ref={inputRef}
            className="chat-input"
            rows={1}
            placeholder={`Message ${velm.name}...`}
            value={inputText}
            disabled={isLoading}
            onChange={(e) => setInputText(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <GlassButton disabled={isLoading || (nothingToSend && !isStreaming)} onClick={() => void sendTyped()}>
            Send
          </GlassButton>
        </div>
      </GlassCard>
    </div>
  );
}
