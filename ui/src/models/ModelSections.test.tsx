import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CelebrationProvider } from '../agents/celebrations/CelebrationProvider';
import { SettingsTab } from '../preferences/SettingsTab';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../shell/fakeBridge';
import { formatBytes, phaseText, speedAndEta } from './format';
import './register';
import { MISSED_EVENTS_EVENT, watchMissedEvents } from '../shell/missedEvents';

function setup(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({ fallback: { result: { success: true } }, ...config });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  render(
    <CelebrationProvider>
      <SettingsTab selectedVelmId={null} />
    </CelebrationProvider>,
  );
  return fake;
}
const section = (key: string) => document.querySelector(`[data-section="${key}"]`) as HTMLElement;
const open = (key: string) => fireEvent.click(within(section(key)).getAllByRole('button')[0]);
const row = (provider: string) => document.querySelector(`[data-provider="${provider}"]`) as HTMLElement;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('sizes and times', () => {
  it.each([
    [0, '0 B'],
    [1, '1.0 B'],
    [1023, '1023.0 B'],
    [1024, '1.0 KB'],
    [1280, '1.3 KB'],
    [1536, '1.5 KB'],
    [2147483648, '2.0 GB'],
    [5 * 1024 ** 4, '5120.0 GB'],
  ])('formatBytes(%d) is %j', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [3.2, 125, '3.2 MB/s • 2m left'],
    [3.2, 42, '3.2 MB/s • 42s left'],
    [3, 60, '3 MB/s • 60s left'],
    [3.25, 61, '3.25 MB/s • 1m left'],
    [0, 61, '1m left'],
    [2, 0, '2 MB/s'],
    [undefined, undefined, ''],
  ])('speed %s and eta %s read %j', (speed, eta, text) => expect(speedAndEta(speed, eta)).toBe(text));

  it('phases', () => {
    expect(phaseText('torch')).toBe('Downloading CUDA PyTorch...');
    expect(phaseText(undefined)).toBe('Preparing...');
    expect(phaseText('other')).toBe('');
  });
});

