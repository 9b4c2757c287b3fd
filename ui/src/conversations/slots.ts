// The slots of the Chat tab that other features fill: the peer conversation view of P2P mode, and
// the visualizer that follows the open velm's speech.
import type { PlaybackClock } from '../shell/audio';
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

/** What the chat hands its visualizer: the open velm (the first selected), the selection and the speech. */
export interface ChatVisualizerProps {
  velm: Velm | null;
  velms: Velm[];
  audioElement: PlaybackClock | null;
  avatarUrl: string | null;
}

declare module '../shell/slots' {
  interface SlotProps {
    'p2p-conversation-view': P2PConversationViewProps;
    'chat-visualizer': ChatVisualizerProps;
  }
}
