import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import type { LocalTtsStatus } from '../../shell/generated/commands';
import { LocalTtsCard } from './LocalTtsPanel';
import { statusColour, statusText } from './localTtsStatus';

const READY: LocalTtsStatus = {
  wsl2_installed: true,
  ubuntu_installed: true,
  venv_exists: true,
  pytorch_installed: true,
  qwen_tts_installed: true,
  model_downloaded: true,
  gpu_detected: true,
  gpu_name: 'RTX 4070',
  cuda_version: '12.1',
  setup_complete: true,
  server_running: false,
  server_ready: false,
};
const NOT_SET_UP: LocalTtsStatus = { ...READY, setup_complete: false, model_downloaded: false, gpu_detected: false };

function stubPlatform(platform: string) {
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
}

function setup(config: FakeBridgeConfig = {}) {
  stubPlatform('Win32');
  const fake = installFakeBridge({ fallback: { result: { success: true } }, ...config });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  render(<LocalTtsCard />);
  return fake;
}
const flush = () => act(async () => vi.advanceTimersByTime(0));
const status = () => screen.getByTestId('tts-status');
const openBody = () => fireEvent.click(screen.getByText('Local TTS (WSL2)'));

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('status line', () => {
  it.each([
    ['no status', null, false, 'Loading...', 'text-text-tertiary'],
    ['Ubuntu missing', { wsl2_installed: true, ubuntu_installed: false }, false, 'Setup Required', 'text-yellow-400'],
    ['ready, not running', { ...READY, server_ready: true }, false, 'Ready', 'text-green-400'],
    ['starting', READY, true, 'Starting...', 'text-yellow-400'],
    ['stopped', READY, false, 'Stopped', 'text-text-secondary'],
    ['not set up', NOT_SET_UP, false, 'Ready to Install', 'text-yellow-400'],
    // The colour looks at the server before the prerequisites.
    ['running without Ubuntu', { wsl2_installed: true, server_running: true }, false, 'Setup Required', 'text-green-400'],
  ] as const)('%s', (_name, s, starting, text, colour) => {
    expect(statusText(s, starting)).toBe(text);
    expect(statusColour(s, starting)).toBe(colour);
  });
});

