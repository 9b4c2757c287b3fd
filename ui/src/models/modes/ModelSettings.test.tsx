import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../../shell/chainState';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { ModelModeBadge } from '../ModelModeBadge';
import { ModelSettingsModal } from '../ModelSettingsModal';
import type { ModelSettingsDialogProps } from '../../shell/slotProps';
import { countLine } from './PoolList';
import { buildSelection, offeredProviders, toggleEntry, toggleProvider, withoutHiddenKeys } from './pools';
import { clickMode, modeOf } from './useModelSettings';

const m = (value: string) => ({ value, label: value.toUpperCase(), description: null });
const catalogue = {
  openai: [m('gpt-5'), m('o3')],
  anthropic: [m('claude')],
  ollama: [m('llama3.2:3b')],
  venice: [],
};

describe('pools', () => {
  it.each([
    [['openai', 'anthropic'], ['openai', 'anthropic', 'ollama']],
    [['venice', 'openai', 'openai'], ['openai', 'ollama']],
    [['ollama', 'anthropic'], ['ollama', 'anthropic']],
    [[], ['ollama']],
  ])('configured %j offers %j', (configured, offered) => expect(offeredProviders(configured, catalogue)).toEqual(offered));

  it('offers no local server without its models', () => {
    expect(offeredProviders(['openai'], { openai: [m('x')], ollama: [] })).toEqual(['openai']);
  });

  it('hides service keys whatever their case', () => {
    expect(withoutHiddenKeys(['openai', 'Pinata_JWT', 'pinata', 'huggingface_token', 'x'])).toEqual(['openai', 'x']);
  });

  it.each<[string, string[], string[]]>([
    ['an empty pool is every offered model', [], ['openai:gpt-5', 'openai:o3', 'ollama:llama3.2:3b']],
    ['entries kept in offered order', ['ollama:llama3.2:3b', 'openai:o3'], ['openai:o3', 'ollama:llama3.2:3b']],
    ['a bare value under every provider that has it', ['llama3.2:3b', 'o3'], ['openai:o3', 'ollama:llama3.2:3b']],
    ['an unoffered provider and an unknown model drop out', ['anthropic:claude', 'openai:gone'], []],
  ])('%s', (_name, pool, selection) => {
    expect(buildSelection(pool, ['openai', 'ollama'], catalogue)).toEqual(selection);
  });

  it('toggles entries and whole providers, added entries last', () => {
    expect(toggleEntry(['a:1'], 'b:2')).toEqual(['a:1', 'b:2']);
    expect(toggleEntry(['a:1', 'b:2'], 'a:1')).toEqual(['b:2']);
    expect(toggleProvider(['ollama:llama3.2:3b', 'openai:o3'], 'openai', catalogue)).toEqual([
      'ollama:llama3.2:3b',
      'openai:o3',
      'openai:gpt-5',
    ]);
    expect(toggleProvider(['openai:o3', 'openai:gpt-5', 'x:y'], 'openai', catalogue)).toEqual(['x:y']);
  });

  it.each([
    [0, '0 models selected for rotation'],
    [1, '1 model selected for rotation'],
    [2, '2 models selected for rotation'],
  ])('%d selected reads %j', (n, text) => expect(countLine(n, 'selected for rotation')).toBe(text));

  it.each<[boolean, boolean, string]>([
    [false, false, 'manual'],
    [true, false, 'revolver'],
    [false, true, 'autonomous'],
    [true, true, 'autonomous'],
  ])('stored revolver %s autonomous %s opens %s', (r, a, mode) => expect(modeOf(r, a)).toBe(mode));

  it.each<[string, string, string]>([
    ['manual', 'manual', 'manual'],
    ['manual', 'revolver', 'revolver'],
    ['revolver', 'revolver', 'manual'],
    ['revolver', 'autonomous', 'autonomous'],
    ['autonomous', 'manual', 'manual'],
  ])('%s, click on %s: %s', (from, clicked, to) => expect(clickMode(from as never, clicked as never)).toBe(to));
});

const SAVES = ['set_model_lock', 'set_revolver_mode', 'set_autonomous_mode', 'set_revolver_mode_pool', 'set_autonomous_mode_pool'];

function chainApi(): ChainStateApi {
  return {
    getChainState: () => null,
    loadChainState: vi.fn().mockResolvedValue(null),
    invalidateCache: vi.fn(),
    updateCache: vi.fn(),
    isLoading: () => false,
    startWatching: vi.fn().mockResolvedValue(undefined),
    stopWatching: vi.fn().mockResolvedValue(undefined),
    cacheVersion: 0,
    lastEvent: null,
  };
}

