// The peer conversation for the screen: one PeerConversation for the view's life, fed with the
// latest credentials, participants, input and speech player, on the view's hub client; its state
// as the view's state.
import { useEffect, useRef, useSyncExternalStore, type Dispatch, type SetStateAction } from 'react';
import { useAudio } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { callCommand } from '../shell/commands';
import { useFeatureApi } from '../shell/featureApis';
import type { Velm } from '../shell/generated/commands';
import { PeerConversation, type PeerClock, type PeerLog } from './conversation';
import type { AttachedFile, PeerConnection } from './p2pTurns';
import { useHubClient } from './useHubClient';

export interface ConversationOptions {
  selectedVelms: Velm[];
  allVelms: Velm[];
  connections: PeerConnection[];
  input: string;
  setInput: Dispatch<SetStateAction<string>>;
  files: AttachedFile[];
  setFiles: (files: AttachedFile[]) => void;
  /** The conversation is the one on screen: only then are its turns presented and the next asked for. */
  shown: boolean;
}

const PAGE_CLOCK: PeerClock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  frame: () => new Promise<void>((r) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => r()) : setTimeout(r, 16))),
};

const CONSOLE: PeerLog = {
  info: (...args) => console.log(...args),
  error: (...args) => console.error(...args),
};

export function useP2PConversation(o: ConversationOptions) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const audio = useAudio();
  const chatParts = useFeatureApi('chat-parts');
  const { client, connected, gaveUp } = useHubClient();

  // What the conversation reads when it needs it: always the latest render's values.
  const now = { userId, password, audio, chatParts, ...o };
  const latest = useRef(now);
  latest.current = now;

  const ref = useRef<PeerConversation | null>(null);
  if (ref.current === null) {
    ref.current = new PeerConversation({
      call: callCommand,
      hub: client,
      clock: PAGE_CLOCK,
      log: CONSOLE,
      speech: () => latest.current.audio,
      spoken: (message) => {
        const { cleanForDisplay, shortenForSpeech } = latest.current.chatParts;
        return shortenForSpeech(cleanForDisplay(message));
      },
      credentials: () => ({ userId: latest.current.userId, password: latest.current.password }),
      velms: () => ({ selected: latest.current.selectedVelms, all: latest.current.allVelms, connections: latest.current.connections }),
      draft: () => {
        const l = latest.current;
        return {
          input: l.input,
          files: l.files,
          setInput: l.setInput,
          setFiles: l.setFiles,
          restoreInput: (text) => l.setInput((now) => (now === '' ? text : now)),
        };
      },
    });
  }
  const conversation = ref.current;
  const state = useSyncExternalStore(conversation.subscribe, conversation.getState);

  useEffect(() => {
    if (!o.shown) return;
    conversation.attach();
    return () => conversation.detach();
  }, [conversation, o.shown]);
  // The participants whose blocks the socket takes follow the selection.
  useEffect(() => conversation.followSelection(), [conversation, o.selectedVelms]);

  const { history, sessionId, conversationId, remotes, processing, running, stage, error, unreadable, typingKey } = state;
  return {
    userId, password, connected, gaveUp, reconnect: () => client.reconnect(), history, sessionId, conversationId, remotes, processing, running, stage, error, unreadable,
    setError: conversation.setError, typingKey, start: conversation.start, sendUserMessage: conversation.sendUserMessage, pause: conversation.pause,
    resume: conversation.resume, toggleRemote: conversation.toggleRemote, typingDone: conversation.typingDone, audioElement: audio.audioElement,
  };
}
