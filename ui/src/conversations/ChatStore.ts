import { create } from 'zustand';
import { registerStore } from '../shell/storeRegistry';

export interface ChatMessage {
  id: string;
  sender: 'user' | 'velm' | string;
  velmName?: string;
  content: string;
  timestamp: string;
}

export interface ChatState {
  messagesByVelm: Record<string, ChatMessage[]>;
  addMessage(velmId: string, message: ChatMessage): void;
}

/** The chat messages of this page, by velm; kept in memory only. */
export const useChatStore = create<ChatState>()((set) => ({
  messagesByVelm: {},
  addMessage: (velmId, message) =>
    set((s) => ({ messagesByVelm: { ...s.messagesByVelm, [velmId]: [...(s.messagesByVelm[velmId] ?? []), message] } })),
}));
registerStore(useChatStore, () => ({ messagesByVelm: {} }));