function openDialog(props: Partial<ModelSettingsDialogProps> = {}, config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({
    ...config,
    replies: {
      get_available_models: { result: { providers: [], models: catalogue, defaults: {} } },
      get_configured_api_keys: { result: { providers: ['openai', 'pinata_jwt'] } },
      ...Object.fromEntries(SAVES.map((s) => [s, { result: { success: true } }])),
      ...config.replies,
    },
  });
  useAuthStore.getState().login('ada', '/data', 'secret');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const chain = chainApi();
  const onUpdate = vi.fn();
  const onClose = vi.fn();
  const all: ModelSettingsDialogProps = {
    isOpen: true,
    velmId: 'v1',
    velmName: 'Nova',
    currentModel: 'gpt-5',
    modelLocked: false,
    lockedToModel: null,
    revolverMode: true,
    revolverModePool: [],
    autonomousMode: false,
    autonomousModePool: ['o3'],
    onClose,
    onUpdate,
    ...props,
  };
  const view = render(
    <ChainStateContext.Provider value={chain}>
      <ModelSettingsModal {...all} />
    </ChainStateContext.Provider>,
  );
  const rerender = (next: Partial<ModelSettingsDialogProps>) =>
    view.rerender(
      <ChainStateContext.Provider value={chain}>
        <ModelSettingsModal {...all} {...next} />
      </ChainStateContext.Provider>,
    );
  return { fake, chain, onUpdate, onClose, rerender };
}

const saveButton = () => screen.getByRole('button', { name: /Save Changes/ }) as HTMLButtonElement;
const savesMade = (fake: ReturnType<typeof installFakeBridge>) => fake.calls.map((c) => c.name).filter((n) => SAVES.includes(n));

afterEach(() => vi.restoreAllMocks());

