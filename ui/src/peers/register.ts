// The peer network's place in the frame: the peer conversation view fills the Chat tab's P2P slot.
// It is loaded when first shown, with the hub client it brings.
import { lazy, Suspense, createElement } from 'react';
import type { P2PConversationViewProps } from '../shell/slotProps';
import { registerSlot } from '../shell/slots';

const View = lazy(() => import('./P2PConversationView'));

function P2PSlot(props: P2PConversationViewProps) {
  return createElement(Suspense, { fallback: null }, createElement(View, props));
}

registerSlot('p2p-conversation-view', P2PSlot);
