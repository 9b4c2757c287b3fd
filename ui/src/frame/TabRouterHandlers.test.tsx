import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../accounts/AuthStore';
import type { DashboardTabProps } from '../agents/DashboardTab';
import type { CreateVelmModalProps } from '../agents/AgentScreens';
import type { ChatInterfaceProps } from '../chat/ChatScreens';
import { ChainStateProvider, type ChainStateApi } from '../memory/ChainStateProvider';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import type { Velm } from '../shell/types';
import { velm } from '../test/fixtures';
import { TabRouter } from './TabRouter';

// The screens that call the frame's handlers are stand-ins: capture what the frame hands them.
const captured: { dashboard?: DashboardTabProps; create?: CreateVelmModalProps; chat?: ChatInterfaceProps } = {};

vi.mock('../agents/DashboardTab', () => ({
  DashboardTab: (props: DashboardTabProps) => {
    captured.dashboard = props;
    return null;
  },
}));
vi.mock('../agents/AgentScreens', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../agents/AgentScreens')>()),
  CreateVelmModal: (props: CreateVelmModalProps) => {
    captured.create = props;
    return null;
  },
}));
vi.mock('../chat/ChatScreens', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../chat/ChatScreens')>()),
  ChatInterface: (props: ChatInterfaceProps) => {
    captured.chat = props;
    return null;
  },
}));

function renderRouter(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const chain: ChainStateApi = { invalidateCache: vi.fn(), loadChainState: vi.fn().mockResolvedValue(undefined) };
  const reload = vi.fn();
  const state: { velms: Velm[] } = { velms: [] };
  function Frame() {
    const [list, setList] = useState<Velm[]>([velm('nova', { voice_model: 'openai:alloy' }), velm('orion')]);
    state.velms = list;
    return (
      <ChainStateProvider value={chain}>
        <TabRouter velms={list} setVelms={setList} onReload={reload} />
      </ChainStateProvider>
    );
  }
  render(<Frame />);
  return { fake, chain, reload, state };
}

describe('settings handler', () => {
  it('stores the change, updates that velm and reloads its chain state', async () => {
    const { fake, chain, state } = renderRouter({ replies: { update_velm_config: { result: { success: true } } } });
    await act(() => captured.dashboard!.onUpdateVelm('nova', { ai_model: 'o3', voice_model: '', tts_enabled: false }));
    expect(fake.callsOf('update_velm_config')[0].args).toEqual({
      userId: 'ada',
      velmId: 'nova',
      aiModel: 'o3',
      voiceModel: '',
      favoriteColor: undefined,
      ttsEnabled: false,
      evaluationModel: undefined,
      password: 'secret',
    });
    expect(state.velms[0]).toMatchObject({ ai_model: 'o3', voice_model: 'openai:alloy', tts_enabled: false });
    expect(state.velms[1].ai_model).toBe('gpt-4o-mini');
    expect(chain.invalidateCache).toHaveBeenCalledWith('nova');
    expect(chain.loadChainState).toHaveBeenCalledWith('nova', true);
    expect(console.log).toHaveBeenCalledWith(expect.stringContaining('[VOICE_DEBUG]'), 'nova', expect.anything());
  });

  it('passes a failure on and leaves the list as it was', async () => {
    const { chain, state } = renderRouter({ replies: { update_velm_config: { error: 'Invalid model' } } });
    await expect(captured.dashboard!.onUpdateVelm('nova', { ai_model: 'o3' })).rejects.toBe('Invalid model');
    expect(state.velms[0].ai_model).toBe('gpt-4o-mini');
    expect(chain.invalidateCache).not.toHaveBeenCalled();
  });
});

describe('create handler', () => {
  it('sends the velm with the defaults for absent fields, then reloads; a failure reaches the caller', async () => {
    const { fake, reload } = renderRouter({ replies: { create_velm: [{ result: velm('new') }, { error: 'rate limited' }] } });
    const data = {
      name: 'Lyra',
      genesisPrompt: 'Curious.',
      aiProvider: 'anthropic',
      aiModel: 'claude-sonnet-4',
      voiceModel: 'openai:nova',
      ownerPubkey: '02ab',
      favoriteColor: '#ff00aa',
    };
    await act(() => captured.create!.onCreate(data));
    expect(fake.callsOf('create_velm')[0].args).toEqual({
      userId: 'ada',
      ...data,
      password: 'secret',
      encryptGenesis: false,
      avatarFile: null,
      generateAvatar: false,
      avatarStyle: null,
    });
    expect(reload).toHaveBeenCalledTimes(1);
    await expect(captured.create!.onCreate(data)).rejects.toBe('rate limited');
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('model change from the chat', () => {
  it('replaces the model only when it differs', () => {
    const { state } = renderRouter();
    act(() => captured.chat!.onModelChange('orion', 'gpt-5'));
    expect(state.velms.map((v) => v.ai_model)).toEqual(['gpt-4o-mini', 'gpt-5']);
    expect(console.log).toHaveBeenCalledWith('Model of Orion changed from gpt-4o-mini to gpt-5');
    vi.mocked(console.log).mockClear();
    act(() => captured.chat!.onModelChange('orion', 'gpt-5'));
    expect(console.log).not.toHaveBeenCalled();
  });
});

describe('dashboard inputs', () => {
  it('the edit action does nothing and the delete action opens the dialog', () => {
    renderRouter();
    expect(captured.dashboard!.onEditVelm(velm('nova'))).toBeUndefined();
    act(() => captured.dashboard!.onDeleteVelm(velm('nova')));
    expect(document.querySelector('[aria-label="Delete Velm"]')).toBeTruthy();
  });
});
