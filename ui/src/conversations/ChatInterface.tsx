// The chat with one velm (the first one selected): a turn sent plain or streamed, the streamed
// reply shown in step with its speech and stored once text and speech have ended, interrupting
// (a new send, Escape), retry and discard of a failed turn, and model changes announced.
import { shortId } from '../common/velmLabels';
import { velmColor } from '../common/color';
import { EmptyState } from '../common/EmptyState';
import { Fragment, lazy, Suspense, useCallback, useContext, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { modelDisplayName } from '../common/modelDisplayName';
import { capitalise } from '../common/modelNames';
import { AudioContext, type AudioApi } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { convertFileSrc, emit, errorText, openDialog, readFile } from '../shell/bridge';
import { useChainState } from '../shell/chainState';
import { command } from '../shell/commands';
import type { ChatResponse, Velm } from '../shell/generated/commands';
import { useTabStore } from '../shell/TabStore';
import { createPoll } from '../shell/poll';
import { useShellEvent } from '../shell/useShellEvent';
import {
  ANALYZE_INTERVAL_MS,
  attachmentNote,
  BINARY_REFUSAL,
  guidingWords,
  messageWithDocuments,
  pendingFile,
  PICK_FILTER,
} from './attachments';
import { useChatStore, type ChatMessage, type UploadedFile } from './ChatStore';
import { cleanReplyText, prepareSpeechText } from './replyText';
import { interruptedReply, streamedReply } from './streamedReply';
import { ErrorText } from '../common/ErrorText';
import { chatFailureText } from '../common/plainError';
import { Pictures, RichText, type PictureContext } from './RichText';
import {
  correctTranscript,
  makeRecognizer,
  recognizerFactory,
  SETTINGS_EVENT,
  storedSilenceTimeout,
  type Recognizer,
} from './recognition';
import { ToolCallCard } from './ToolCallCard';
import {
  activityPhrase,
  currentCards,
  interruptedBlockNumber,
  placeCards,
  readActivity,
  toolCallEntries,
  type ActivityEntry,
  type BlockListing,
  type PollState,
  type ToolCallEntry,
} from './toolCalls';
import { TypewriterText } from './TypewriterText';

export const DISPLAY_TICK_MS = 50;
export const STORE_DELAY_MS = 1000;
const SCROLL_THRESHOLD_PX = 100;
export const TOOL_POLL_MS = 500;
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

// Loaded when first opened.
const EmojiPicker = lazy(() => import('./EmojiPicker'));

const EMPTY: ChatMessage[] = [];
const NO_FILES: UploadedFile[] = [];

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

/** How the header names a velm's voice. */
export function voiceDisplay(voice: string | null | undefined): string {
  if (!voice) return 'Not set';
  const part = voice.includes(':') ? voice.slice(voice.indexOf(':') + 1) : voice;
  return KNOWN_VOICES.has(part) ? capitalise(part.slice(3)) : capitalise(part);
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
  const color = velmColor(velm.favorite_color);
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

export function ChatInterface({ selectedVelms, velms, onModelChange }: ChatInterfaceProps) {
  const velm = selectedVelms[0] ?? null;
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const dataDir = useAuthStore((s) => s.dataDir);
  const currentTab = useTabStore((s) => s.currentTab);
  const audio = useContext(AudioContext) ?? NO_SPEECH;
  const chain = useChainState();
  const messages = useChatStore((s) => (velm ? s.messagesByVelm[velm.velm_id] : undefined)) ?? EMPTY;
  const pendingFiles = useChatStore((s) => (velm ? s.uploadedFilesByVelm[velm.velm_id] : undefined)) ?? NO_FILES;

  const [inputText, setInputText] = useState('');
  const [emojiOpen, setEmojiOpen] = useState(false);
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
  const [toolCalls, setToolCalls] = useState<ToolCallEntry[]>([]);
  const [activeTools, setActiveTools] = useState<ActivityEntry[]>([]);
  const toolState = useRef<PollState>({ firstSeen: new Map(), announced: new Set() }).current;
  const toolLoadSeq = useRef(0);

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
  const latest = useRef({ audio, velm, userId, password, chain, onModelChange, toolCalls, processingKind });
  latest.current = { audio, velm, userId, password, chain, onModelChange, toolCalls, processingKind };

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
    s.streamMessageId = String(Date.now() + 1);
    latest.current.audio.startStreamingPlayback();
  };

  const sendToVelm = async (text: string, target: Velm, user: string, pass: string): Promise<ChatResponse> => {
    if (target.tts_enabled === true) {
      beginStreamedDisplay(target);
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

  /** The streamed reply's characters spoken so far: the sentence playing counts whole or by its played share. */
  const spokenSoFar = (mode: CountMode) => {
    const a = latest.current.audio;
    const sentence = a.currentSentence;
    if (!sentence) return s.spokenOffset;
    if (mode === 'wholeSentence') return s.spokenOffset + sentence.length;
    const el = a.audioElement;
    const fraction = el && el.duration > 0 ? Math.min(el.currentTime / el.duration, 1) : 0;
    return s.spokenOffset + Math.ceil(sentence.length * fraction);
  };

  const interruptStreamedReply = (mode: CountMode) => {
    const { audio: a, velm: open, userId: user, password: pass } = latest.current;
    const spoken = spokenSoFar(mode);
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
        content: interruptedReply(kept),
        timestamp: new Date(),
        ...(() => {
          const n = interruptedBlockNumber(latest.current.toolCalls);
          return n === undefined ? {} : { blockNumber: n };
        })(),
      });
    }
    return spoken;
  };

  /** What a turn's result does: an error shown, or the reply stored (streamed or not). */
  const handleTurnResult = async (result: ChatResponse, text: string, target: Velm, user: string, pass: string, streamed: boolean, prefix = '') => {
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
        addTo(target.velm_id, {
          id: s.streamMessageId ?? String(Date.now() + 1),
          sender: 'velm',
          velmName: result.velm_name ?? target.name,
          content: streamedReply(result.response).stored,
          timestamp: new Date(),
          ...(typeof result.block_number === 'number' ? { blockNumber: result.block_number } : {}),
        });
        endStreamDisplay();
      }
      releaseTurn();
      s.lastHandledContent = null;
      return;
    }
    await handleReply(prefix ? { ...result, response: `${prefix}\n\n${result.response}` } : result, target, user, pass);
  };

  const failTurn = (error: unknown, text: string, streamed: boolean) => {
    console.error('Failed to process message:', errorText(error));
    setErrorText(chatFailureText(errorText(error)));
    setRetryText(text);
    if (streamed && s.streaming) {
      latest.current.audio.resetStreamingState();
      endStreamDisplay();
    }
    releaseTurn();
  };

  /** A turn with attachments: pictures described first, documents inside the message. */
  const sendWithAttachments = async (text: string, files: UploadedFile[], target: Velm, user: string, pass: string) => {
    if (files.some((f) => f.type === 'binary')) {
      setErrorText(BINARY_REFUSAL);
      releaseTurn();
      return;
    }
    const images = files.filter((f) => f.type === 'image');
    const hasDocuments = files.some((f) => f.type === 'text' || f.type === 'pdf');
    if (images.length > 0 || files.some((f) => f.type === 'pdf')) setProcessingKind('document');
    const streamed = hasDocuments && target.tts_enabled === true;
    try {
      let descriptions = '';
      let lastCall = 0;
      for (let i = 0; i < images.length; i++) {
        // The shell takes one description a second: wait out the rest of it between images.
        const wait = lastCall + ANALYZE_INTERVAL_MS + 50 - Date.now();
        if (i > 0 && wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        lastCall = Date.now();
        const data = images[i].data;
        const reply = await command('analyze_image', {
          userId: user,
          velmId: target.velm_id,
          imageBase64: data.slice(data.indexOf(',') + 1),
          userMessage: guidingWords(text, i + 1, images.length),
          password: pass,
        });
        if (!reply.success || !reply.description) throw new Error(reply.error || `Failed to analyze image ${i + 1}`);
        descriptions += images.length === 1 ? reply.description : `\n\n**Image ${i + 1}:**\n${reply.description}`;
      }
      if (hasDocuments) {
        const result = await sendToVelm(messageWithDocuments(text, files), target, user, pass);
        await handleTurnResult(result, text, target, user, pass, streamed, descriptions.trim());
        return;
      }
      if (descriptions) {
        await handleReply({ success: true, response: descriptions.trim(), velm_name: target.name }, target, user, pass);
        return;
      }
      releaseTurn();
    } catch (error) {
      failTurn(error, text, streamed);
    }
  };

  const sendTyped = async () => {
    if (s.sendLock || s.loading) return;
    if (s.streaming) interruptStreamedReply('wholeSentence');
    s.sendLock = true;
    const { velm: target, userId: user, password: pass } = latest.current;
    const text = inputText;
    const files = target ? useChatStore.getState().getUploadedFiles(target.velm_id) : [];
    if ((!text.trim() && files.length === 0) || !target || !user) {
      s.sendLock = false;
      return;
    }
    if (!pass) {
      setErrorText('Session expired. Please log out and log back in.');
      s.sendLock = false;
      return;
    }
    addTo(target.velm_id, { id: String(Date.now()), sender: 'user', content: text + attachmentNote(files), timestamp: new Date() });
    setInputText('');
    if (files.length > 0) useChatStore.getState().clearUploadedFiles(target.velm_id);
    scrollToEnd(true);
    setLoading(true);
    setProcessingKind('response');
    setErrorText(null);
    if (files.length > 0) {
      await sendWithAttachments(text, files, target, user, pass);
      return;
    }
    const streamed = target.tts_enabled === true;
    let result: ChatResponse;
    try {
      result = await sendToVelm(text, target, user, pass);
    } catch (error) {
      failTurn(error, text, streamed);
      return;
    }
    await handleTurnResult(result, text, target, user, pass, streamed);
  };

  const pickFiles = async () => {
    const open = latest.current.velm;
    if (!open) return;
    try {
      const picked = await openDialog({ multiple: true, filters: [PICK_FILTER] });
      if (picked === null) return;
      for (const path of Array.isArray(picked) ? picked : [picked]) {
        const bytes = await readFile(path);
        useChatStore.getState().addUploadedFile(open.velm_id, pendingFile(path, bytes));
      }
    } catch (error) {
      console.error('Failed to upload file:', errorText(error));
      setErrorText(`Failed to upload file: ${errorText(error)}`);
    }
  };

  // Escape: the chat emptied, every display and lock ended.
  const clearChat = () => {
    const { velm: open, audio: a, userId: user, password: pass } = latest.current;
    if (!open) return;
    const wasStreaming = s.streaming;
    const spoken = wasStreaming ? spokenSoFar('proportional') : 0;
    const target = s.streamTarget ?? open;
    useChatStore.getState().clearMessages(open.velm_id);
    s.clearedAt = Date.now();
    setToolCalls([]);
    setActiveTools([]);
    setErrorText(null);
    a.stopAudio();
    a.resetStreamingState();
    endStreamDisplay();
    setTypewriterMessageId(null);
    setPreparingMessageId(null);
    setIsGeneratingAudio(false);
    releaseTurn();
    if (v.streamMode) endStreamMode();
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
        addTo(target.velm_id, {
          id: s.streamMessageId,
          sender: 'velm',
          velmName: target.name,
          content: streamedReply(s.streamFullText).stored,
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
    toolState.firstSeen.clear();
    toolState.announced.clear();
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

  // ---- voice input: dictation, Stream Mode and the wake phrase, through the recognition port ----
  const recognition = useMemo(() => recognizerFactory(), []);
  const [isRecording, setIsRecordingState] = useState(false);
  const [streamModeOn, setStreamModeOnState] = useState(false);
  const [isListening, setIsListeningState] = useState(false);
  const [interimTranscript, setInterimTranscript] = useState('');
  const [wakeBannerOn, setWakeBannerOn] = useState(false);
  type Handlers = Pick<Recognizer, 'onresult' | 'onend' | 'onerror'>;
  const v = useRef({
    shared: null as Recognizer | null,
    saved: null as Handlers | null,
    silence: null as ReturnType<typeof setTimeout> | null,
    silenceMs: storedSilenceTimeout(),
    streamMode: false,
    listening: false,
    recording: false,
  }).current;
  const setStreamModeOn = (on: boolean) => {
    v.streamMode = on;
    setStreamModeOnState(on);
  };
  const setListening = (on: boolean) => {
    v.listening = on;
    setIsListeningState(on);
  };
  const setRecording = (on: boolean) => {
    v.recording = on;
    setIsRecordingState(on);
  };
  const busy = () => latest.current.audio.isPlaying || s.loading;
  const cancelSilence = () => {
    if (v.silence !== null) clearTimeout(v.silence);
    v.silence = null;
  };
  const stopQuietly = (r: Recognizer | null) => {
    try {
      r?.stop();
    } catch {
      // already stopped
    }
  };

  useEffect(() => {
    const reread = () => (v.silenceMs = storedSilenceTimeout());
    window.addEventListener(SETTINGS_EVENT, reread);
    return () => window.removeEventListener(SETTINGS_EVENT, reread);
  }, [v]);

  // The shared recognizer with the dictation handlers.
  useEffect(() => {
    if (!recognition) return;
    const r = makeRecognizer(recognition);
    r.onresult = (e) => {
      let text = '';
      for (let i = e.resultIndex; i < e.results.length; i++) text += e.results[i][0].transcript;
      setInputText(correctTranscript(text));
    };
    r.onerror = (e) => {
      console.error('Speech recognition error:', e.error);
      setRecording(false);
    };
    r.onend = () => setRecording(false);
    v.shared = r;
    return () => {
      stopQuietly(r);
      v.shared = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recognition]);

  const toggleDictation = () => {
    const r = v.shared;
    if (!r) {
      setErrorText('Speech recognition not supported in this browser');
      return;
    }
    if (v.recording) {
      stopQuietly(r);
      setRecording(false);
      return;
    }
    try {
      r.start();
      setRecording(true);
    } catch (error) {
      console.error('Failed to start recording:', error);
      setErrorText('Failed to start voice recording');
    }
  };

  const sendStreamTurn = async (text: string) => {
    const { velm: target, userId: user, password: pass } = latest.current;
    if (!text.trim() || !user || !pass || !target || s.sendLock) return;
    s.sendLock = true;
    addTo(target.velm_id, { id: String(Date.now()), sender: 'user', content: text.charAt(0).toUpperCase() + text.slice(1), timestamp: new Date() });
    cancelSilence();
    setLoading(true);
    beginStreamedDisplay(target);
    try {
      const result = await command('send_message_streaming', { userId: user, velmId: target.velm_id, message: text, password: pass });
      if (result.success && result.response) {
        if (typeof result.block_number === 'number') s.streamBlockNumber = result.block_number;
        await handleTurnResult(result, text, target, user, pass, true);
      } else if (s.streaming) {
        latest.current.audio.resetStreamingState();
        endStreamDisplay();
      }
    } catch (error) {
      console.error('[StreamMode] Send failed:', errorText(error));
      setErrorText('Stream Mode send failed. Please try again.');
    } finally {
      releaseTurn();
    }
  };

  const startStreamListening = () => {
    const r = v.shared;
    if (!r) return;
    if (!v.saved) v.saved = { onresult: r.onresult, onend: r.onend, onerror: r.onerror };
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (e) => {
      let finals = '';
      let interim = '';
      for (let i = 0; i < e.results.length; i++) {
        const t = e.results[i][0].transcript;
        if (e.results[i].isFinal) {
          if (finals && !finals.endsWith(' ')) finals += ' ';
          finals += t;
        } else {
          interim += t;
        }
      }
      const heard = correctTranscript((finals + (finals && interim && !finals.endsWith(' ') ? ' ' : '') + interim).trim());
      if (busy()) return;
      setInterimTranscript(heard);
      scrollToEnd();
      cancelSilence();
      v.silence = setTimeout(() => {
        v.silence = null;
        if (heard.trim()) {
          void fns.current.sendStreamTurn(heard.trim());
          setInterimTranscript('');
        }
      }, v.silenceMs);
    };
    r.onend = () => {
      setListening(false);
      if (!v.streamMode) return;
      setTimeout(() => {
        if (!v.streamMode || busy()) return;
        try {
          r.start();
          setListening(true);
        } catch {
          // it may still be running
        }
      }, 300);
    };
    r.onerror = (e) => {
      console.error('[StreamMode] Recognition error:', e.error);
      if (e.error !== 'no-speech' && e.error !== 'aborted') setListening(false);
    };
    try {
      r.start();
      setListening(true);
    } catch (error) {
      console.error('[StreamMode] Failed to start listening:', error);
    }
  };

  function endStreamMode() {
    const r = v.shared;
    stopQuietly(r);
    if (v.saved && r) {
      r.onresult = v.saved.onresult;
      r.onend = v.saved.onend;
      r.onerror = v.saved.onerror;
      v.saved = null;
    }
    setStreamModeOn(false);
    setListening(false);
    setInterimTranscript('');
    cancelSilence();
  }

  const toggleStreamMode = () => {
    if (v.streamMode) {
      endStreamMode();
      return;
    }
    if (!v.shared) {
      setErrorText('Speech recognition not supported in this browser');
      return;
    }
    if (v.recording) {
      stopQuietly(v.shared);
      setRecording(false);
    }
    setStreamModeOn(true);
    startStreamListening();
  };
  const closeEmoji = useCallback(() => setEmojiOpen(false), []);
  const fns = useRef({ toggleStreamMode, sendStreamTurn, startStreamListening });
  fns.current = { toggleStreamMode, sendStreamTurn, startStreamListening };

  // The microphone pauses while the velm answers or speaks, and listens again after.
  useEffect(() => {
    if (!streamModeOn) return;
    if (audio.isPlaying || isLoading || isStreaming) {
      if (v.listening) {
        stopQuietly(v.shared);
        setListening(false);
      }
      return;
    }
    if (isListening) return;
    const timer = setTimeout(() => {
      if (v.streamMode && !busy()) fns.current.startStreamListening();
    }, 200);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [streamModeOn, isLoading, audio.isPlaying, isListening, isStreaming]);

  // Ctrl+M switches Stream Mode; Space interrupts the velm in it.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.ctrlKey && e.key.toLowerCase() === 'm') {
        e.preventDefault();
        fns.current.toggleStreamMode();
        return;
      }
      if (e.key !== ' ' || !v.streamMode || !(latest.current.audio.isPlaying || s.loading)) return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
      e.preventDefault();
      if (s.streaming) interruptStreamedReply('proportional');
      else latest.current.audio.stopAudio();
      setTimeout(() => {
        if (v.streamMode) fns.current.startStreamListening();
      }, 300);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // The wake phrase: "hey" and a velm's name opens that velm and starts Stream Mode.
  const velmsRef = useRef(velms);
  velmsRef.current = velms;
  useEffect(() => {
    if (!recognition || velms.length === 0 || streamModeOn || isRecording) return;
    const rec = makeRecognizer(recognition);
    const w = { running: false, suppress: false, current: true, pending: null as { id: string; timer: ReturnType<typeof setTimeout> } | null };
    const start = () => {
      if (w.running || v.streamMode || v.recording || !w.current) return;
      try {
        rec.start();
        w.running = true;
        console.log('[WakeWord] Listening for wake phrases...');
      } catch (error) {
        if ((error as { name?: string })?.name === 'InvalidStateError') w.running = true;
      }
    };
    const cancelPending = () => {
      if (w.pending) clearTimeout(w.pending.timer);
      w.pending = null;
    };
    rec.onresult = (e) => {
      let text = '';
      for (let i = 0; i < e.results.length; i++) text += e.results[i][0].transcript;
      const heard = correctTranscript(text.trim());
      const lower = heard.toLowerCase();
      const hit = velmsRef.current.find((x) => lower.startsWith(`hey ${x.name.toLowerCase()}`));
      if (!hit) {
        if (w.pending) {
          cancelPending();
          setWakeBannerOn(false);
        }
        return;
      }
      const rest = heard.slice(`hey ${hit.name}`.length).replace(/^[,.\s]+/, '').trim();
      if (w.pending?.id === hit.velm_id) {
        clearTimeout(w.pending.timer);
      } else {
        cancelPending();
        console.log('[WakeWord] Detected:', hit.name);
        useTabStore.getState().switchTabAndSelect('dashboard', hit.velm_id);
        setWakeBannerOn(true);
      }
      w.pending = {
        id: hit.velm_id,
        timer: setTimeout(() => {
          console.log('[WakeWord] Activating:', hit.name, rest ? `with: "${rest}"` : '(no phrase)');
          w.pending = null;
          setWakeBannerOn(false);
          w.suppress = true;
          w.running = false;
          stopQuietly(rec);
          w.current = false;
          setTimeout(() => {
            if (!v.streamMode) fns.current.toggleStreamMode();
            if (rest) setTimeout(() => void fns.current.sendStreamTurn(rest), 300);
          }, 500);
        }, v.silenceMs),
      };
    };
    rec.onend = () => {
      w.running = false;
      if (w.suppress) {
        w.suppress = false;
        return;
      }
      if (v.streamMode || v.recording) return;
      setTimeout(() => {
        if (!v.streamMode && !v.recording && w.current) start();
      }, 500);
    };
    rec.onerror = (e) => {
      if (e.error !== 'no-speech' && e.error !== 'aborted') console.log('[WakeWord] Error:', e.error);
    };
    start();
    const gesture = () => {
      if (!w.running && w.current) start();
    };
    window.addEventListener('click', gesture);
    window.addEventListener('keydown', gesture);
    return () => {
      window.removeEventListener('click', gesture);
      window.removeEventListener('keydown', gesture);
      cancelPending();
      w.current = false;
      stopQuietly(rec);
      w.running = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recognition, velms, streamModeOn, isRecording]);

  // Tool activity: polled while a reply is pending (one call at a time), read once when idle.
  useEffect(() => {
    if (!isLoading || !openId || !userId || !password) return;
    const velmId = openId;
    const poll = createPoll(
      async () => {
        const listing = (await command('get_velm_blocks', { userId, velmId, password, limit: 50 })) as BlockListing;
        if (latest.current.velm?.velm_id !== velmId || !s.loading) return;
        if (!Array.isArray(listing?.session_blocks)) return;
        const outcome = readActivity(listing, toolState, Date.now());
        if (outcome.documentDone && latest.current.processingKind === 'document') setProcessingKind('response');
        for (const change of outcome.switches) {
          setModelOverride(change.newModel);
          emit('velm-model-changed', { velmId, newModel: change.newModel, newProvider: change.newProvider }).catch(() => undefined);
        }
        setToolCalls(toolCallEntries(listing, s.clearedAt));
        setActiveTools(outcome.active);
      },
      TOOL_POLL_MS,
      { immediate: false, onError: (error) => console.error('Failed to poll for tool calls:', errorText(error)) },
    );
    poll.start();
    return () => {
      poll.stop();
      setActiveTools([]);
    };
  }, [isLoading, openId, userId, password, s, toolState]);

  useEffect(() => {
    if (isLoading) return;
    const seq = ++toolLoadSeq.current;
    if (!openId || !userId || !password) {
      setToolCalls([]);
      return;
    }
    command('get_velm_blocks', { userId, velmId: openId, password, limit: 50 }).then(
      (listing) => {
        if (seq !== toolLoadSeq.current) return; // a later load (or velm) took over
        setToolCalls(toolCallEntries(listing as BlockListing, s.clearedAt));
      },
      (error) => console.error('Failed to load action blocks:', errorText(error)),
    );
  }, [isLoading, openId, userId, password, s]);

  const cardsByMessage = useMemo(() => placeCards(messages, toolCalls), [messages, toolCalls]);
  useEffect(() => {
    if (s.loading || s.streaming) scrollToEnd();
  }, [toolCalls, activeTools, isStreaming, s, scrollToEnd]);

  if (!velm) {
    return (
      <div className="chat-interface">
        <EmptyState icon="💬" title="No velm selected" text="Select a velm from the roster to start chatting" />
      </div>
    );
  }

  const color = velmColor(velm.favorite_color);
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
  const pictures: PictureContext = { userId: user, velmId: velm.velm_id, onImageLoad: () => scrollToEnd() };
  const toolCards = (cards: ToolCallEntry[]) =>
    cards.length > 0 && (
      <div className="tool-cards">
        {cards.map((c) => (
          <ToolCallCard
            key={`${c.blockNumber}-${c.timestamp}`}
            toolName={c.action_type}
            input={c.parameters}
            result={c.result}
            status={c.status}
            accentColor={/^#[0-9a-fA-F]{6}$/.test(color) ? color : '#00bcd4'}
          />
        ))}
      </div>
    );
  function insertEmoji(emoji: string) {
    const box = inputRef.current;
    if (!box) {
      setInputText((t) => t + emoji);
      return;
    }
    const start = box.selectionStart ?? inputText.length;
    const end = box.selectionEnd ?? start;
    setInputText(inputText.slice(0, start) + emoji + inputText.slice(end));
    setTimeout(() => {
      box.focus();
      box.setSelectionRange(start + emoji.length, start + emoji.length);
    }, 0);
  }
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !isLoading) {
      e.preventDefault();
      void sendTyped();
    }
  };
  const nothingToSend = !inputText.trim() && pendingFiles.length === 0;

  return (
    <div className="chat-interface">
      <GlassCard className="chat-velm-header" style={{ borderLeftColor: color }}>
        <Avatar velm={velm} size={64} userId={user} dataDir={dataDir} />
        {column('Name', velm.name)}
        {column('Model', `🤖 ${modelDisplayName(shownModel)}`)}
        {column('Velm ID', `🆔 ${shortId(velm.velm_id)}`)}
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
            const cards = mine ? undefined : cardsByMessage.get(m.id);
            return (
              <Fragment key={m.id}>
              {cards && toolCards(cards)}
              <div className={`chat-row ${mine ? 'is-user' : 'is-velm'}`} data-message-id={m.id}>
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
                      <>
                      <Pictures text={m.content} ctx={pictures} failureLink={false} />
                      <TypewriterText
                        text={cleanReplyText(m.content)}
                        audioElement={audio.audioElement}
                        onComplete={() => {
                          setTypewriterMessageId(null);
                          setTimeout(() => scrollToEnd(), 200);
                        }}
                        onTextUpdate={() => scrollToEnd()}
                      />
                      </>
                    ) : (
                      <RichText text={m.content} ctx={pictures} />
                    )}
                  </div>
                  <div className="chat-bubble-time">{new Date(m.timestamp).toLocaleTimeString()}</div>
                </div>
              </div>
              </Fragment>
            );
          })}
          {(isLoading || isGeneratingAudio || isStreaming) && toolCards(currentCards(messages, toolCalls))}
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
                <RichText text={streamDisplayText} ctx={pictures} />
              </div>
            </div>
          )}
          {isLoading && !isGeneratingAudio && (
            <div className="chat-row is-velm">
              <div className="chat-bubble chat-indicator" style={{ borderColor: color }} data-testid="chat-waiting">
                <Avatar velm={velm} size={32} userId={user} dataDir={dataDir} dim />
                <span style={{ color }}>{velm.name}</span>
                <span>
                  {activeTools.length > 0
                    ? `${activityPhrase(activeTools[activeTools.length - 1])}...`
                    : processingKind === 'document'
                      ? 'processing document...'
                      : 'processing response...'}
                </span>
                <Dots color={color} />
                {activeTools.length === 0 && processingKind === 'document' && (
                  <span className="tts-progress" style={{ background: `${color}40` }}>
                    <span style={{ background: color }} />
                  </span>
                )}
              </div>
            </div>
          )}
          {errorText_ && (
            <div className="chat-error" role="alert">
              <div>Error: <ErrorText text={errorText_} /></div>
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
          {streamModeOn && interimTranscript && (
            <div className="chat-row is-user">
              <div className="chat-bubble chat-interim">{interimTranscript}...</div>
            </div>
          )}
          <div ref={endRef} className="chat-end" />
        </div>
      </GlassCard>
      {wakeBannerOn && !streamModeOn && <div className="chat-banner chat-wake-banner">Wake word detected — listening... ({velm.name})</div>}
      {streamModeOn && (
        <div className="chat-banner" data-testid="stream-banner">
          <span
            className={`chat-banner-dot${isListening ? ' is-listening' : audio.isPlaying || isLoading || isStreaming ? ' is-busy' : ''}`}
          />
          Stream Mode {isListening ? '— listening' : audio.isPlaying || isLoading || isStreaming ? '— mic paused' : '— waiting'} ({velm.name})
          <span className="chat-banner-hint">{audio.isPlaying || isStreaming ? 'Space to interrupt' : 'Ctrl+M to stop'}</span>
        </div>
      )}

      <GlassCard className="chat-input-bar">
        {pendingFiles.length > 0 && (
          <div className="chat-pending-files">
            {pendingFiles.map((f, i) => (
              <div key={`${f.name}-${i}`} className="chat-pending-file" title={f.name}>
                {f.type === 'image' ? <img src={f.data} alt={f.name} /> : <span className="chat-pending-icon">📄</span>}
                <span className="chat-pending-name">{f.name.length > 12 ? `${f.name.slice(0, 12)}...` : f.name}</span>
                <button
                  type="button"
                  className="chat-pending-remove"
                  title="Remove file"
                  onClick={() => useChatStore.getState().removeUploadedFile(velm.velm_id, f.name)}
                >
                  ✕
                </button>
              </div>
            ))}
          </div>
        )}
        {emojiOpen && (
          <Suspense fallback={null}>
            <EmojiPicker onPick={insertEmoji} onClose={closeEmoji} />
          </Suspense>
        )}
        <div className="chat-input-row">
          {recognition && !streamModeOn && (
            <button
              type="button"
              className={`chat-input-button${isRecording ? ' is-recording' : ''}`}
              title={isRecording ? 'Stop recording' : 'Start voice input'}
              disabled={isLoading}
              onClick={toggleDictation}
            >
              {isRecording ? '🔴' : '🎤'}
            </button>
          )}
          {recognition && velm.tts_enabled === true && (
            <button
              type="button"
              className={`chat-input-button${wakeBannerOn ? ' is-waking' : ''}`}
              title={
                streamModeOn
                  ? 'Stop Stream Mode (Ctrl+M)'
                  : wakeBannerOn
                    ? 'Wake word detected — listening...'
                    : 'Stream Mode — voice conversation (Ctrl+M)'
              }
              disabled={isLoading && !streamModeOn}
              onClick={toggleStreamMode}
            >
              {streamModeOn ? '⏹' : '🎙'}
            </button>
          )}
          <button type="button" className="chat-input-button" title="Upload file or image" disabled={isLoading} onClick={() => void pickFiles()}>
            📎
          </button>
          <button
            type="button"
            className="chat-input-button"
            title="Insert emoji"
            disabled={isLoading}
            onMouseDown={(e) => e.stopPropagation()}
            onClick={() => setEmojiOpen((o) => !o)}
          >
            😊
          </button>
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
