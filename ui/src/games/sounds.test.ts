import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChessSounds, playTone, setAudioContextFactory } from './sounds';

// An audio context that records every tone: frequency, waveform, start and stop, gain envelope.
interface Recorded {
  frequency: number;
  wave: string;
  start: number;
  stop: number;
  gains: [string, number, number][];
}
function recordingContext() {
  const tones: Recorded[] = [];
  let made = 0;
  const factory = () => {
    made += 1;
    const ctx = {
      currentTime: 10,
      destination: {},
      createOscillator() {
        const tone: Recorded = { frequency: 0, wave: '', start: -1, stop: -1, gains: [] };
        tones.push(tone);
        const osc = {
          set type(w: string) {
            tone.wave = w;
          },
          frequency: { setValueAtTime: (f: number) => (tone.frequency = f) },
          connect: (gain: { attach(t: Recorded): void }) => gain.attach(tone),
          start: (t: number) => (tone.start = t),
          stop: (t: number) => (tone.stop = t),
        };
        return osc;
      },
      createGain() {
        let tone: Recorded | null = null;
        const record = (kind: string) => (v: number, t: number) => tone?.gains.push([kind, v, t]);
        return {
          attach: (t: Recorded) => (tone = t),
          connect: () => undefined,
          gain: { setValueAtTime: record('set'), linearRampToValueAtTime: record('ramp') },
        };
      },
    };
    return ctx as unknown as AudioContext;
  };
  return { tones, factory, made: () => made };
}

let audio: ReturnType<typeof recordingContext>;
beforeEach(() => {
  vi.useFakeTimers();
  audio = recordingContext();
  setAudioContextFactory(audio.factory);
});
afterEach(() => vi.useRealTimers());

describe('chess sounds', () => {
  it('shapes a tone: envelope 0, the volume after 10 ms, 0 at its end; one context for every tone', () => {
    playTone(440, 0.1, 'sine', 0.2);
    playTone(330, 0.08, 'square');
    expect(audio.tones[0]).toEqual({
      frequency: 440,
      wave: 'sine',
      start: 10,
      stop: 10.1,
      gains: [
        ['set', 0, 10],
        ['ramp', 0.2, 10.01],
        ['ramp', 0, 10.1],
      ],
    });
    expect(audio.tones[1].gains[1]).toEqual(['ramp', 0.3, 10.01]); // the default volume
    expect(audio.made()).toBe(1);
  });

  it.each([
    // capture, check, checkmate, draw -> the tones of exactly one sound
    ['a plain move', [false, false, false, false], [440]],
    ['a capture', [true, false, false, false], [330, 220]],
    ['a capture giving check', [true, true, false, false], [880, 660]],
    ['a capture that mates', [true, true, true, false], [523, 659, 784, 1047]],
    ['a draw beats check', [false, true, false, true], [440, 440]],
    ['checkmate beats draw', [false, false, true, true], [523, 659, 784, 1047]],
  ] as const)('plays one sound for %s', (_name, [capture, check, checkmate, draw], frequencies) => {
    ChessSounds.playMoveSound(capture, check, checkmate, draw);
    vi.advanceTimersByTime(1000);
    expect(audio.tones.map((t) => t.frequency)).toEqual(frequencies);
  });

  it('delays the later tones of a sound', () => {
    ChessSounds.checkmate();
    expect(audio.tones).toHaveLength(1);
    vi.advanceTimersByTime(100);
    expect(audio.tones).toHaveLength(2);
    vi.advanceTimersByTime(200);
    expect(audio.tones.map((t) => [t.frequency, t.wave, +(t.stop - t.start).toFixed(3)])).toEqual([
      [523, 'sine', 0.2],
      [659, 'sine', 0.2],
      [784, 'sine', 0.2],
      [1047, 'sine', 0.4],
    ]);
  });

  it('skips a sound that cannot play', () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => undefined);
    setAudioContextFactory(() => {
      throw new Error('no audio device');
    });
    expect(() => ChessSounds.move()).not.toThrow();
    expect(debug).toHaveBeenCalledWith('Audio playback failed:', expect.any(Error));
  });
});
