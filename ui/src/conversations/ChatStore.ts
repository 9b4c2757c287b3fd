import { useCallback } from 'react';
import { create } from 'zustand';
import { registerStore } from '../shell/storeRegistry';
import type { MissedCount } from '../shell/missedEvents';

export interface ChatMessage {
  id: string;
  sender: 'user' | 'velm' | string;
  velmName?: string;
  content: string;
  /** A date, or a text or number the date constructor reads (recalled messages). */
  timestamp: Date | string | number;
  /** The memory block that holds a velm reply; session blocks are negative. */
  blockNumber?: number;
  /** Updates of a streamed reply that the page missed: told under it. */
  missedUpdates?: MissedCount;
}

/** A file picked for the next message of a chat. */
export interface UploadedFile {
  name: string;
  path: string;
  type: 'image' | 'text' | 'pdf' | 'binary';
  /** image: a data address; text: the text; pdf and binary: plain Base64. */
  data: string;
}

export interface ChatState {
  messagesByVelm: Record<string, ChatMessage[]>;
  uploadedFilesByVelm: Record<string, UploadedFile[]>;
  /** What is typed and not yet sent, by conversation (`draftKey`). */
  draftsByKey: Record<string, string>;
  setDraft(key: string, text: string | ((previous: string) => string)): void;
  getMessages(velmId: string): ChatMessage[];
  addMessage(velmId: string, message: ChatMessage): void;
  clearMessages(velmId: string): void;
  clearAll(): void;
  getUploadedFiles(key: string): UploadedFile[];
  addUploadedFile(key: string, file: UploadedFile): void;
  removeUploadedFile(key: string, name: string): void;
  clearUploadedFiles(key: string): void;
}

const EMPTY: never[] = [];

/** The chat messages and pending files of this page, by velm (or chat key); kept in memory only. */
export const useChatStore = create<ChatState>()((set, get) => ({
  messagesByVelm: {},
  uploadedFilesByVelm: {},
  draftsByKey: {},
  getMessages: (velmId) => get().messagesByVelm[velmId] ?? EMPTY,
  addMessage: (velmId, message) =>
    set((s) => ({ messagesByVelm: { ...s.messagesByVelm, [velmId]: [...(s.messagesByVelm[velmId] ?? []), message] } })),
  clearMessages: (velmId) =>
    set((s) => {
      const next = { ...s.messagesByVelm };
      delete next[velmId];
      return { messagesByVelm: next };
    }),
  clearAll: () => set({ messagesByVelm: {}, uploadedFilesByVelm: {}, draftsByKey: {} }),
  setDraft: (key, text) =>
    set((s) => {
      const previous = s.draftsByKey[key] ?? '';
      const next = typeof text === 'function' ? text(previous) : text;
      if (next === previous) return s;
      const drafts = { ...s.draftsByKey };
      if (next === '') delete drafts[key];
      else drafts[key] = next;
      return { draftsByKey: drafts };
    }),
  getUploadedFiles: (key) => get().uploadedFilesByVelm[key] ?? EMPTY,
  addUploadedFile: (key, file) =>
    set((s) => ({
      uploadedFilesByVelm: { ...s.uploadedFilesByVelm, [key]: [...(s.uploadedFilesByVelm[key] ?? []), file] },
    })),
  removeUploadedFile: (key, name) =>
    set((s) => ({
      uploadedFilesByVelm: { ...s.uploadedFilesByVelm, [key]: (s.uploadedFilesByVelm[key] ?? []).filter((f) => f.name !== name) },
    })),
  clearUploadedFiles: (key) => set((s) => ({ uploadedFilesByVelm: { ...s.uploadedFilesByVelm, [key]: [] } })),
}));
registerStore(useChatStore, () => ({ messagesByVelm: {}, uploadedFilesByVelm: {}, draftsByKey: {} }));

/**
 * The conversation a draft belongs to: one velm's chat, or the group of the velms given (in list
 * order), whose draft is its own whichever of them is shown alone.
 */
export const draftKey = {
  velm: (velmId: string) => `velm:${velmId}`,
  group: (velmIds: string[]) => `group:${velmIds.join(',')}`,
};

/** The draft of one conversation and the setter that writes into that conversation's draft only. */
export function useDraft(key: string | null): [string, (text: string | ((previous: string) => string)) => void] {
  const text = useChatStore((s) => (key === null ? '' : (s.draftsByKey[key] ?? '')));
  const set = useCallback(
    (next: string | ((previous: string) => string)) => {
      if (key !== null) useChatStore.getState().setDraft(key, next);
    },
    [key],
  );
  return [text, set];
}