describe('API keys', () => {
  it('marks the stored keys from the load made with the tab, before the section opens', async () => {
    const fake = setup({ replies: { get_configured_api_keys: { result: { providers: ['openai', 'pinata_jwt', 'other'] } } } });
    await waitFor(() => expect(fake.callsOf('get_configured_api_keys')).toHaveLength(1));
    expect(fake.callsOf('get_configured_api_keys')[0].args).toEqual({ userId: 'ada', password: 'secret' });
    open('apiKeys');
    await waitFor(() => expect(within(row('openai')).queryByText('✓')).not.toBeNull());
    expect(within(row('pinata_jwt')).getByRole('button', { name: 'Delete' })).toBeTruthy();
    expect(within(row('anthropic')).queryByText('✓')).toBeNull();
    expect(document.querySelectorAll('.api-key-row')).toHaveLength(10);
  });

  it('save: blank refused, a success marks the row and empties the field, a refusal is shown', async () => {
    const fake = setup({
      replies: {
        get_configured_api_keys: { result: { providers: [] } },
        save_api_key: [{ result: { success: true, error: null } }, { result: { success: false, error: 'bad key' } }],
      },
    });
    open('apiKeys');
    const field = screen.getByLabelText('Anthropic (Claude) API key') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(within(row('anthropic')).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Please enter an API key')).toBeTruthy();
    expect(fake.callsOf('save_api_key')).toHaveLength(0);
    fireEvent.change(field, { target: { value: ' sk-ant-1 ' } });
    fireEvent.click(within(row('anthropic')).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Anthropic (Claude) API key saved successfully')).toBeTruthy();
    expect(fake.callsOf('save_api_key')[0].args).toEqual({ userId: 'ada', provider: 'anthropic', apiKey: ' sk-ant-1 ', password: 'secret' });
    expect(field.value).toBe('');
    expect(within(row('anthropic')).getByText('✓')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'x' } });
    fireEvent.click(within(row('anthropic')).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Failed to save API key: bad key')).toBeTruthy();
  });

  it('test: a typed key without the password, the stored key as "__SAVED__" with it; a failure marks it invalid', async () => {
    const fake = setup({
      replies: {
        get_configured_api_keys: { result: { providers: ['openai'] } },
        validate_api_key: [{ result: { valid: true, message: 'Key works', details: null } }, { error: 'offline' }],
      },
    });
    open('apiKeys');
    await waitFor(() => expect(within(row('openai')).queryByText('✓')).not.toBeNull());
    fireEvent.change(screen.getByLabelText('OpenAI API key'), { target: { value: 'sk-typed' } });
    fireEvent.click(within(row('openai')).getByRole('button', { name: 'Test' }));
    expect(await screen.findByText('OpenAI: Key works')).toBeTruthy();
    expect(within(row('openai')).getByText('Valid')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('OpenAI API key'), { target: { value: '' } });
    fireEvent.click(within(row('openai')).getByRole('button', { name: 'Test' }));
    expect(await screen.findByText('Error validating API key: offline')).toBeTruthy();
    expect(within(row('openai')).getByText('Invalid')).toBeTruthy();
    expect(fake.callsOf('validate_api_key').map((c) => c.args)).toEqual([
      { userId: 'ada', provider: 'openai', apiKey: 'sk-typed' },
      { userId: 'ada', provider: 'openai', apiKey: '__SAVED__', password: 'secret' },
    ]);
    // No stored key and nothing typed: the Test button is disabled.
    expect((within(row('venice')).getByRole('button', { name: 'Test' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('delete asks first; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const fake = setup({
      replies: { get_configured_api_keys: { result: { providers: ['deepseek'] } }, delete_api_key: { result: { success: true, error: null } } },
    });
    open('apiKeys');
    const del = await within(row('deepseek')).findByRole('button', { name: 'Delete' });
    fireEvent.click(del);
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete the DeepSeek API key?');
    expect(fake.callsOf('delete_api_key')).toHaveLength(0);
    fireEvent.click(del);
    expect(await screen.findByText('DeepSeek API key deleted')).toBeTruthy();
    expect(within(row('deepseek')).queryByText('✓')).toBeNull();
  });
});

describe('GPU acceleration', () => {
  const STATUS = { success: true, gpu_detected: true, gpu_name: 'RTX 4070', gpu_vram_gb: 12, cuda_available: false, upgrade_available: true };

  it('polls at once after the install, then 1 s after each answer, and checks again when completed', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const progress = [
      { success: true, status: 'downloading', phase: 'torch', downloaded_bytes: 1280, total_bytes: 2147483648, speed_mbps: 3.2, eta_seconds: 125 },
      { success: true, status: 'running', phase: 'extracting' },
      { success: true, status: 'completed' },
    ];
    let polls = 0;
    const fake = setup({
      replies: {
        check_gpu_acceleration: [{ result: STATUS }, { result: { ...STATUS, cuda_available: true, upgrade_available: false } }],
        install_gpu_acceleration: { result: { success: true, install_id: 'inst-1' } },
      },
      handlers: { get_gpu_install_progress: () => progress[polls++] },
    });
    await act(async () => vi.advanceTimersByTime(0));
    open('gpuAcceleration');
    await act(async () => vi.advanceTimersByTime(0));
    expect(within(section('gpuAcceleration')).getByText('🖥️ GPU Acceleration')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Download GPU Acceleration (~2 GB)' }));
    await act(async () => vi.advanceTimersByTime(0));
    expect(fake.callsOf('get_gpu_install_progress').map((c) => c.args)).toEqual([{ userId: 'ada', installId: 'inst-1' }]);
    expect(screen.getByText('Downloading CUDA PyTorch...')).toBeTruthy();
    expect(screen.getByText('1.3 KB / 2.0 GB')).toBeTruthy();
    expect(screen.getByText('3.2 MB/s • 2m left')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(999));
    expect(fake.callsOf('get_gpu_install_progress')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.callsOf('get_gpu_install_progress')).toHaveLength(2);
    expect(screen.getByText('Extracting...')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(fake.callsOf('get_gpu_install_progress')).toHaveLength(3);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(fake.callsOf('get_gpu_install_progress')).toHaveLength(3);
    expect(fake.callsOf('check_gpu_acceleration')).toHaveLength(2);
    expect(screen.getByText('GPU acceleration installed! Restart Velms to activate.')).toBeTruthy();
    expect(within(section('gpuAcceleration')).getByText('⚡ GPU Acceleration')).toBeTruthy();
  });

  it.each([
    ['a failed installation', { result: { success: false, error: 'no disk space' } }, { result: { success: true, status: 'failed', error: 'CUDA wheel broken' } }, 'CUDA wheel broken'],
    ['a refused start', { result: { success: false, error: 'no disk space' } }, null, 'no disk space'],
    ['a failed start call', { error: 'timeout' }, null, 'Failed to install GPU acceleration'],
    ['an unreadable progress', { result: { success: true, install_id: 'i' } }, { result: { success: false, error: 'unknown install' } }, 'unknown install'],
  ])('after %s the section leaves its busy state and shows the error', async (_, installReply, progressReply, error) => {
    const install = progressReply ? { result: { success: true, install_id: 'i' } } : installReply;
    setup({
      replies: {
        check_gpu_acceleration: { result: STATUS },
        install_gpu_acceleration: install,
        ...(progressReply ? { get_gpu_install_progress: progressReply } : {}),
      },
    });
    open('gpuAcceleration');
    fireEvent.click(await screen.findByRole('button', { name: 'Download GPU Acceleration (~2 GB)' }));
    expect(await screen.findByText(error)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Download GPU Acceleration (~2 GB)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText(error)).toBeNull();
  });

  // A true-or-false that did not read is unknown, one that is absent is not found: neither is ever
  // taken for detected or active, nor offers the download.
  it.each([
    ['"no"', { gpu_detected: 'no', cuda_available: 'no', upgrade_available: 'no' }, 'Unknown'],
    ['0', { gpu_detected: 0, cuda_available: 0, upgrade_available: 0 }, 'Unknown'],
    ['{}', { gpu_detected: {}, cuda_available: {}, upgrade_available: {} }, 'Unknown'],
    ['absent', {}, null],
  ])('with %s for each true-or-false the section shows unknown or not found, never detected or active', async (_, members, shown) => {
    setup({ replies: { check_gpu_acceleration: { result: { success: true, gpu_name: 'RTX 4070', gpu_vram_gb: 12, ...members } } } });
    open('gpuAcceleration');
    const gpu = section('gpuAcceleration');
    await within(gpu).findByText('GPU Hardware');
    const value = (label: string) => within(gpu).getByText(label).nextElementSibling?.textContent;
    expect([value('GPU Hardware'), value('PyTorch')]).toEqual(shown ? [shown, shown] : ['Not Found', 'CPU Only']);
    expect(within(gpu).getByText('🖥️ GPU Acceleration')).toBeTruthy();
    for (const untrue of ['Detected', 'GPU (CUDA)', 'RTX 4070', 'Download GPU Acceleration (~2 GB)']) expect(within(gpu).queryByText(untrue)).toBeNull();
    expect(within(gpu).queryByText(/GPU acceleration is active/)).toBeNull();
    expect(within(gpu).queryByText(/No NVIDIA GPU detected/)).toBeNull();
  });
});

describe('local models', () => {
  /** The server has one model, then mistral:7b beside it; a pull answers when `pullDone` is called. */
  function withPullToAnswer() {
    let answer: (v: unknown) => void = () => undefined;
    const fake = setup({
      replies: {
        check_ollama_status: [
          { result: { running: true, models: ['llama3.2:3b'] } },
          { result: { running: true, models: ['llama3.2:3b', 'mistral:7b'] } },
        ],
      },
      handlers: { pull_ollama_model: () => new Promise((resolve) => (answer = resolve)) },
    });
    return { fake, pullDone: (v: unknown) => answer(v) };
  }

  it('checks the server at each opening, shows pull progress and refreshes after "done"', async () => {
    const { fake, pullDone } = withPullToAnswer();
    expect(fake.callsOf('check_ollama_status')).toHaveLength(0);
    open('localModels');
    expect(await screen.findByText('llama3.2:3b')).toBeTruthy();
    // The field is named by the visible line above it.
    const field = screen.getByLabelText('Download a new model (e.g. llama3.2:3b)');
    fireEvent.change(field, { target: { value: '  mistral:7b ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(fake.callsOf('pull_ollama_model')[0].args).toEqual({ modelName: 'mistral:7b' });
    expect(screen.getByText('starting...')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Update' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => fake.fire('ollama-pull-progress', { model: 'mistral:7b', status: 'pulling', completed: 512, total: 2048, digest: 'd' }));
    expect(screen.getByText('512.0 B / 2.0 KB')).toBeTruthy();
    act(() => fake.fire('ollama-pull-progress', { model: 'mistral:7b', status: 'verifying', total: 0 }));
    expect(screen.queryByText(/ \/ /)).toBeNull();
    act(() => fake.fire('ollama-pull-progress', { model: 'mistral:7b', status: 'done', completed: null, total: null }));
    await act(async () => pullDone(true));
    expect(await screen.findByText('mistral:7b')).toBeTruthy();
    expect(screen.queryByText('verifying')).toBeNull();
    expect((screen.getByRole('button', { name: 'Update All Ollama Models' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a pull whose events the page missed says so under its bar, ends with its answer and still says so, the models read again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, pullDone } = withPullToAnswer();
    const stop = watchMissedEvents();
    await waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    open('localModels');
    expect(await screen.findByText('llama3.2:3b')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('model:tag'), { target: { value: 'mistral:7b' } });
    fireEvent.keyDown(screen.getByPlaceholderText('model:tag'), { key: 'Enter' });
    act(() => fake.fire('ollama-pull-progress', { model: 'mistral:7b', status: 'pulling', completed: 512, total: 2048, digest: 'd' }));
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 12 }));
    expect(screen.getByText('some activity of this download could not be shown: 12 updates were missed')).toBeTruthy();
    // Its "done" was among them: the answer ends the pull.
    await act(async () => pullDone(true));
    expect(await screen.findByText('mistral:7b')).toBeTruthy();
    expect(screen.queryByText('pulling')).toBeNull();  // the bar is gone
    // Ended, its notice stays; the next pull begins without it.
    expect(screen.getByText('some activity of this download could not be shown: 12 updates were missed')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Update All Ollama Models' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByPlaceholderText('model:tag'), { target: { value: 'phi3:mini' } });
    fireEvent.keyDown(screen.getByPlaceholderText('model:tag'), { key: 'Enter' });
    await waitFor(() => expect(screen.queryByText(/could not be shown/)).toBeNull());
    stop();
  });

  it('a failed pull leaves the busy state with its notice; Update All goes on past a failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fake = setup({
      replies: { check_ollama_status: { result: { running: true, models: ['a', 'b', 'c'] } } },
      handlers: {
        pull_ollama_model: (args) => {
          if (args.modelName === 'b' || args.modelName === 'zz') throw 'Ollama pull failed with status: 404 Not Found';
          return true;
        },
      },
    });
    open('localModels');
    await screen.findByText('c');
    fireEvent.change(screen.getByPlaceholderText('model:tag'), { target: { value: 'zz' } });
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    expect(await screen.findByText('Failed to pull zz: Ollama pull failed with status: 404 Not Found')).toBeTruthy();
    expect((screen.getByPlaceholderText('model:tag') as HTMLInputElement).disabled).toBe(false);
    // The reason stays at the field, the typed name with it, until the user acts.
    const reason = screen.getByRole('alert');
    expect(reason.textContent).toBe('Failed to pull zz: Ollama pull failed with status: 404 Not Found' + 'Dismiss');
    expect(reason.previousElementSibling?.querySelector('input[placeholder="model:tag"]')).toBeTruthy();
    expect((screen.getByPlaceholderText('model:tag') as HTMLInputElement).value).toBe('zz');
    fireEvent.change(screen.getByPlaceholderText('model:tag'), { target: { value: 'zz:1b' } });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Update All Ollama Models' }));
    await waitFor(() => expect(fake.callsOf('pull_ollama_model')).toHaveLength(4));
    expect(fake.callsOf('pull_ollama_model').slice(1).map((c) => c.args.modelName)).toEqual(['a', 'b', 'c']);
    // Update All only logs its failures.
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it("a failed Update shows its reason under that model's row until dismissed; a pulled name leaves the field", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const fake = setup({
        replies: { check_ollama_status: { result: { running: true, models: ['a', 'b'] } } },
        handlers: {
          pull_ollama_model: (args) => {
            if (args.modelName === 'b') throw 'Failed to connect to Ollama: connection refused';
            return true;
          },
        },
      });
      open('localModels');
      await screen.findByText('b');
      const into = vi.fn();
      Element.prototype.scrollIntoView = into;
      fireEvent.click(screen.getAllByRole('button', { name: 'Update' })[1]);
      const reason = await screen.findByRole('alert');
      // Brought into view as it appears, once.
      await waitFor(() => expect(into.mock.contexts).toEqual([reason]));
      delete (Element.prototype as Partial<Element>).scrollIntoView;
      expect(reason.textContent).toContain('Failed to pull b: Failed to connect to Ollama: connection refused');
      expect(reason.previousElementSibling?.textContent).toBe('b ✓ installedUpdate');
      // No toast that goes away by itself: still there a minute later.
      await act(() => vi.advanceTimersByTimeAsync(60_000));
      expect(screen.getByRole('alert')).toBe(reason);
      fireEvent.click(within(reason).getByRole('button', { name: 'Dismiss' }));
      expect(screen.queryByRole('alert')).toBeNull();
      fireEvent.change(screen.getByPlaceholderText('model:tag'), { target: { value: ' c:1b ' } });
      fireEvent.click(screen.getByRole('button', { name: 'Download' }));
      await waitFor(() => expect(fake.callsOf('pull_ollama_model').map((c) => c.args.modelName)).toEqual(['b', 'c:1b']));
      await waitFor(() => expect((screen.getByPlaceholderText('model:tag') as HTMLInputElement).value).toBe(''));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('speech and embedding models', () => {
  const speechRow = (field: string) => document.querySelector(`[data-speech-model="${field}"]`)?.textContent;

  it('checks at each opening, keeps the last status when closed, and shows an absent field as missing', async () => {
    const fake = setup({
      replies: {
        check_ollama_status: { result: { running: false } },
        check_local_tts_models: [
          { result: { kokoro_installed: true, whisper_installed: false } },
          { result: { success: false, error: 'models folder unreadable' } },
        ],
      },
    });
    expect(fake.callsOf('check_local_tts_models')).toHaveLength(0);
    open('localModels');
    expect(screen.getByText('Click to check model status...')).toBeTruthy();
    await waitFor(() => expect(speechRow('kokoro_installed')).toBe('Kokoro TTS 82M✓ installed'));
    expect(speechRow('sentence_transformers_installed')).toBe('Sentence Transformers✗ missing');
    expect(speechRow('whisper_installed')).toBe('Whisper STT✗ missing');
    expect(fake.callsOf('check_local_tts_models')[0].args).toEqual({ userId: 'ada' });
    open('localModels'); // closes: nothing is asked
    expect(fake.callsOf('check_local_tts_models')).toHaveLength(1);
    open('localModels');
    expect(speechRow('kokoro_installed')).toBe('Kokoro TTS 82M✓ installed');
    await waitFor(() => expect(speechRow('kokoro_installed')).toBe('Kokoro TTS 82M✗ missing'));
    expect(fake.callsOf('check_local_tts_models')).toHaveLength(2);
    expect(screen.getByText('models folder unreadable')).toBeTruthy();
    expect(fake.callsOf('check_ollama_status')).toHaveLength(2);
  });

  it('without a signed-in user nothing is asked and the re-download does nothing', async () => {
    const fake = setup({ replies: { check_ollama_status: { result: { running: false } } } });
    act(() => useAuthStore.setState({ userId: null }));
    open('localModels');
    fireEvent.click(screen.getByRole('button', { name: 'Re-download Voice Models' }));
    await waitFor(() => expect(fake.callsOf('check_ollama_status')).toHaveLength(1));
    expect(fake.callsOf('check_local_tts_models')).toHaveLength(0);
    expect(fake.callsOf('update_local_tts_models')).toHaveLength(0);
    expect(screen.getByText('Click to check model status...')).toBeTruthy();
  });

  it.each([
    ['nothing to fetch', { result: { success: true, updated: [] } }, 'Updated: already up to date', 'settings-success', 2],
    ['two fetched', { result: { success: true, updated: ['kokoro', 'whisper'] } }, 'Updated: kokoro, whisper', 'settings-success', 2],
    ['two errors', { result: { success: false, errors: ['e1', 'e2'] } }, 'Errors: e1; e2', 'settings-error', 2],
    ['a failed call', { error: 'Sidecar command timed out' }, 'Failed: Sidecar command timed out', 'settings-error', 1],
    ['no list', { result: { success: true } }, 'Failed: the reply carries no "updated" list', 'settings-error', 1],
  ] as const)('re-download, %s', async (_name, reply, message, colour, checks) => {
    let answer: (v: unknown) => void = () => undefined;
    const fake = setup({
      replies: { check_ollama_status: { result: { running: false } }, check_local_tts_models: { result: {} } },
      handlers: {
        update_local_tts_models: () =>
          new Promise((resolve, reject) => {
            answer = () => ('error' in reply ? reject(reply.error) : resolve(reply.result));
          }),
      },
    });
    open('localModels');
    await waitFor(() => expect(fake.callsOf('check_local_tts_models')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Re-download Voice Models' }));
    const busy = screen.getByRole('button', { name: 'Re-downloading...' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy); // a second press while one runs sends nothing
    expect(fake.callsOf('update_local_tts_models')).toEqual([{ name: 'update_local_tts_models', args: { userId: 'ada' } }]);
    await act(async () => answer(undefined));
    const shown = await screen.findByText(message);
    expect(shown.className).toBe(colour);
    await waitFor(() => expect(fake.callsOf('check_local_tts_models')).toHaveLength(checks));
    expect((screen.getByRole('button', { name: 'Re-download Voice Models' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
