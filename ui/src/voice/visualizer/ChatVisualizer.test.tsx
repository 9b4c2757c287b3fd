import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../../shell/chainState';
import { installFakeBridge, type FakeBridge, type FakeReply } from '../../shell/fakeBridge';
import { velm } from '../../test/fixtures';
import { NativeAudioElement } from '../NativeAudioElement';
import { ChatVisualizer } from './ChatVisualizer';
import { WINDOW_FEED_DELAY_MS } from './useChatVisualizer';

const stored = {
  enabled: true,
  waveform_style: 4,
  color_theme: 'velm-color',
  gradient_style: 'solid',
  sensitivity: 60,
  animation_smoothness: 'high',
  audio_offset_ms: 0,
  frequency_range: 30,
  output_monitor: 2,
};

let fake: FakeBridge;
let chain: ChainStateApi;
let errors: ReturnType<typeof vi.spyOn>;

async function mount(settings: object = stored, extra: Record<string, FakeReply | FakeReply[]> = {}) {
  fake = installFakeBridge({
    replies: {
      get_visualizer_settings: { result: settings },
      save_visualizer_settings: { result: { success: true, message: null, error: null } },
      create_visualizer_window: { result: { success: true } },
      close_visualizer_window: { result: { success: true } },
      ...extra,
    },
  });
  useAuthStore.getState().login('ada', '/data', 'secret');
  chain = {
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
  const element = new NativeAudioElement();
  const v = { ...velm('nova'), favorite_color: '#112233' };
  render(
    <ChainStateContext.Provider value={chain}>
      <ChatVisualizer velm={v} velms={[v]} audioElement={element} avatarUrl={null} />
    </ChainStateContext.Provider>,
  );
  await act(async () => undefined);
  return element;
}

const toWindow = (event: string) => fake.emitted.filter((e) => e.target === 'visualizer' && e.event === event);
const savedSettings = () => fake.callsOf('save_visualizer_settings').map((c) => JSON.parse(c.args.settings as string));

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the chat visualizer control', () => {
  it('opens the window on the chosen monitor when speech starts, feeds it 300 ms later and closes it at the pause', async () => {
    const element = await mount();
    expect(fake.callsOf('get_visualizer_settings')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret' });
    const feeds = toWindow('visualizer-settings-update').length;
    act(() => {
      element.setDuration(2);
      element.startPlayback();
    });
    await act(async () => undefined);
    expect(fake.callsOf('create_visualizer_window').map((c) => c.args)).toEqual([{ monitorIndex: 2 }]);
    expect(toWindow('visualizer-playback-update').at(-1)?.payload).toEqual({ isPlaying: true });
    await act(async () => void vi.advanceTimersByTime(WINDOW_FEED_DELAY_MS));
    expect(toWindow('visualizer-settings-update').length).toBe(feeds + 1);
    expect(toWindow('visualizer-settings-update').at(-1)?.payload).toEqual({ ...stored, velm_favorite_color: '#112233' });
    // A page that starts listening late asks again and gets the state.
    const before = fake.emitted.length;
    await act(async () => fake.fire('visualizer-window-ready'));
    expect(fake.emitted.slice(before).map((e) => [e.target, e.event])).toEqual([
      ['visualizer', 'visualizer-playback-update'],
      ['visualizer', 'visualizer-settings-update'],
    ]);
    act(() => element.stop());
    await act(async () => undefined);
    expect(fake.callsOf('close_visualizer_window')).toHaveLength(1);
    expect(toWindow('visualizer-playback-update').at(-1)?.payload).toEqual({ isPlaying: false });
  });

  it('V in the visualizer window switches it off and stores the whole record, then refreshes the chain state', async () => {
    await mount();
    const feeds = toWindow('visualizer-settings-update').length;
    await act(async () => fake.fire('visualizer-toggle-request'));
    expect(savedSettings()).toEqual([{ ...stored, enabled: false }]);
    expect(Object.keys(savedSettings()[0])).toEqual(Object.keys(stored));
    expect(chain.invalidateCache).toHaveBeenCalledWith('nova');
    expect(chain.loadChainState).toHaveBeenCalledWith('nova', true);
    // Only enabled changed: no settings are resent.
    expect(toWindow('visualizer-settings-update').length).toBe(feeds);
  });

  it('overlay keys outside text fields pick a style and store it; a refused store is logged and refreshes nothing', async () => {
    await mount({ ...stored, output_monitor: 0 }, { save_visualizer_settings: { result: { success: false, error: 'velm not found' } } });
    await act(async () => void fireEvent.keyDown(window, { key: '5' }));
    expect(savedSettings()).toEqual([{ ...stored, output_monitor: 0, waveform_style: 5 }]);
    expect(errors).toHaveBeenCalledWith('Failed to save waveform style:', 'velm not found');
    expect(chain.invalidateCache).not.toHaveBeenCalled();
    const input = document.createElement('input');
    document.body.appendChild(input);
    await act(async () => void fireEvent.keyDown(input, { key: '7' }));
    expect(savedSettings()).toHaveLength(1);
    // With output monitor 0 no window is ever asked for.
    expect(fake.callsOf('create_visualizer_window')).toHaveLength(0);
  });

  it('keys do nothing while the screen is locked', async () => {
    await mount({ ...stored, output_monitor: 0 });
    act(() => useAuthStore.getState().lock());
    await act(async () => void fireEvent.keyDown(window, { key: 'v' }));
    expect(fake.callsOf('save_visualizer_settings')).toHaveLength(0);
  });

  it('a settings reply for a velm no longer open is dropped', async () => {
    fake = installFakeBridge({
      replies: {
        get_visualizer_settings: [
          { result: { ...stored, output_monitor: 0, sensitivity: 11 }, delayMs: 300 },
          { result: { ...stored, output_monitor: 0, sensitivity: 22 } },
        ],
        save_visualizer_settings: { result: { success: true } },
      },
    });
    useAuthStore.getState().login('ada', '/data', 'secret');
    const element = new NativeAudioElement();
    const [a, b] = [velm('nova'), velm('orion')];
    const view = render(<ChatVisualizer velm={a} velms={[a]} audioElement={element} avatarUrl={null} />);
    view.rerender(<ChatVisualizer velm={b} velms={[b]} audioElement={element} avatarUrl={null} />);
    await act(async () => void vi.advanceTimersByTime(400));
    expect(fake.callsOf('get_visualizer_settings').map((c) => c.args.velmId)).toEqual(['nova', 'orion']);
    await act(async () => void fireEvent.keyDown(window, { key: '2' }));
    expect(fake.callsOf('save_visualizer_settings')[0].args.velmId).toBe('orion');
    expect(savedSettings()[0]).toMatchObject({ sensitivity: 22, waveform_style: 2 });
  });

  it('a card announcing a change of this velm reloads the settings; other velms are ignored', async () => {
    await mount();
    await act(async () => fake.fire('visualizer-settings-changed', { velmId: 'other' }));
    expect(fake.callsOf('get_visualizer_settings')).toHaveLength(1);
    fake.setReply('get_visualizer_settings', { result: { ...stored, output_monitor: 0 } });
    await act(async () => fake.fire('visualizer-settings-changed', { velmId: 'nova' }));
    expect(fake.callsOf('get_visualizer_settings')).toHaveLength(2);
  });
});
