import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import { useAuthStore } from '../accounts/AuthStore';
import { CreateVelmModal, SkillsTab } from '../agents/AgentScreens';
import { DashboardTab, type VelmChanges } from '../agents/DashboardTab';
import { ChatInterface, GroupChat, P2PConversationView } from '../chat/ChatScreens';
import { useChatStore } from '../chat/ChatStore';
import { GlassButton } from '../common/GlassButton';
import { ChessArena } from '../games/ChessArena';
import { BlockBrowser } from '../memory/BlockBrowser';
import { useChainState } from '../memory/ChainStateProvider';
import { ModelModeBadge } from '../models/ModelModeBadge';
import { SettingsTab } from '../preferences/SettingsTab';
import { RelationshipsTab } from '../relationships/RelationshipsTab';
import { command, type CreateVelmArgs } from '../shell/commands';
import type { Velm } from '../shell/types';
import { WalletsTab } from '../wallet/WalletsTab';
import { DeleteVelmDialog } from './DeleteVelmDialog';
import { selectedInListOrder, useTabStore } from './TabStore';
import type { TabId } from './tabs';

export interface TabRouterProps {
  velms: Velm[];
  setVelms: Dispatch<SetStateAction<Velm[]>>;
  onReload: () => void;
}

/** What the create dialog hands over; the frame adds the user and the master password. */
export type CreateVelmData = Omit<CreateVelmArgs, 'userId' | 'password' | 'encryptGenesis' | 'avatarFile' | 'generateAvatar' | 'avatarStyle'> &
  Partial<Pick<CreateVelmArgs, 'encryptGenesis' | 'avatarFile' | 'generateAvatar' | 'avatarStyle'>>;

/** The velm record after a stored settings change: given, non-empty values replace the old ones. */
export function applyVelmChanges(velm: Velm, changes: VelmChanges): Velm {
  const next = { ...velm };
  if (changes.ai_model) next.ai_model = changes.ai_model;
  if (changes.voice_model) next.voice_model = changes.voice_model;
  if (changes.favorite_color) next.favorite_color = changes.favorite_color;
  if (changes.evaluation_model) next.evaluation_model = changes.evaluation_model;
  if (changes.tts_enabled !== undefined) next.tts_enabled = changes.tts_enabled;
  return next;
}

const SCROLLING_PANES: ReadonlySet<TabId> = new Set<TabId>(['velms', 'economy', 'settings']);

function Pane({ id, current, children }: { id: TabId; current: TabId; children: React.ReactNode }) {
  const isCurrent = id === current;
  return (
    <div
      className={`tab-pane${isCurrent ? ' is-current' : ''}${SCROLLING_PANES.has(id) ? ' scrolls' : ''}`}
      data-pane={id}
      aria-hidden={!isCurrent}
    >
      {children}
    </div>
  );
}

