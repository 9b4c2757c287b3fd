import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { QwenModelsSection } from './QwenModelsSection';
import { formatBytes, speedAndEta } from './qwenFormat';

const STATUS = { success: true, model_variant: '', models_downloaded: ['1.7B-Base'] };

function setup(config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({ fallback: { result: { success: true } }, ...config });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const setError = vi.fn();
  const view = render(<QwenModelsSection setError={setError} />);
  return { fake, setError, view };
}
const flush = () => act(async () => vi.advanceTimersByTime(0));
const openSection = () => fireEvent.click(screen.getByText('📥 Download Qwen Voice Models'));

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('figures', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023.0 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1.4 * 1024 ** 3, '1.4 GB'],
  ])('bytes %d read %s', (n, shown) => expect(formatBytes(n)).toBe(shown));
  it.each([
    [0, 90, '1m 30s left'],
    [0, 60, '60s left'],
    [0, 45, '45s left'],
    [2.25, 0, '2.3 MB/s'],
    [3.2, 125, '3.2 MB/s • 2m 5s left'],
    [0, 0, ''],
  ])('speed %d and %d seconds read "%s"', (speed, eta, shown) => expect(speedAndEta(speed, eta)).toBe(shown));
});

describe('Qwen voice models', () => {
  it('stays hidden until a status with success true arrives; a refusal with a reason shows it', async () => {
    const cases = [
      [{ result: { success: false } }, []],
      [{ result: { success: false, error: 'Qwen support not installed' } }, [['Qwen support not installed']]],
      [{ error: 'Sidecar not ready' }, []],
    ] as const;
    for (const [reply, banner] of cases) {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const { view, setError } = setup({ replies: { check_qwen3_status: reply } });
      await flush();
      expect(screen.queryByText('📥 Download Qwen Voice Models')).toBeNull();
      expect(setError.mock.calls).toEqual(banner);
      view.unmount();
    }
  });

  it('follows a download: one poll at a time, 500 ms after each reply, true figures, then the status again', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const { fake } = setup({
      replies: {
        check_qwen3_status: [
          { result: { ...STATUS, model_variant: '0.6B' } },
          { result: { ...STATUS, models_downloaded: ['1.7B-Base', '0.6B-Base'] } },
        ],
        download_qwen3_model: { result: { success: true, download_id: 'dl-7' } },
      },
      handlers: { get_qwen3_download_progress: () => new Promise((resolve) => answers.push(resolve)) },
    });
    await flush();
    openSection();
    expect(screen.getByText('0.6B (Faster)')).toBeTruthy();
    expect(screen.getByText('✓ 1.7B-Base')).toBeTruthy();
    fireEvent.click(screen.getByText('⬇️ 0.6B-Base (1.2 GB)'));
    expect(screen.getByText('Downloading 0.6B-Base')).toBeTruthy();
    expect(screen.getByText('Preparing...')).toBeTruthy();
    expect(screen.getByText('Calculating size...')).toBeTruthy();
    expect(screen.queryByText('⬇️ 1.7B-CustomVoice (3.5 GB)')).toBeNull();
    await flush();
    const polls = () => fake.callsOf('get_qwen3_download_progress');
    expect(polls().map((c) => c.args)).toEqual([{ userId: 'ada', downloadId: 'dl-7' }]);
    // Unanswered, the poll is not asked again however long it takes.
    await act(async () => vi.advanceTimersByTime(5000));
    expect(polls()).toHaveLength(1);
    await act(async () =>
      answers[0]({
        success: true,
        status: 'downloading',
        percentage: 42,
        current_file: 'model-00001.safetensors',
        speed_mbps: 3.25,
        eta_seconds: 90,
        files_completed: 2,
        files_total: 7,
        downloaded_bytes: Math.round(1.4 * 1024 ** 3),
        total_bytes: Math.round(3.4 * 1024 ** 3),
      }),
    );
    expect(screen.getByText('2/7 files')).toBeTruthy();
    expect(screen.getByText('42.0% • 1.4 GB / 3.4 GB')).toBeTruthy();
    expect(screen.getByText('3.3 MB/s • 1m 30s left')).toBeTruthy();
    expect(screen.getByText('📄 model-00001.safetensors')).toBeTruthy();
    const bar = screen.getByTestId('qwen-progress').querySelector('.qwen-bar > span') as HTMLElement;
    expect(bar.style.width).toBe('42%');
    await act(async () => vi.advanceTimersByTime(499));
    expect(polls()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(polls()).toHaveLength(2);
    await act(async () => answers[1]({ success: true, status: 'completed', percentage: 100 }));
    await flush();
    expect(screen.queryByText('Downloading 0.6B-Base')).toBeNull();
    expect(screen.getByText('✓ 0.6B-Base (1.2 GB)')).toBeTruthy();
    expect(screen.getByTitle('Delete 0.6B-Base')).toBeTruthy();
    expect(fake.callsOf('check_qwen3_status')).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(polls()).toHaveLength(2);
  });

  it.each([
    ['failed with its text', { result: { success: true, status: 'failed', error: 'disk full' } }, 'disk full', false],
    ['failed without text', { result: { success: true, status: 'failed' } }, 'Download failed', false],
    ['cancelled', { result: { success: true, status: 'cancelled' } }, null, false],
    ['a failed call', { error: 'Sidecar not running' }, null, false],
    ['success false freezes the box', { result: { success: false } }, null, true],
    ['success false with a reason shows it', { result: { success: false, error: 'job unknown' } }, 'job unknown', true],
  ] as const)('a poll that ends it: %s', async (_name, reply, banner, frozen) => {
    const { fake, setError } = setup({
      replies: {
        check_qwen3_status: { result: STATUS },
        download_qwen3_model: { result: { success: true, download_id: 'd' } },
        get_qwen3_download_progress: reply,
      },
    });
    await flush();
    openSection();
    fireEvent.click(screen.getByText('⬇️ 1.7B-VoiceDesign (3.5 GB)'));
    await flush();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(fake.callsOf('get_qwen3_download_progress')).toHaveLength(1);
    expect(setError.mock.calls).toEqual(banner ? [[banner]] : []);
    expect(screen.queryByText('Downloading 1.7B-VoiceDesign') !== null).toBe(frozen);
  });

  it.each([
    ['refused with its text', { result: { success: false, error: 'no space' } }, 'no space'],
    ['no download id', { result: { success: true } }, 'Failed to start download'],
    ['a failed call', { error: 'Sidecar not ready' }, 'Failed to download model'],
  ] as const)('a start that does not follow: %s', async (_name, reply, banner) => {
    const { fake, setError } = setup({
      replies: { check_qwen3_status: { result: STATUS }, download_qwen3_model: reply },
    });
    await flush();
    openSection();
    fireEvent.click(screen.getByText('⬇️ 1.7B-CustomVoice (3.5 GB)'));
    await flush();
    expect(setError).toHaveBeenCalledWith(banner);
    expect(screen.getByText('⬇️ 1.7B-CustomVoice (3.5 GB)')).toBeTruthy();
    expect(fake.callsOf('get_qwen3_download_progress')).toHaveLength(0);
  });

  it('the size: every choice is sent, the shown one changes only on success; delete asks first', async () => {
    const { fake, setError } = setup({
      replies: {
        check_qwen3_status: { result: STATUS },
        update_qwen3_preferences: [{ result: { success: true } }, { result: { success: false } }],
        delete_qwen3_model: { result: { success: false, error: 'in use' } },
      },
    });
    await flush();
    openSection();
    const pick = async (label: string) => {
      fireEvent.click(screen.getAllByText(/Best Quality|Faster/)[0]);
      fireEvent.click(screen.getAllByRole('option').find((o) => o.textContent === label)!);
      await flush();
    };
    await pick('1.7B (Best Quality)');
    await pick('0.6B (Faster)');
    expect(fake.callsOf('update_qwen3_preferences').map((c) => c.args)).toEqual([
      { userId: 'ada', modelVariant: '1.7B' },
      { userId: 'ada', modelVariant: '0.6B' },
    ]);
    expect(setError).toHaveBeenCalledWith('Failed to update model variant');
    expect(screen.getByText('1.7B (Best Quality)')).toBeTruthy();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByTitle('Delete 1.7B-Base'));
    await flush();
    expect(fake.callsOf('delete_qwen3_model')).toHaveLength(0);
    fireEvent.click(screen.getByTitle('Delete 1.7B-Base'));
    await flush();
    expect(confirm).toHaveBeenLastCalledWith('Delete 1.7B-Base? This will remove the downloaded model files.');
    expect(fake.callsOf('delete_qwen3_model').map((c) => c.args)).toEqual([{ userId: 'ada', modelName: '1.7B-Base' }]);
    expect(setError).toHaveBeenLastCalledWith('in use');
  });
});
