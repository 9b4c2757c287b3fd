import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../../shell/chainState';
import { installFakeBridge, type FakeBridgeConfig, type FakeReply } from '../../shell/fakeBridge';
import type { ModelInfo, ProviderInfo, Velm } from '../../shell/generated/commands';
import { settle, velm } from '../../test/fixtures';
import { UNREADABLE_REPLY } from '../../common/plainError';
import { emptyModelCatalogue } from '../../models/catalogueApi';
import { defaultModel, modelOptions, providerOptions } from './ModelEditor';
import { VelmCard } from './VelmCard';
import { registerSlot } from '../../shell/slots';

// The cropper needs a laid-out image; here it reports a fixed area at once.
vi.mock('react-easy-crop', () => ({
  default: function Cropper({ onCropComplete }: { onCropComplete: (a: object, p: object) => void }) {
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stand-in reports once, on mount
    useEffect(() => onCropComplete({}, { x: 1, y: 2, width: 30, height: 30 }), []);
    return <div data-testid="cropper" />;
  },
}));
vi.mock('./helpers', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./helpers')>()),
  cropToPngBase64: vi.fn(async () => 'iVBORw0KGgo='),
}));

const baseReplies: FakeBridgeConfig['replies'] = {
  get_model_preferences: { result: { success: true } },
  get_visualizer_settings: { result: { enabled: false } },
  get_available_monitors: { result: { monitors: [{ id: 2, name: 'Side screen' }] } },
  get_available_models: { error: 'not loaded' },
};

