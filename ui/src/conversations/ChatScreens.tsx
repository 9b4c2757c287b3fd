import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';
import { useChatStore } from './ChatStore';

export interface ChatInterfaceProps {
  selectedVelms: Velm[];
  velms: Velm[];
  onModelChange: (velmId: string, model: string) => void;
}

export function ChatInterface({ selectedVelms, velms, onModelChange }: ChatInterfaceProps) {
  const messages = useChatStore((s) => (selectedVelms[0] ? s.messagesByVelm[selectedVelms[0].velm_id] : undefined));
  return (
    <Placeholder name="ChatInterface" inputs={{ selectedVelms, velms, onModelChange }}>
      {messages && messages.length > 0 && (
        <ul className="placeholder-messages">
          {messages.map((m) => (
            <li key={m.id}>
              <strong>{m.velmName ?? m.sender}:</strong> {m.content}
            </li>
          ))}
        </ul>
      )}
    </Placeholder>
  );
}

export function GroupChat({ selectedVelms, velms }: { selectedVelms: Velm[]; velms: Velm[] }) {
  return <Placeholder name="GroupChat" inputs={{ selectedVelms, velms }} />;
}

export interface P2PConversationViewProps {
  selectedVelms: Velm[];
  mode: 'p2p';
  velms: Velm[];
  connections: unknown[];
}

export function P2PConversationView({ selectedVelms, mode, velms, connections }: P2PConversationViewProps) {
  return <Placeholder name="P2PConversationView" inputs={{ selectedVelms, mode, velms, connections: connections.length }} />;
}