describe('ModelSettingsModal', () => {
  it('an empty pool ticks every offered model and saves them in order, then tells the others and refreshes', async () => {
    const { fake, chain, onUpdate, onClose } = openDialog();
    await screen.findByText('Select models to include in rotation:');
    expect(screen.getByText('3 models selected for rotation')).toBeTruthy();
    // The service key is not a provider; the local server is offered since it has models.
    expect(screen.queryByText('pinata_jwt')).toBeNull();
    expect(screen.getByText('Ollama (Local)')).toBeTruthy();
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    fireEvent.click(saveButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(savesMade(fake)).toEqual(SAVES);
    const base = { userId: 'ada', velmId: 'v1', password: 'secret' };
    expect(fake.callsOf('set_model_lock')[0].args).toEqual({ ...base, locked: false, modelName: null });
    expect(fake.callsOf('set_revolver_mode')[0].args).toEqual({ ...base, enabled: true });
    expect(fake.callsOf('set_autonomous_mode')[0].args).toEqual({ ...base, enabled: false });
    expect(fake.callsOf('set_revolver_mode_pool')[0].args.pool).toEqual(['openai:gpt-5', 'openai:o3', 'ollama:llama3.2:3b']);
    // A partial pool keeps only what it holds, under the provider that has it.
    expect(fake.callsOf('set_autonomous_mode_pool')[0].args.pool).toEqual(['openai:o3']);
    expect(onUpdate).toHaveBeenCalledWith(expect.objectContaining({ revolverMode: true, modelMode: 'revolver', lockedToModel: null }));
    expect(fake.emitted.map((e) => e.event)).toEqual(['model-mode-changed', 'velm-settings-changed']);
    expect(fake.emitted[0].payload).toEqual({ velmId: 'v1', modelLocked: false, revolverMode: true, autonomousMode: false, modelMode: 'revolver' });
    expect(chain.invalidateCache).toHaveBeenCalledWith('v1');
    expect(chain.loadChainState).toHaveBeenCalledWith('v1', true);
  });

  it('manual locks to the current model; unticking everything sends the empty pool', async () => {
    const { fake, onClose } = openDialog({ revolverMode: false, revolverModePool: ['openai:o3'] });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    expect(screen.getByText(/Locked to:/)).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Revolver' }));
    const provider = await screen.findByRole('checkbox', { name: 'All OpenAI models' });
    expect((provider as HTMLInputElement).indeterminate).toBe(true);
    fireEvent.click(provider); // some → all
    fireEvent.click(provider); // all → none
    expect(screen.getByText('0 models selected for rotation')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Revolver' })); // back to manual
    expect(screen.getByText(/Locked to:/)).toBeTruthy();
    fireEvent.click(saveButton());
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.callsOf('set_model_lock')[0].args).toMatchObject({ locked: true, modelName: 'gpt-5' });
    expect(fake.callsOf('set_revolver_mode_pool')[0].args.pool).toEqual([]);
  });

  it('refuses a save before the catalogue, the providers and the stored pools are in', async () => {
    let answerKeys: (v: unknown) => void = () => undefined;
    const { fake, rerender } = openDialog(
      { poolsLoaded: false },
      { handlers: { get_configured_api_keys: () => new Promise((resolve) => (answerKeys = resolve)) } },
    );
    expect(screen.getByText('Loading models...')).toBeTruthy();
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(saveButton());
    await act(async () => answerKeys({ providers: ['openai'] }));
    await screen.findByText('Select models to include in rotation:');
    // The velm's stored pools have not arrived: an empty pool now would widen them.
    expect(saveButton().disabled).toBe(true);
    rerender({ poolsLoaded: true });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    expect(savesMade(fake)).toEqual([]);
  });

  it.each([
    ['a refusal', { result: { success: false, error: 'pool locked' } }, 'pool locked'],
    ['a failure', { error: 'Backend process timed out after 60s' }, 'timed out'],
  ])('%s of the third save stops the rest and is shown; nothing is told', async (_name, reply, shown) => {
    const { fake, onUpdate, onClose } = openDialog({}, { replies: { set_autonomous_mode: reply } });
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    fireEvent.click(saveButton());
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toContain('Failed to save settings:');
    expect(screen.getByRole('alert').textContent?.toLowerCase()).toContain(shown);
    expect(savesMade(fake)).toEqual(SAVES.slice(0, 3));
    expect(onUpdate).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(fake.emitted).toEqual([]);
  });

  it('cancel keeps unsaved ticks only until an opening whose provider load succeeds', async () => {
    const { rerender } = openDialog({ revolverModePool: ['openai:o3'] });
    fireEvent.click(await screen.findByRole('checkbox', { name: 'All OpenAI models' }));
    expect(screen.getByText('2 models selected for rotation')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    rerender({ isOpen: false, revolverModePool: ['openai:o3'] });
    rerender({ isOpen: true, revolverModePool: ['openai:o3'] });
    await screen.findByText('1 model selected for rotation');
  });

  it('a click on the backdrop closes, a click inside does not', async () => {
    const { onClose } = openDialog();
    await screen.findByText('Model Settings');
    fireEvent.click(screen.getByText('Model Settings'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('ModelModeBadge', () => {
  const renderBadge = (velmId: string | null, reply: FakeBridgeConfig['replies'] = {}) => {
    const fake = installFakeBridge({ replies: reply });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = render(<ModelModeBadge velmId={velmId} userId="ada" password="secret" />);
    return { fake, view };
  };

  it.each([
    [{ success: true, revolver_mode: true, autonomous_mode: true }, '🎰 Revolver'],
    [{ success: true, autonomous_mode: true }, '🤖 Autonomous'],
    [{ success: true, model_locked: true }, '🔒 Manual'],
  ])('reply %j shows %s', async (result, text) => {
    renderBadge('v1', { get_model_preferences: { result } });
    await waitFor(() => expect(document.querySelector('.model-mode-pill')?.textContent).toBe(text));
  });

  it('follows its own velm\'s event and ignores others; a failed fetch shows manual', async () => {
    const { fake } = renderBadge('v1', { get_model_preferences: { error: 'down' } });
    const pill = () => document.querySelector('.model-mode-pill')?.textContent;
    await waitFor(() => expect(fake.listenerCount('model-mode-changed')).toBe(1));
    expect(pill()).toBe('🔒 Manual');
    act(() => fake.fire('model-mode-changed', { velmId: 'v2', modelMode: 'revolver' }));
    expect(pill()).toBe('🔒 Manual');
    act(() => fake.fire('model-mode-changed', { velmId: 'v1', modelMode: 'autonomous' }));
    expect(pill()).toBe('🤖 Autonomous');
    expect(within(document.body).getByText('Model Mode:')).toBeTruthy();
  });

  it('shows nothing and asks nothing without a velm', () => {
    const { fake } = renderBadge(null);
    expect(document.querySelector('.model-mode-badge')).toBeNull();
    expect(fake.callsOf('get_model_preferences')).toEqual([]);
  });
});
