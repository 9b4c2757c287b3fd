// The chat with one velm (the first one selected): a turn sent plain or streamed, the streamed
// reply shown in step with its speech and stored once text and speech have ended, interrupting
// (a new send, Escape), retry and discard of a failed turn, and model changes announced. The
// state lives in the hooks of ./chat (the turn with its stream and tool activity, voice input,
// retry, scrolling); the parts there draw it.
import { EmptyState } from '../common/EmptyState';
import { FOCUS_NEXT, focusOnceShown } from '../common/focus';
import { useEffect, useMemo, useRef } from 'react';
import { useAudioOrSilence } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { errorText, openDialog, readFile } from '../shell/bridge';
import { useChainState } from '../shell/chainState';
import { command } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import { Slot } from '../shell/slots';
import { useTabStore } from '../shell/TabStore';
import { pendingFile, PICK_FILTER } from './attachments';
import { avatarSource } from './chat/Avatar';
import { ChatHeader } from './chat/ChatHeader';
import { Composer, VoiceBanners } from './chat/Composer';
import { MessageList } from './chat/MessageList';
import { useChatScroll } from './chat/useChatScroll';
import { useChatTurn } from './chat/useChatTurn';
import { useLatest } from './chat/useLatest';
import { useRetry } from './chat/useRetry';
import { useSpeechInput } from './chat/useSpeechInput';
import { draftKey, useChatStore, useDraft, type ChatMessage, type UploadedFile } from './ChatStore';
import type { PictureContext } from './RichText';
import { currentCards, placeCards } from './toolCalls';

export { avatarSource } from './chat/Avatar';
export { voiceDisplay } from './chat/ChatHeader';
export { TOOL_POLL_MS } from './chat/useToolActivity';
export { DISPLAY_TICK_MS, END_GRACE_MS, STORE_DELAY_MS } from './chat/useStreamedReply';

export interface ChatInterfaceProps {
  selectedVelms: Velm[];
  velms: Velm[];
  onModelChange: (velmId: string, model: string) => void;
}

const EMPTY: ChatMessage[] = [];
const NO_FILES: UploadedFile[] = [];