function renderCard(v: Velm, config: FakeBridgeConfig = {}, onUpdateConfig = vi.fn().mockResolvedValue(undefined)) {
  const fake = installFakeBridge({ ...config, replies: { ...baseReplies, ...config.replies } });
  useAuthStore.getState().login('ada', '/data', 'secret');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(window, 'alert').mockImplementation(() => undefined);
  const chain: ChainStateApi = {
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
  const toggleSelection = vi.fn();
  const view = render(
    <ChainStateContext.Provider value={chain}>
      <VelmCard
        velm={v}
        allVelms={[v]}
        onEdit={vi.fn()}
        onDelete={vi.fn()}
        onSelect={vi.fn()}
        onUpdateConfig={onUpdateConfig}
        getAvatarPath={() => 'asset://avatar.png'}
        toggleSelection={toggleSelection}
      />
    </ChainStateContext.Provider>,
  );
  return { fake, chain, onUpdateConfig, toggleSelection, view };
}

const faceOf = (n: number) => document.querySelectorAll<HTMLElement>('.velm-card-face')[n];

async function flipTo(n: number) {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  for (let face = 0; face < n; face++) {
    const corner = face === 0 ? faceOf(0).querySelector('.velm-card-avatar-wrap')! : faceOf(face).querySelector('.velm-card-corner-left')!;
    fireEvent.click(corner);
    await act(async () => vi.advanceTimersByTime(250));
  }
  vi.useRealTimers();
}

describe('faces', () => {
  it('names the chain face\'s flip button after what it turns to', async () => {
    renderCard(velm('nova'));
    await flipTo(1);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.click(within(faceOf(1)).getByRole('button', { name: 'Flip to visualizer' }));
    await act(async () => vi.advanceTimersByTime(250));
    vi.useRealTimers();
    expect(faceOf(2)?.classList.contains('is-current')).toBe(true);
  });
});

describe('main model editor', () => {
  it.each([
    // main model saved, evaluation model of the velm, calls made
    ['llama3.2', undefined, [{ ai_model: 'llama3.2' }, { evaluation_model: 'mistral:7b' }]],
    ['llama3.2', 'llama3.2', [{ ai_model: 'llama3.2' }, { evaluation_model: 'mistral:7b' }]],
    ['llama3.2', 'phi4:14b', [{ ai_model: 'llama3.2' }]],
    ['mistral:7b', undefined, [{ ai_model: 'mistral:7b' }]],
  ])('saving %s with evaluation model %s', async (model, evaluation, calls) => {
    const { fake, onUpdateConfig } = renderCard(velm('nova', { ai_model: 'gpt-4o', evaluation_model: evaluation }));
    const front = within(faceOf(0));
    fireEvent.click(front.getByTitle('Edit model'));
    const editor = document.querySelector<HTMLElement>('[data-editor="model"]')!;
    fireEvent.click(within(editor).getByText('Ollama (Local)'));
    fireEvent.click(within(editor).getByText(model === 'llama3.2' ? 'Llama 3.2' : 'Mistral 7B'));
    fireEvent.click(within(editor).getByTitle('Save'));
    await waitFor(() => expect(fake.emitted.map((e) => e.event)).toEqual(['velm-model-changed', 'velm-settings-changed']));
    expect(onUpdateConfig.mock.calls).toEqual(calls.map((c) => ['nova', c]));
    expect(fake.emitted[0].payload).toEqual({ velmId: 'nova', newModel: model });
    expect(document.querySelector('[data-editor="model"]')).toBeNull();
  });

  it('a failed save alerts, sends no second call and keeps the editor open', async () => {
    const update = vi.fn().mockRejectedValue('Invalid model');
    const { fake } = renderCard(velm('nova'), {}, update);
    fireEvent.click(within(faceOf(0)).getByTitle('Edit model'));
    fireEvent.click(within(document.querySelector<HTMLElement>('[data-editor="model"]')!).getByTitle('Save'));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Failed to update model: Invalid model'));
    expect(update).toHaveBeenCalledTimes(1);
    expect(fake.emitted).toEqual([]);
    expect(document.querySelector('[data-editor="model"]')).not.toBeNull();
  });

  it('opens on the provider of a Venice model and shows the labels of the card', () => {
    renderCard(velm('nova', { ai_model: 'claude-opus-46', voice_model: 'openai:nova' }));
    const front = within(faceOf(0));
    expect(front.getByText('Claude Opus 4.6 (Venice)')).toBeTruthy();
    expect(front.getByText('OpenAI: Nova')).toBeTruthy();
    expect(document.querySelector('[data-field="evaluation"]')!.textContent).toBe('Llama 3.2');
    fireEvent.click(front.getByTitle('Edit model'));
    const editor = within(document.querySelector<HTMLElement>('[data-editor="model"]')!);
    expect(editor.getByRole('option', { name: 'Venice (Private)', selected: true })).toBeTruthy();
  });
});

describe('card keys', () => {
  it("Enter on the picture does what a click does: the card turns and the velm's selection is toggled; hidden faces are inert", async () => {
    const { toggleSelection } = renderCard(velm('nova'));
    expect([0, 1, 2].map((n) => faceOf(n).hasAttribute('inert'))).toEqual([false, true, true]);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.keyDown(faceOf(0).querySelector('.velm-card-avatar-wrap')!, { key: 'Enter' });
    await act(async () => vi.advanceTimersByTime(250));
    vi.useRealTimers();
    expect(document.querySelector('.velm-card-frame')!.getAttribute('data-face')).toBe('1');
    expect(toggleSelection).toHaveBeenCalledWith('nova', false, false);
    expect([0, 1, 2].map((n) => faceOf(n).hasAttribute('inert'))).toEqual([true, false, true]);
  });
});

describe('blockchain face', () => {
  it('draws the wallet box of its slot on the blockchain face, told that the face is shown', async () => {
    const seen: boolean[] = [];
    const remove = registerSlot('velm-card-wallet', ({ velm: v, shown }) => {
      seen.push(shown);
      return <div data-testid="wallet-box">{v.velm_id}</div>;
    });
    try {
      renderCard(velm('nova', { wallet_address: 'bitcoincash:pq1' }));
      await flipTo(1);
      expect(within(faceOf(1)).getByTestId('wallet-box').textContent).toBe('nova');
      expect(seen.at(-1)).toBe(true);
    } finally {
      remove();
    }
  });

  it('crops a chosen photo, saves it and sets it as the avatar', async () => {
    const { fake } = renderCard(velm('nova'), {
      replies: { save_cropped_avatar: { result: '/tmp/velms_avatars/a.png' }, update_velm_avatar: { result: { success: true } } },
    });
    const before = (faceOf(0).querySelector('img') as HTMLImageElement).src;
    await flipTo(1);
    const input = screen.getByTestId('avatar-file') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['png'], 'me.png', { type: 'image/png' })] } });
    const dialog = await screen.findByRole('dialog', { name: 'Crop Avatar' });
    await settle(); // the cropper's area reported
    fireEvent.click(within(dialog).getByText('Save Photo'));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Crop Avatar' })).toBeNull());
    expect(fake.callsOf('save_cropped_avatar')[0].args).toEqual({ base64Data: 'iVBORw0KGgo=' });
    expect(fake.callsOf('update_velm_avatar')[0].args).toEqual({ userId: 'ada', velmId: 'nova', avatarPath: '/tmp/velms_avatars/a.png' });
    await waitFor(() => expect((faceOf(0).querySelector('img') as HTMLImageElement).src).not.toBe(before));
  });

  it('a refused avatar keeps the dialog and says why', async () => {
    renderCard(velm('nova'), {
      replies: { save_cropped_avatar: { result: '/tmp/a.png' }, update_velm_avatar: { result: { success: false, error: 'too big' } } },
    });
    await flipTo(1);
    fireEvent.change(screen.getByTestId('avatar-file'), { target: { files: [new File(['png'], 'me.png', { type: 'image/png' })] } });
    const dialog = await screen.findByRole('dialog', { name: 'Crop Avatar' });
    await settle(); // the cropper's area reported
    fireEvent.click(within(dialog).getByText('Save Photo'));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('Failed to update avatar: too big'));
    expect(screen.getByRole('dialog', { name: 'Crop Avatar' })).toBeTruthy();
  });
});

