// The slot of the Chat tab that another feature fills: the peer conversation view of P2P mode.
import type { Velm } from '../shell/generated/commands';

/** An accepted connection as the Chat tab hands it on (the public key where a record has one). */
export interface ChatConnection {
  commitment: string;
  name: string;
  public_key?: string | null;
}

export interface P2PConversationViewProps {
  selectedVelms: Velm[];
  mode: 'p2p';
  velms: Velm[];
  connections: ChatConnection[];
}

declare module '../shell/slots' {
  interface SlotProps {
    'p2p-conversation-view': P2PConversationViewProps;
  }
}
