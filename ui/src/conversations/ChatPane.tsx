import { useEffect, useState } from 'react';
import { GlassButton } from '../common/GlassButton';
import { useAuthStore } from '../shell/AuthStore';
import { Slot } from '../shell/slots';
import { selectedInListOrder, useTabStore } from '../shell/TabStore';
import { useCommand } from '../shell/useCommand';
import { useVelmStore } from '../shell/VelmStore';
import { ChatInterface, GroupChat } from './ChatScreens';
import { useChatStore } from './ChatStore';
import type { ChatConnection } from '../shell/slotProps';
import './conversations.css';

/** A recalled block's time: numbers above 10^12 are milliseconds, smaller ones seconds. */
export function recallTime(value: string | number | null | undefined): Date | string {
  if (typeof value === 'number') return new Date(value > 1e12 ? value : value * 1000);
  return value ?? new Date().toISOString();
}

/** The Chat tab ("dashboard"): the mode switch and the chat of the velms selected in it. */
export default function ChatPane() {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const velms = useVelmStore((s) => s.velms);
  const updateVelm = useVelmStore((s) => s.update);
  const chatSelection = useTabStore((s) => s.selectionByTab.dashboard) ?? [];
  const messagesByVelm = useChatStore((s) => s.messagesByVelm);
  const addMessage = useChatStore((s) => s.addMessage);

  const [chatMode, setChatMode] = useState<'local' | 'p2p'>('local');
  const [connections, setConnections] = useState<ChatConnection[]>([]);
  const [p2pOpened, setP2pOpened] = useState(false);

  const chatVelms = selectedInListOrder(velms, chatSelection);
  const chatVelm = chatSelection.length === 1 ? (velms.find((v) => v.velm_id === chatSelection[0]) ?? null) : null;

  // Connections for P2P mode, for the first velm of the list selected in the Chat tab.
  const target = velms.find((v) => chatSelection.includes(v.velm_id)) ?? velms[0];
  const wantConnections = chatMode === 'p2p' && isAuthenticated && !!userId && target !== undefined;
  const fetched = useCommand('get_connections', wantConnections ? { userId, velmId: target.velm_id } : null);
  useEffect(() => {
    const reply = fetched.result;
    if (reply?.success && reply.connections) setConnections(reply.connections);
    else if (fetched.error !== null && reply === undefined) console.error('Failed to fetch connections:', fetched.error);
  }, [fetched.result, fetched.error]);

  const recall = useCommand('recall_last_context');
  const recallLast = async () => {
    if (!chatVelm) return;
    const outcome = await recall.run({ userId, velmId: chatVelm.velm_id, password });
    if (outcome.status === 'stale') return;
    if (outcome.status === 'failed' && outcome.result === undefined) {
      console.error('Failed to recall last context:', outcome.error);
      return;
    }
    const reply = outcome.result;
    if (reply?.success && reply.content) {
      const content = reply.block_type === 'SUMMARY' ? `📋 *Last session summary:*\n\n${reply.content}` : reply.content;
      addMessage(chatVelm.velm_id, {
        id: `recalled-${Date.now()}`,
        sender: 'velm',
        velmName: chatVelm.name,
        content,
        // The backend gives a number or the text of a date.
        timestamp: recallTime(reply.timestamp as string | number | null | undefined),
      });
    }
  };

  // The chat reports a model change of a velm: the loaded record follows when it differs.
  const changeModel = (velmId: string, model: string) => {
    const current = velms.find((v) => v.velm_id === velmId);
    if (!current || current.ai_model === model) return;
    console.log(`Model of ${current.name} changed from ${current.ai_model} to ${model}`);
    updateVelm(velmId, { ai_model: model });
  };

  return (
    <div className="chat-pane">
      <div className="chat-header">
        <Slot name="model-mode-badge" velmId={chatVelm?.velm_id ?? null} userId={userId} password={password} />
        <span className="chat-mode-label">Chat Mode:</span>
        <button
          type="button"
          className={`chat-mode-button${chatMode === 'local' ? ' is-on-primary' : ''}`}
          aria-pressed={chatMode === 'local'}
          onClick={() => setChatMode('local')}
        >
          Local
        </button>
        <button
          type="button"
          className={`chat-mode-button${chatMode === 'p2p' ? ' is-on-secondary' : ''}`}
          aria-pressed={chatMode === 'p2p'}
          onClick={() => {
            setChatMode('p2p');
            setP2pOpened(true);
          }}
        >
          P2P Network
        </button>
        {chatMode === 'local' && chatVelm && !messagesByVelm[chatVelm.velm_id]?.length && (
          <GlassButton
            size="sm"
            title="Load the most recent message or summary into the chat"
            disabled={recall.loading}
            onClick={recallLast}
          >
            {recall.loading ? 'Loading...' : 'Recall Last'}
          </GlassButton>
        )}
      </div>
      {chatMode === 'local' && (
        <div className="chat-body">
          <div className={chatVelms.length >= 2 ? 'chat-view' : 'chat-view is-hidden'}>
            <GroupChat selectedVelms={chatVelms} velms={velms} />
          </div>
          <div className={chatVelms.length >= 2 ? 'chat-view is-hidden' : 'chat-view'}>
            <ChatInterface selectedVelms={chatVelms} velms={velms} onModelChange={changeModel} />
          </div>
        </div>
      )}
      {/* Once opened, the peer conversation stays mounted (hidden in Local mode) so it survives a switch. */}
      {p2pOpened && (
        <div className={chatMode === 'p2p' ? 'chat-body' : 'chat-body is-hidden'}>
          <Slot name="p2p-conversation-view" selectedVelms={chatVelms} mode="p2p" velms={velms} connections={connections} />
        </div>
      )}
    </div>
  );
}
