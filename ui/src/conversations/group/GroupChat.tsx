// The group chat: two or more of the user's velms talk turn by turn, each turn spoken with its
// velm's voice and revealed in step, and the user joins in at any time. The conversation itself
// lives in ./conversation.ts; this screen draws it with the chat's own parts (composer, avatars,
// typewriter, tool cards) and keeps the message box and the file tray.
import { useCallback, useEffect, useRef } from 'react';
import { useAudioOrSilence } from '../../shell/audio';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText, openDialog, readFile } from '../../shell/bridge';
import type { Velm } from '../../shell/generated/commands';
import { pendingFile, PICK_FILTER } from '../attachments';
import { Composer } from '../chat/Composer';
import { useChatScroll } from '../chat/useChatScroll';
import { draftKey, useChatStore, useDraft, type UploadedFile } from '../ChatStore';
import { openingMessage, refusalText, splitForStart } from './attachments';
import { GroupHeader } from './GroupHeader';
import { GroupMessages } from './GroupMessages';
import { GroupStatus } from './GroupStatus';
import { useGroupConversation } from './useGroupConversation';
import { useGroupDictation } from './useGroupDictation';
import '../conversations.css';
import './group.css';

export interface GroupChatProps {
  selectedVelms: Velm[];
  velms: Velm[];
}

const NO_FILES: UploadedFile[] = [];

export function GroupChat({ selectedVelms, velms }: GroupChatProps) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const dataDir = useAuthStore((s) => s.dataDir);
  const audio = useAudioOrSilence();
  const { conversation, state } = useGroupConversation({ selectedVelms, allVelms: velms, userId, password, audio });
  // Each group's draft is its own (and no single velm's chat shows it).
  const groupKey = selectedVelms.length >= 2 ? draftKey.group(selectedVelms.map((v) => v.velm_id)) : null;
  const [text, setText] = useDraft(groupKey);
  const files = useChatStore((s) => (groupKey === null ? undefined : s.uploadedFilesByVelm[groupKey])) ?? NO_FILES;
  const setFiles = (next: UploadedFile[] | ((list: UploadedFile[]) => UploadedFile[])) => {
    if (groupKey === null) return;
    const store = useChatStore.getState();
    const list = typeof next === 'function' ? next(store.getUploadedFiles(groupKey)) : next;
    store.clearUploadedFiles(groupKey);
    for (const f of list) store.addUploadedFile(groupKey, f);
  };
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const { listRef, endRef, scrollToEnd, onScroll } = useChatScroll();
  const dictation = useGroupDictation(setText, conversation.showError);

  const find = useCallback(
    (id: string) => selectedVelms.find((v) => v.velm_id === id) ?? velms.find((v) => v.velm_id === id),
    [selectedVelms, velms],
  );

  const send = async () => {
    if (state.active) {
      if (!text.trim()) return;
      const typed = text;
      setText('');
      scrollToEnd(true);
      if (files.length > 0) conversation.showError(refusalText(files, true));
      await conversation.join(typed);
      return;
    }
    if (selectedVelms.length < 2 || !userId || !password) return;
    const { sent, kept } = splitForStart(files);
    if (!text.trim() && sent.length === 0) {
      if (kept.length > 0) conversation.showError(refusalText(kept, false));
      return;
    }
    const typed = text;
    setText('');
    setFiles(kept);
    scrollToEnd(true);
    await conversation.start(typed, openingMessage(typed, sent));
    if (kept.length > 0) conversation.showError(refusalText(kept, false));
  };

  const pickFiles = async () => {
    try {
      const picked = await openDialog({ multiple: true, filters: [PICK_FILTER] });
      if (picked === null) return;
      for (const path of Array.isArray(picked) ? picked : [picked]) {
        const file = pendingFile(path, await readFile(path));
        if (file.type !== 'binary') setFiles((list) => [...list, file]);
      }
    } catch (error) {
      console.error('Failed to upload file:', errorText(error));
      conversation.showError(`Failed to upload file: ${errorText(error)}`);
    }
  };

  useEffect(() => scrollToEnd(), [state.messages.length, scrollToEnd]);
  const revealing = state.typingMessageId !== null;
  useEffect(() => {
    if (!revealing) return;
    const tick = setInterval(() => scrollToEnd(), 100);
    return () => clearInterval(tick);
  }, [revealing, scrollToEnd]);

  const user = userId ?? '';
  const names = selectedVelms.map((v) => v.name).join(' & ');
  return (
    <div className="chat-interface group-chat" data-testid="group-chat">
      <GroupHeader
        velms={selectedVelms}
        userId={user}
        dataDir={dataDir}
        active={state.active}
        paused={state.paused}
        onPause={conversation.pause}
        onResume={conversation.resume}
        onStop={conversation.stop}
      />
      {state.error && (
        <div className="chat-banner group-error" role="alert">
          <span>{state.error}</span>
          <button type="button" className="group-error-close" title="Dismiss" onClick={conversation.dismissError}>
            ✕
          </button>
        </div>
      )}
      <GroupMessages
        messages={state.messages}
        toolCalls={state.toolCalls}
        pendingMissed={state.pendingMissed}
        typingMessageId={state.typingMessageId}
        find={find}
        participants={selectedVelms}
        userId={user}
        dataDir={dataDir}
        audioElement={audio.audioElement}
        onTypewriterDone={conversation.typewriterDone}
        onTextUpdate={() => scrollToEnd()}
        listRef={listRef}
        endRef={endRef}
        onScroll={onScroll}
      />
      <GroupStatus state={state} find={find} userId={user} dataDir={dataDir} />
      <Composer
        velmName={names}
        text={text}
        setText={setText}
        inputRef={inputRef}
        pendingFiles={files}
        onRemoveFile={(name) => setFiles((list) => list.filter((f) => f.name !== name))}
        onPickFiles={() => void pickFiles()}
        onSend={() => void send()}
        isLoading={state.busy}
        isStreaming={false}
        canListen
        speaks={false}
        isRecording={dictation.recording}
        streamModeOn={false}
        wakeBannerOn={false}
        onToggleDictation={dictation.toggle}
        onToggleStreamMode={() => undefined}
      />
    </div>
  );
}
