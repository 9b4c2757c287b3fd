import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioContext, type AudioApi } from '../shell/audio';
import { chunkRange, TypewriterText } from './TypewriterText';

/** A media element the test moves by hand. */
class FakeClock extends EventTarget {
  currentTime = 0;
  duration = NaN;
  paused = true;
  ended = false;
  error: unknown = null;
  readyState = 0;
  play(duration: number) {
    this.duration = duration;
    this.paused = false;
    this.dispatchEvent(new Event('durationchange'));
    this.dispatchEvent(new Event('play'));
  }
  end() {
    this.ended = true;
    this.paused = true;
    this.currentTime = this.duration;
    this.dispatchEvent(new Event('ended'));
  }
}

const chunks = (total: number, current: number, last: boolean) =>
  ({ totalChunks: total, currentChunk: current, isLastChunk: last }) as unknown as AudioApi;

function reveal(text: string, el: FakeClock | null, audio = chunks(1, 1, true)) {
  const onComplete = vi.fn();
  const onTextUpdate = vi.fn();
  const ui = (a: AudioApi) => (
    <AudioContext.Provider value={a}>
      <TypewriterText text={text} audioElement={el} onComplete={onComplete} onTextUpdate={onTextUpdate} />
    </AudioContext.Provider>
  );
  const view = render(ui(audio));
  const shown = () => view.container.textContent ?? '';
  return { shown, onComplete, onTextUpdate, rerender: (a: AudioApi) => view.rerender(ui(a)) };
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const text = (n: number) => 'abcdefghij'.repeat(Math.ceil(n / 10)).slice(0, n);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('chunk ranges', () => {
  it.each([
    [100, 1, 1, [0, 100]],
    [100, 3, 1, [0, 34]],
    [100, 3, 2, [34, 68]],
    [100, 3, 3, [68, 100]],
    [10, 4, 4, [9, 10]],
  ])('%i characters, chunk %i/%i', (length, total, current, range) => {
    expect(chunkRange(length, total, current)).toEqual(range);
  });
});

describe('typewriter timing', () => {
  it('without an audio element: the whole text and one completion at once', () => {
    const { shown, onComplete } = reveal('hello there', null);
    expect(shown()).toBe('hello there');
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it.each([
    // seconds of reported time into a 10 s chunk of 500 characters → characters shown (50/s + lead 3)
    [0.5, 28],
    [4, 203],
    [9.99, 500],
  ])('a 10 s chunk of 500 characters at %f s shows %i', (at, count) => {
    const el = new FakeClock();
    const { shown } = reveal(text(500), el);
    act(() => el.play(10));
    el.currentTime = at;
    advance(20);
    expect(shown().length).toBe(count);
  });

  it('shows at least one character on the first frame with audio attached', () => {
    const el = new FakeClock();
    const { shown } = reveal('Hello', el);
    advance(17);
    expect(shown()).toBe('H');
  });

  it('audio that never starts: 40 characters a second after 800 ms, completion 150 ms after the last', () => {
    const el = new FakeClock();
    const { shown, onComplete } = reveal(text(400), el);
    advance(790);
    expect(shown().length).toBe(1);
    advance(30); // the fallback starts at the first frame after 800 ms
    advance(5000);
    expect(shown().length).toBeGreaterThanOrEqual(198);
    expect(shown().length).toBeLessThanOrEqual(201);
    advance(5000);
    expect(shown().length).toBe(400);
    expect(onComplete).not.toHaveBeenCalled();
    advance(150);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('a chunk that ends and is not the last leaves its range end shown until the next chunk', () => {
    const el = new FakeClock();
    const { shown, rerender, onComplete } = reveal(text(100), el, chunks(3, 2, false));
    act(() => el.play(2));
    el.currentTime = 1;
    advance(20);
    expect(shown().length).toBe(34 + 17 + 1);
    act(() => el.end());
    advance(100);
    expect(shown().length).toBe(68);
    expect(onComplete).not.toHaveBeenCalled();
    // The last chunk: its end completes the reveal, 150 ms later.
    el.ended = false;
    el.currentTime = 0;
    el.duration = NaN;
    rerender(chunks(3, 3, true));
    advance(20);
    expect(shown().length).toBe(68);
    act(() => el.play(2));
    act(() => el.end());
    advance(20);
    expect(shown().length).toBe(100);
    advance(150);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('hiding the page completes at once', () => {
    const el = new FakeClock();
    const { shown, onComplete } = reveal(text(300), el);
    act(() => el.play(30));
    advance(20);
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(shown().length).toBe(300);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('an error of the audio switches to the fallback rate', () => {
    const el = new FakeClock();
    const { shown } = reveal(text(200), el);
    act(() => el.play(100));
    el.currentTime = 0.5;
    advance(20);
    const before = shown().length;
    el.error = { code: 4 };
    act(() => void el.dispatchEvent(new Event('error')));
    advance(1000);
    // The fallback counts from its own start: about 40 characters after one second.
    expect(shown().length).toBeGreaterThanOrEqual(39);
    expect(shown().length).toBeLessThanOrEqual(41);
    expect(before).toBe(2);
  });

  it('audio that plays but never ends completes by the 120 s safety limit', () => {
    const el = new FakeClock();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { shown, onComplete } = reveal(text(50), el);
    act(() => el.play(1000));
    el.currentTime = 0.2;
    advance(119000);
    expect(onComplete).not.toHaveBeenCalled();
    advance(1000);
    expect(shown().length).toBe(50);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[TypewriterText] Safety timeout reached (120s), forcing complete');
  });

  it('new callbacks from a redraw start no new pass', () => {
    const el = new FakeClock();
    const { shown, rerender } = reveal(text(500), el);
    act(() => el.play(10));
    el.currentTime = 4;
    advance(20);
    rerender(chunks(1, 1, true));
    advance(20);
    expect(shown().length).toBe(203);
  });
});
