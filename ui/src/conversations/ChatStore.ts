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
  getMessages: (velmId) => get().messagesByVelm[velmId] ?? EMPTY,
  addMessage: (velmId, message) =>
    set((s) => ({ messagesByVelm: { ...s.messagesByVelm, [velmId]: [...(s.messagesByVelm[velmId] ?? []), message] } })),
  clearMessages: (velmId) =>
    set((s) => {
      const next = { ...s.messagesByVelm };
      delete next[velmId];
      return { messagesByVelm: next };
    }),
  clearAll: () => set({ messagesByVelm: {}, uploadedFilesByVelm: {} }),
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
registerStore(useChatStore, () => ({ messagesByVelm: {}, uploadedFilesByVelm: {} }));