export function ChatInterface({ selectedVelms, velms, onModelChange }: ChatInterfaceProps) {
  const velm = selectedVelms[0] ?? null;
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const dataDir = useAuthStore((s) => s.dataDir);
  const currentTab = useTabStore((s) => s.currentTab);
  const audio = useAudioOrSilence();
  const chain = useChainState();
  const messages = useChatStore((s) => (velm ? s.messagesByVelm[velm.velm_id] : undefined)) ?? EMPTY;
  const pendingFiles = useChatStore((s) => (velm ? s.uploadedFilesByVelm[velm.velm_id] : undefined)) ?? NO_FILES;
  // The box shows the open velm's own draft: another velm's chat has its own.
  const [inputText, setInputText] = useDraft(velm ? draftKey.velm(velm.velm_id) : null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const chatRoot = useRef<HTMLDivElement>(null);
  const { listRef, endRef, scrollToEnd, onScroll } = useChatScroll();

  const latest = useLatest({ audio, velm, userId, password, chain });
  const turn = useChatTurn({ velm, userId, password, audio, onModelChange, scrollToEnd });
  const { stream, tools, isLoading } = turn;
  const speech = useSpeechInput({
    velms,
    setInputText,
    setError: turn.setError,
    scrollToEnd,
    isPlaying: audio.isPlaying,
    isLoading,
    isStreaming: stream.isStreaming,
    busy: () => latest.current.audio.isPlaying || turn.loading(),
    streaming: stream.streaming,
    interrupt: turn.interruptStreamedReply,
    stopAudio: () => latest.current.audio.stopAudio(),
    sendStreamTurn: turn.sendStreamTurn,
  });
  const retry = useRetry({ velm, userId, password, ...turn, setInputText });
  const speechRef = useLatest(speech);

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
      turn.setError(`Failed to upload file: ${errorText(error)}`);
    }
  };

  // Escape: the chat emptied, every display and lock ended.
  const clearChat = () => {
    const { velm: open, userId: user, password: pass } = latest.current;
    if (!open) return;
    const wasStreaming = stream.streaming();
    const spoken = wasStreaming ? stream.spokenSoFar('proportional') : 0;
    const target = stream.target() ?? open;
    useChatStore.getState().clearMessages(open.velm_id);
    turn.endAll();
    if (speechRef.current.streamMode()) speechRef.current.endStreamMode();
    if (wasStreaming && user) {
      command('cancel_stream', { userId: user, velmId: target.velm_id, password: pass ?? '', spokenChars: spoken }).catch(() => undefined);
    }
  };

  // Another velm opened: its watcher starts, the previous one's stops (also when the view goes).
  const openId = velm?.velm_id ?? null;
  useEffect(() => {
    if (!openId) return;
    void latest.current.chain.startWatching(openId);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- latest holds no node: the watcher stops on the chain as it is then
    return () => void latest.current.chain.stopWatching(openId);
  }, [openId, latest]);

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
    const root = chatRoot.current;
    return root ? focusOnceShown(root, FOCUS_NEXT.chatOpened) : undefined;
  }, [currentTab, openId]);

  useEffect(() => scrollToEnd(), [messages.length, isLoading, scrollToEnd]);
  const { typewriterMessageId } = turn;
  useEffect(() => {
    if (typewriterMessageId !== null) return;
    const timer = setTimeout(() => scrollToEnd(), 100);
    return () => clearTimeout(timer);
  }, [typewriterMessageId, scrollToEnd]);

  const cardsByMessage = useMemo(() => placeCards(messages, tools.toolCalls), [messages, tools.toolCalls]);
  useEffect(() => {
    if (turn.loading() || stream.streaming()) scrollToEnd();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- scrolls when tool calls or streaming change; the turn is read at that moment
  }, [tools.toolCalls, tools.activeTools, stream.isStreaming, scrollToEnd]);

  if (!velm) {
    return (
      <div className="chat-interface">
        <EmptyState icon="💬" title="No velm selected" text="Select a velm from the roster to start chatting" />
      </div>
    );
  }

  const user = userId ?? '';
  const pictures: PictureContext = { userId: user, velmId: velm.velm_id, onImageLoad: () => scrollToEnd() };
  const busy = audio.isPlaying || isLoading || stream.isStreaming;

  return (
    <div className="chat-interface" ref={chatRoot}>
      <ChatHeader velm={velm} model={turn.modelOverride ?? velm.ai_model} userId={user} dataDir={dataDir} />
      <MessageList
        velm={velm}
        userId={user}
        dataDir={dataDir}
        messages={messages}
        cardsByMessage={cardsByMessage}
        pictures={pictures}
        preparingMessageId={turn.preparingMessageId}
        typewriterMessageId={typewriterMessageId}
        audioElement={audio.audioElement}
        onTypewriterDone={() => {
          turn.setTypewriterMessageId(null);
          setTimeout(() => scrollToEnd(), 200);
        }}
        onTextUpdate={() => scrollToEnd()}
        turn={{
          isLoading,
          isGeneratingAudio: turn.isGeneratingAudio,
          isStreaming: stream.isStreaming,
          streamDisplayText: stream.displayText,
          streamMissed: stream.missed,
          currentCards: currentCards(messages, tools.toolCalls),
          activeTools: tools.activeTools,
          processingKind: turn.processingKind,
        }}
        error={turn.error}
        retryText={turn.retryText}
        onRetry={() => void retry.retryLast()}
        onDiscard={() => void retry.discardLast()}
        interimTranscript={speech.streamModeOn ? speech.interimTranscript : null}
        listRef={listRef}
        endRef={endRef}
        onScroll={onScroll}
      />
      <VoiceBanners
        velmName={velm.name}
        wakeBannerOn={speech.wakeBannerOn}
        streamModeOn={speech.streamModeOn}
        isListening={speech.isListening}
        busy={busy}
        speaking={audio.isPlaying || stream.isStreaming}
      />
      <Composer
        velmName={velm.name}
        text={inputText}
        setText={setInputText}
        inputRef={inputRef}
        pendingFiles={pendingFiles}
        onRemoveFile={(name) => useChatStore.getState().removeUploadedFile(velm.velm_id, name)}
        onPickFiles={() => void pickFiles()}
        onSend={() => void turn.sendTyped()}
        isLoading={isLoading}
        isStreaming={stream.isStreaming}
        canListen={!!speech.recognition}
        speaks={velm.tts_enabled === true}
        isRecording={speech.isRecording}
        streamModeOn={speech.streamModeOn}
        wakeBannerOn={speech.wakeBannerOn}
        onToggleDictation={speech.toggleDictation}
        onToggleStreamMode={speech.toggleStreamMode}
      />
      <Slot name="chat-visualizer" velm={velm} velms={selectedVelms} audioElement={audio.audioElement} avatarUrl={avatarSource(velm, user, dataDir)} />
    </div>
  );
}