describe('local TTS panel', () => {
  it('exists only where the platform is Win32', async () => {
    stubPlatform('Linux x86_64');
    const fake = installFakeBridge({ fallback: { result: READY } });
    useAuthStore.getState().login('ada', '/data/ada', 'secret');
    const { container } = render(<LocalTtsCard />);
    await flush();
    expect(container.innerHTML).toBe('');
    expect(fake.calls).toHaveLength(0);
  });

  it('a failed first check: "Loading..." in the header, no card, the error box', async () => {
    setup({ replies: { check_wsl2_tts_status: { error: 'Sidecar not ready' } } });
    expect(screen.getByText('Checking local TTS status...')).toBeTruthy();
    await flush();
    expect(status().textContent).toBe('• Loading...');
    expect(status().className).toBe('text-text-tertiary');
    expect(screen.getByRole('alert').textContent).toContain('Failed to check status');
    openBody();
    expect(document.querySelector('[data-card]')).toBeNull();
    expect(screen.getByText('About Local TTS:')).toBeTruthy();
  });

  it('Ubuntu missing: its line, the Ubuntu heading and no install button', async () => {
    setup({ replies: { check_wsl2_tts_status: { result: { wsl2_installed: true, ubuntu_installed: false } } } });
    await flush();
    openBody();
    expect(status().textContent).toBe('• Setup Required');
    expect(screen.getByText('Ubuntu not installed in WSL2')).toBeTruthy();
    expect(screen.getByText('To install Ubuntu in WSL2:')).toBeTruthy();
    expect(screen.queryByText('🚀 Install WSL2 with Ubuntu (Requires Admin)')).toBeNull();
  });

  it('ready but not running: both badges, the Server chip unticked, Start offered', async () => {
    setup({ replies: { check_wsl2_tts_status: { result: { ...READY, server_ready: true } } } });
    await flush();
    openBody();
    expect(status().textContent).toBe('• Ready');
    expect(status().className).toBe('text-green-400');
    expect(screen.getByText('Server Running')).toBeTruthy();
    expect(screen.getByText('Server Ready')).toBeTruthy();
    expect(screen.getByText('○ Server')).toBeTruthy();
    expect(screen.getByText('GPU: RTX 4070 • CUDA 12.1')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Start Server' })).toBeTruthy();
    expect(screen.getByText('Start the server to enable local TTS generation.')).toBeTruthy();
  });

  it.each([['a text', 'lots'], ['a list', [37]], ['an object', { done: 37 }]])(
    'setup: a percentage that is %s shows as unknown with its reason, the rest of the progress shows',
    async (_, percentage) => {
      const answers: Array<(v: unknown) => void> = [];
      const warned = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      setup({
        replies: { check_wsl2_tts_status: { result: NOT_SET_UP } },
        handlers: {
          setup_wsl2_tts: () => new Promise(() => undefined),
          get_wsl2_tts_setup_progress: () => new Promise((resolve) => answers.push(resolve)),
        },
      });
      await flush();
      openBody();
      fireEvent.click(screen.getByRole('button', { name: 'Set Up Local TTS' }));
      await act(async () => vi.advanceTimersByTime(1000));
      await act(async () => answers[0]({ success: true, stage: 'download', stage_name: 'Downloading model', percentage, message: '1.5 of 4 GB' }));
      expect(screen.getByText('Downloading model')).toBeTruthy();
      expect(screen.getByText('1.5 of 4 GB')).toBeTruthy();
      const unknown = screen.getByText('unknown');
      expect(unknown.getAttribute('title')).toContain('percentage');
      expect(document.body.textContent).not.toContain('NaN');
      const bar = document.querySelector('.tts-bar > span') as HTMLElement;
      expect(bar.style.width).toBe('0%');
      warned.mockRestore();
    },
  );

  it('setup: progress every second, one request at a time; "complete" ends the view before the setup answers', async () => {
    let setupDone: (v: unknown) => void = () => undefined;
    const answers: Array<(v: unknown) => void> = [];
    const fake = setup({
      replies: { check_wsl2_tts_status: [{ result: NOT_SET_UP }, { result: READY }] },
      handlers: {
        setup_wsl2_tts: () => new Promise((resolve) => (setupDone = resolve)),
        get_wsl2_tts_setup_progress: () => new Promise((resolve) => answers.push(resolve)),
      },
    });
    await flush();
    openBody();
    fireEvent.click(screen.getByRole('button', { name: 'Set Up Local TTS' }));
    expect(screen.getByText('Starting setup...')).toBeTruthy();
    expect(screen.getByText('0%')).toBeTruthy();
    expect(screen.getByText('Initializing...')).toBeTruthy();
    const polls = () => fake.callsOf('get_wsl2_tts_setup_progress');
    await act(async () => vi.advanceTimersByTime(999));
    expect(polls()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(polls().map((c) => c.args)).toEqual([{ userId: 'ada' }]);
    // Its tick comes while the first request is pending: nothing more is sent.
    await act(async () => vi.advanceTimersByTime(3000));
    expect(polls()).toHaveLength(1);
    await act(async () => answers[0]({ success: true, stage: 'download', stage_name: 'Downloading model', percentage: 37, message: '1.5 of 4 GB' }));
    expect(screen.getByText('Downloading model')).toBeTruthy();
    expect(screen.getByText('37%')).toBeTruthy();
    const bar = document.querySelector('.tts-bar > span') as HTMLElement;
    expect(bar.style.width).toBe('37%');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(polls()).toHaveLength(2);
    await act(async () => answers[1]({ success: true, stage: 'complete', stage_name: 'Done', percentage: 100 }));
    await flush();
    expect(screen.queryByText('Done')).toBeNull();
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(2);
    expect(screen.getByText('✓ Local TTS Ready')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(polls()).toHaveLength(2);
    await act(async () => setupDone({ success: true }));
    await flush();
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(3);
  });

  it('a progress reply with an error ends the setup view and shows the error', async () => {
    const fake = setup({
      replies: {
        check_wsl2_tts_status: { result: NOT_SET_UP },
        setup_wsl2_tts: { pending: true },
        get_wsl2_tts_setup_progress: { result: { success: false, stage: 'pytorch', error: 'pip failed' } },
      },
    });
    await flush();
    openBody();
    fireEvent.click(screen.getByRole('button', { name: 'Set Up Local TTS' }));
    await act(async () => vi.advanceTimersByTime(1000));
    await flush();
    expect(screen.getByRole('alert').textContent).toContain('pip failed');
    expect(screen.queryByText('Starting setup...')).toBeNull();
    expect(screen.getByRole('button', { name: 'Set Up Local TTS' })).toBeTruthy();
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(2);
  });

  it.each([
    ['stop refused without text', { ...READY, server_running: true }, 'Stop Server', 'stop_wsl2_tts_server', { result: { success: false } }, 'Failed to stop server'],
    ['start refused with text', READY, 'Start Server', 'start_wsl2_tts_server', { result: { success: false, error: 'port busy' } }, 'port busy'],
    ['start failed call', READY, 'Start Server', 'start_wsl2_tts_server', { error: 'Sidecar not ready' }, 'Failed to start server'],
    ['setup refused', NOT_SET_UP, 'Set Up Local TTS', 'setup_wsl2_tts', { result: { success: false } }, 'Setup failed'],
  ] as const)('an action that fails keeps its error through the check after it: %s', async (_name, s, button, name, reply, shown) => {
    const fake = setup({ replies: { check_wsl2_tts_status: { result: s }, [name]: reply } });
    await flush();
    openBody();
    fireEvent.click(screen.getByRole('button', { name: button }));
    await flush();
    expect(fake.callsOf(name).map((c) => c.args)).toEqual([{ userId: 'ada' }]);
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(2);
    expect(screen.getByRole('alert').textContent).toContain(shown);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('install WSL2 without a message: the default line, then a check 2 s later; uninstall asks first', async () => {
    const fake = setup({
      replies: {
        check_wsl2_tts_status: [{ result: { wsl2_installed: false } }, { result: READY }],
        install_wsl2: { result: { success: true } },
      },
    });
    await flush();
    openBody();
    expect(screen.getByText('WSL2 not installed')).toBeTruthy();
    expect(screen.getByText('Or install manually:')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '🚀 Install WSL2 with Ubuntu (Requires Admin)' }));
    await flush();
    expect(fake.callsOf('install_wsl2').map((c) => c.args)).toEqual([{}]);
    expect(screen.getByText('WSL2 installation started. Please restart your computer when prompted, then return here.')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1999));
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(fake.callsOf('check_wsl2_tts_status')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Uninstall Local TTS' }));
    expect(screen.getByText('This will remove all WSL2 TTS files including the downloaded model (~4GB). Are you sure?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(fake.callsOf('uninstall_wsl2_tts')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Uninstall Local TTS' }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, Uninstall' }));
    await flush();
    expect(fake.callsOf('uninstall_wsl2_tts').map((c) => c.args)).toEqual([{ userId: 'ada' }]);
  });
});