describe('visualizer face', () => {
  it('a change of monitor from 2 to 0 saves, announces it and closes the visualizer window', async () => {
    const { fake, chain } = renderCard(velm('nova'), {
      replies: {
        get_visualizer_settings: { result: { output_monitor: 2, sensitivity: 70 } },
        save_visualizer_settings: { result: { success: true } },
        close_visualizer_window: { result: null },
      },
    });
    await flipTo(2);
    const control = await waitFor(() => document.querySelector<HTMLElement>('[data-control="monitor"]')!);
    await waitFor(() => expect(within(control).getAllByText('Side screen').length).toBeGreaterThan(0));
    fireEvent.click(control.querySelector('[aria-haspopup="listbox"]')!);
    fireEvent.click(within(control).getByRole('option', { name: 'Main Window (Overlay)' }));
    await waitFor(() => expect(fake.callsOf('close_visualizer_window')).toHaveLength(1));
    const saved = JSON.parse(fake.callsOf('save_visualizer_settings')[0].args.settings as string);
    expect(Object.keys(saved)).toEqual(['enabled', 'waveform_style', 'color_theme', 'gradient_style', 'sensitivity', 'animation_smoothness', 'audio_offset_ms', 'frequency_range', 'output_monitor']);
    expect(saved).toMatchObject({ output_monitor: 0, sensitivity: 70 });
    expect(fake.emitted).toEqual([{ target: null, event: 'visualizer-settings-changed', payload: { velmId: 'nova' } }]);
    expect(chain.loadChainState).toHaveBeenCalledWith('nova', true);
    expect(fake.callsOf('get_available_monitors')).toHaveLength(2);
  });

  it('falls back to three external monitors when listing fails', async () => {
    renderCard(velm('nova'), { replies: { get_available_monitors: { error: 'no display' } } });
    await flipTo(2);
    const control = await waitFor(() => document.querySelector<HTMLElement>('[data-control="monitor"]')!);
    fireEvent.click(control.querySelector('[aria-haspopup="listbox"]')!);
    await waitFor(() => expect(within(control).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Main Window (Overlay)', 'External Monitor 1', 'External Monitor 2', 'External Monitor 3',
    ]));
  });

  it.each([
    ['stored', { result: { success: true } }, '✓ Settings Saved', 1],
    ['refused by the backend', { result: { success: false, error: 'velm not found' } }, '✕ Error: velm not found', 0],
    ['failed', { error: 'Sidecar not ready' }, '✕ Error: Sidecar not ready', 0],
    ['refused with an empty error', { result: { success: false, error: '' } }, '✕ Error: no reason given', 0],
    ['refused without an error', { result: { success: false } }, '✕ Error: no reason given', 0],
    ['answered with an unreadable reply', { error: 'Failed to parse save-visualizer-settings response: missing field `success`' }, `✕ Error: ${UNREADABLE_REPLY}`, 0],
  ])('Save Settings %s: the notice says so', async (_name, reply, notice, refreshes) => {
    const { chain } = renderCard(velm('nova'), { replies: { save_visualizer_settings: reply as FakeReply } });
    await flipTo(2);
    fireEvent.click(await screen.findByRole('button', { name: '💾 Save Settings' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe(notice));
    // Over its own card: drawn in the card's frame, beside the turning card.
    expect(screen.getByRole('status').parentElement?.getAttribute('data-velm-id')).toBe('nova');
    expect(chain.loadChainState).toHaveBeenCalledTimes(refreshes);
  });
});

describe('catalogue or fallback lists', () => {
  const loaded = (providers: ProviderInfo[], models: Record<string, ModelInfo[]>) => ({
    ...emptyModelCatalogue,
    isLoaded: true,
    providers,
    models,
    getModelsForProvider: (p: string) => models[p] ?? [],
    getDefaultModel: (p: string) => (p === 'acme' ? 'acme-1' : ''),
  });
  it.each([
    ['not loaded', emptyModelCatalogue, 'openai', 'gpt-5.4', 15],
    ['loaded but empty', loaded([], {}), 'ollama', 'deepseek-r1:8b', 14],
    ['loaded with providers', loaded([{ value: 'acme', label: 'Acme' }], { acme: [{ value: 'acme-1', label: 'Acme One', description: null }] }), 'acme', 'acme-1', 1],
    ['a provider the catalogue has no models for', loaded([{ value: 'ollama', label: 'Ollama' }], {}), 'ollama', 'deepseek-r1:8b', 14],
  ])('%s', (_name, catalogue, provider, expectedDefault, count) => {
    expect(providerOptions(catalogue).length).toBeGreaterThan(0);
    expect(defaultModel(catalogue, provider)).toBe(expectedDefault);
    expect(modelOptions(catalogue, provider)).toHaveLength(count);
  });
});
