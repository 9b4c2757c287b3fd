import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../shell/chainState';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { useVelmStore } from '../shell/VelmStore';
import { velm } from '../test/fixtures';
import type { CreateVelmModalProps } from './AgentScreens';
import { DashboardPane } from './DashboardPane';
import type { DashboardTabProps } from './DashboardTab';

// The screens that call the pane's handlers are stand-ins: capture what the pane hands them.
const captured: { dashboard?: DashboardTabProps; create?: CreateVelmModalProps } = {};

vi.mock('./DashboardTab', () => ({
  DashboardTab: (props: DashboardTabProps) => {
    captured.dashboard = props;
    return null;
  },
}));
vi.mock('./AgentScreens', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./AgentScreens')>()),
  CreateVelmModal: (props: CreateVelmModalProps) => {
    captured.create = props;
    return null;
  },
}));

function renderRouter(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const chain: ChainStateApi = {
    getChainState: () => null,
    updateCache: () => undefined,
    isLoading: () => false,
    startWatching: async () => undefined,
    stopWatching: async () => undefined,
    cacheVersion: 0,
    lastEvent: null,
    invalidateCache: vi.fn(),
    loadChainState: vi.fn().mockResolvedValue(null),
  };
  const reload = vi.fn();
  useVelmStore.setState({ velms: [velm('nova', { voice_model: 'openai:alloy' }), velm('orion')], loadedFor: 'ada', reload });
  render(
    <ChainStateContext.Provider value={chain}>
      <DashboardPane />
    </ChainStateContext.Provider>,
  );
  return { fake, chain, reload };
}

describe('settings handler', () => {
  it('stores the change, updates that velm and reloads its chain state', async () => {
    const { fake, chain } = renderRouter({ replies: { update_velm_config: { result: { success: true } } } });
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
    expect(useVelmStore.getState().velms[0]).toMatchObject({ ai_model: 'o3', voice_model: 'openai:alloy', tts_enabled: false });
    expect(useVelmStore.getState().velms[1].ai_model).toBe('gpt-4o-mini');
    expect(chain.invalidateCache).toHaveBeenCalledWith('nova');
    expect(chain.loadChainState).toHaveBeenCalledWith('nova', true);
    expect(console.log).toHaveBeenCalledWith(expect.stringContaining('[VOICE_DEBUG]'), 'nova', expect.anything());
  });

  it('passes a failure on and leaves the list as it was', async () => {
    const { chain } = renderRouter({ replies: { update_velm_config: { error: 'Invalid model' } } });
    await expect(captured.dashboard!.onUpdateVelm('nova', { ai_model: 'o3' })).rejects.toBe('Invalid model');
    expect(useVelmStore.getState().velms[0].ai_model).toBe('gpt-4o-mini');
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

describe('dashboard inputs', () => {
  it('the edit action does nothing and the delete action opens the dialog', () => {
    renderRouter();
    expect(captured.dashboard!.onEditVelm(velm('nova'))).toBeUndefined();
    act(() => captured.dashboard!.onDeleteVelm(velm('nova')));
    expect(document.querySelector('[aria-label="Delete Velm"]')).toBeTruthy();
  });
});
