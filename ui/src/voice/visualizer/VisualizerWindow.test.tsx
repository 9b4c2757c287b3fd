import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Root } from '../../root';
import { installFakeBridge } from '../../shell/fakeBridge';
import { MISSED_EVENTS_EVENT } from '../../shell/missedEvents';
import '../register';
import { VisualizerWindow } from './VisualizerWindow';

const page = () => document.querySelector<HTMLElement>('.visualizer-page')!;

async function mounted() {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  const fake = installFakeBridge({ windowLabel: 'visualizer' });
  render(<VisualizerWindow />);
  await act(async () => undefined);
  return fake;
}

afterEach(() => vi.restoreAllMocks());

describe('the visualizer window page', () => {
  it('is black until playback starts, then draws the style of the last settings', async () => {
    const fake = await mounted();
    expect(['visualizer-settings-update', 'visualizer-playback-update', 'visualizer-audio-data'].map((e) => fake.listenerCount(e))).toEqual([1, 1, 1]);
    expect(page().querySelector('canvas')).toBeNull();
    // Listening, it asks for the state that was sent before it listened.
    expect(fake.emitted.map((e) => e.event)).toEqual(['visualizer-window-ready']);
    act(() => fake.fire('visualizer-playback-update', { isPlaying: true }));
    expect(page().querySelector('canvas')).not.toBeNull();
    expect(page().dataset.style).toBe('1');
    act(() => fake.fire('visualizer-settings-update', { waveform_style: 13, color_theme: 'fire', gradient_style: 'solid', frequency_range: 20, velm_favorite_color: '#112233' }));
    expect(page().dataset.style).toBe('1'); // outside 1 to 12: Classic Bars
    act(() => fake.fire('visualizer-settings-update', { waveform_style: 9, color_theme: 'fire', gradient_style: 'solid', frequency_range: 20, velm_favorite_color: '#112233' }));
    expect(page().dataset.style).toBe('9');
    act(() => fake.fire('visualizer-playback-update', { isPlaying: false }));
    expect(page().querySelector('canvas')).toBeNull();
  });

  it('a style key holds until the next settings; V asks every window to toggle', async () => {
    const fake = await mounted();
    act(() => fake.fire('visualizer-playback-update', { isPlaying: true }));
    const five = new KeyboardEvent('keydown', { key: '5', cancelable: true });
    act(() => void window.dispatchEvent(five));
    expect(five.defaultPrevented).toBe(true);
    expect(page().dataset.style).toBe('5');
    act(() => void fireEvent.keyDown(window, { key: '=' }));
    expect(page().dataset.style).toBe('12');
    act(() => fake.fire('visualizer-settings-update', { waveform_style: 3, color_theme: 'ice', gradient_style: 'solid', frequency_range: 20, velm_favorite_color: '#00ff88' }));
    expect(page().dataset.style).toBe('3');
    expect(fake.calls).toHaveLength(0); // nothing is stored from here
    await act(async () => void fireEvent.keyDown(window, { key: 'V' }));
    expect(fake.emitted).toEqual([
      { target: null, event: 'visualizer-window-ready', payload: undefined },
      { target: null, event: 'visualizer-toggle-request', payload: undefined },
    ]);
  });

  it('says over the drawing what it missed while the speech plays, and asks for the state again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const fake = installFakeBridge({ windowLabel: 'visualizer' });
    // The window's page as the program starts it: it listens for the notice itself.
    render(<Root path="/visualizer" />);
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));
    await vi.waitFor(() => expect(fake.listenerCount('visualizer-audio-data')).toBe(1));
    const asked = () => fake.emitted.filter((e) => e.event === 'visualizer-window-ready').length;
    const said = () => page().querySelector('[data-field="missed-updates"]')?.textContent ?? null;
    await vi.waitFor(() => expect(asked()).toBe(1));

    act(() => fake.fire('visualizer-playback-update', { isPlaying: true }));
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 7 }));
    expect(said()).toBe('some activity of this reply could not be shown: 7 updates were missed');
    expect(asked()).toBe(2);
    act(() => fake.fire(MISSED_EVENTS_EVENT, { count: 3 }));
    expect(said()).toBe('some activity of this reply could not be shown: 10 updates were missed');
    // The main window's answer: still playing, the settings as they are now.
    act(() => fake.fire('visualizer-playback-update', { isPlaying: true }));
    act(() => fake.fire('visualizer-settings-update', { waveform_style: 4, color_theme: 'fire', gradient_style: 'solid', frequency_range: 20, velm_favorite_color: '#112233' }));
    expect(page().dataset.style).toBe('4');
    expect(said()).toBe('some activity of this reply could not be shown: 10 updates were missed');
    act(() => fake.fire('visualizer-playback-update', { isPlaying: false }));
    expect(said()).toBeNull();

    // Missed while nothing plays: nothing to say over a black page; the answer says nothing plays,
    // and the next speech is drawn without a word of it.
    act(() => fake.fire(MISSED_EVENTS_EVENT, {}));
    expect(asked()).toBe(4);
    expect(said()).toBeNull();
    act(() => fake.fire('visualizer-playback-update', { isPlaying: false }));
    act(() => fake.fire('visualizer-playback-update', { isPlaying: true }));
    expect(page().querySelector('canvas')).not.toBeNull();
    expect(said()).toBeNull();
  });
});
