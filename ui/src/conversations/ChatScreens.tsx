import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export { ChatInterface, type ChatInterfaceProps } from './ChatInterface';
export { GroupChat, type GroupChatProps } from './group/GroupChat';

export interface P2PConversationViewProps {
  selectedVelms: Velm[];
  mode: 'p2p';
  velms: Velm[];
  connections: unknown[];
}

export function P2PConversationView({ selectedVelms, mode, velms, connections }: P2PConversationViewProps) {
  return <Placeholder name="P2PConversationView" inputs={{ selectedVelms, mode, velms, connections: connections.length }} />;
}