export function TabRouter({ velms, setVelms, onReload }: TabRouterProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const currentTab = useTabStore((s) => s.currentTab);
  const selectionByTab = useTabStore((s) => s.selectionByTab);
  const toggleSelection = useTabStore((s) => s.toggleSelection);
  const messagesByVelm = useChatStore((s) => s.messagesByVelm);
  const addMessage = useChatStore((s) => s.addMessage);
  const chainState = useChainState();

  const [createOpen, setCreateOpen] = useState(false);
  const [deleting, setDeleting] = useState<Velm | null>(null);
  const [chatMode, setChatMode] = useState<'local' | 'p2p'>('local');
  const [connections, setConnections] = useState<unknown[]>([]);
  const [recalling, setRecalling] = useState(false);

  const byId = (id: string | undefined) => (id ? (velms.find((v) => v.velm_id === id) ?? null) : null);
  const chatSelection = selectionByTab.dashboard;
  const chatVelms = selectedInListOrder(velms, chatSelection);
  const chatVelm = chatSelection.length === 1 ? byId(chatSelection[0]) : null;
  const currentSelection = selectionByTab[currentTab] ?? [];

  // Connections for P2P mode, for the first velm of the list selected in the Chat tab.
  useEffect(() => {
    if (chatMode !== 'p2p' || !isAuthenticated || !userId || velms.length === 0) return;
    const target = velms.find((v) => chatSelection.includes(v.velm_id)) ?? velms[0];
    let live = true;
    command('get_connections', { userId, velmId: target.velm_id })
      .then((reply) => {
        if (live && reply?.success && reply.connections) setConnections(reply.connections);
      })
      .catch((error) => console.error('Failed to fetch connections:', error));
    return () => {
      live = false;
    };
  }, [chatMode, isAuthenticated, userId, velms, chatSelection]);

  const recallLast = async () => {
    if (!chatVelm) return;
    setRecalling(true);
    try {
      const reply = await command('recall_last_context', { userId, velmId: chatVelm.velm_id, password });
      if (reply?.success && reply.content) {
        const content = reply.block_type === 'SUMMARY' ? `📋 *Last session summary:*\n\n${reply.content}` : reply.content;
        addMessage(chatVelm.velm_id, {
          id: `recalled-${Date.now()}`,
          sender: 'velm',
          velmName: chatVelm.name,
          content,
          timestamp: reply.timestamp ?? new Date().toISOString(),
        });
      }
    } catch (error) {
      console.error('Failed to recall last context:', error);
    } finally {
      setRecalling(false);
    }
  };

  const createVelm = useCallback(
    async (data: CreateVelmData) => {
      await command('create_velm', {
        userId,
        name: data.name,
        genesisPrompt: data.genesisPrompt,
        aiProvider: data.aiProvider,
        aiModel: data.aiModel,
        voiceModel: data.voiceModel,
        ownerPubkey: data.ownerPubkey,
        password,
        encryptGenesis: data.encryptGenesis ?? false,
        favoriteColor: data.favoriteColor,
        avatarFile: data.avatarFile ?? null,
        generateAvatar: data.generateAvatar ?? false,
        avatarStyle: data.avatarStyle ?? null,
      });
      onReload();
    },
    [userId, password, onReload],
  );

  const updateVelm = useCallback(
    async (velmId: string, changes: VelmChanges) => {
      console.log('[VOICE_DEBUG] Updating velm config', velmId, changes);
      try {
        await command('update_velm_config', {
          userId,
          velmId,
          aiModel: changes.ai_model,
          voiceModel: changes.voice_model,
          favoriteColor: changes.favorite_color,
          ttsEnabled: changes.tts_enabled,
          evaluationModel: changes.evaluation_model,
          password,
        });
      } catch (error) {
        console.error('[VOICE_DEBUG] Failed to update velm config:', error);
        throw error;
      }
      console.log('[VOICE_DEBUG] Velm config stored, updating the list', velmId);
      setVelms((list) => list.map((v) => (v.velm_id === velmId ? applyVelmChanges(v, changes) : v)));
      console.log('[VOICE_DEBUG] Reloading chain state', velmId);
      chainState.invalidateCache(velmId);
      await chainState.loadChainState(velmId, true);
    },
    [userId, password, setVelms, chainState],
  );

  const changeModel = useCallback(
    (velmId: string, model: string) => {
      const current = velms.find((v) => v.velm_id === velmId);
      if (!current || current.ai_model === model) return;
      console.log(`Model of ${current.name} changed from ${current.ai_model} to ${model}`);
      setVelms((list) => list.map((v) => (v.velm_id === velmId ? { ...v, ai_model: model } : v)));
    },
    [velms, setVelms],
  );

  return (
    <main className="tab-router">
      <Pane id="velms" current={currentTab}>
        <DashboardTab
          velms={velms}
          onCreateVelm={() => setCreateOpen(true)}
          onEditVelm={() => undefined}
          onDeleteVelm={setDeleting}
          onUpdateVelm={updateVelm}
        />
        <CreateVelmModal
          isOpen={createOpen}
          onClose={() => setCreateOpen(false)}
          onCreate={(data) => createVelm(data as CreateVelmData)}
          onReload={onReload}
        />
      </Pane>
      <Pane id="dashboard" current={currentTab}>
        <div className="chat-pane">
          <div className="chat-header">
            <ModelModeBadge velmId={chatVelm?.velm_id ?? null} userId={userId} password={password} />
            <span className="chat-mode-label">Chat Mode:</span>
            <button
              type="button"
              className={`chat-mode-button${chatMode === 'local' ? ' is-on-primary' : ''}`}
              onClick={() => setChatMode('local')}
            >
              Local
            </button>
            <button
              type="button"
              className={`chat-mode-button${chatMode === 'p2p' ? ' is-on-secondary' : ''}`}
              onClick={() => setChatMode('p2p')}
            >
              P2P Network
            </button>
            {chatMode === 'local' && chatVelm && !(messagesByVelm[chatVelm.velm_id]?.length) && (
              <GlassButton
                size="sm"
                title="Load the most recent message or summary into the chat"
                disabled={recalling}
                onClick={recallLast}
              >
                {recalling ? 'Loading...' : 'Recall Last'}
              </GlassButton>
            )}
          </div>
          {chatMode === 'local' ? (
            <div className="chat-body">
              <div className={chatVelms.length >= 2 ? 'chat-view' : 'chat-view is-hidden'}>
                <GroupChat selectedVelms={chatVelms} velms={velms} />
              </div>
              <div className={chatVelms.length >= 2 ? 'chat-view is-hidden' : 'chat-view'}>
                <ChatInterface selectedVelms={chatVelms} velms={velms} onModelChange={changeModel} />
              </div>
            </div>
          ) : (
            <P2PConversationView selectedVelms={chatVelms} mode="p2p" velms={velms} connections={connections} />
          )}
        </div>
      </Pane>
      <Pane id="blocks" current={currentTab}>
        <BlockBrowser
          selectedVelms={selectedInListOrder(velms, selectionByTab.blocks)}
          userId={userId}
          password={password}
          isActive={currentTab === 'blocks'}
          onReload={onReload}
        />
      </Pane>
      <Pane id="relationships" current={currentTab}>
        <RelationshipsTab velms={velms} velm={byId(currentSelection[0])} />
      </Pane>
      <Pane id="skills" current={currentTab}>
        <SkillsTab velms={velms} velm={byId(selectionByTab.skills[0])} />
      </Pane>
      <Pane id="games" current={currentTab}>
        <ChessArena
          velms={velms}
          players={selectionByTab.games
            .slice(0, 2)
            .map((id) => byId(id))
            .filter((v): v is Velm => v !== null)}
        />
      </Pane>
      <Pane id="economy" current={currentTab}>
        <WalletsTab
          velms={velms}
          selectedVelmIds={currentSelection}
          onSelectVelm={(velmId) => toggleSelection(velmId, false, false)}
        />
      </Pane>
      <Pane id="settings" current={currentTab}>
        <SettingsTab velm={byId(selectionByTab.settings[0])} />
      </Pane>
      {deleting && (
        <DeleteVelmDialog
          velm={deleting}
          userId={userId}
          sessionPassword={password}
          onClose={() => setDeleting(null)}
          onReload={onReload}
        />
      )}
    </main>
  );
}
