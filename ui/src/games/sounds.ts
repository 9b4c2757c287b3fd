// The move sounds, synthesized with the web view's audio context: one context for the life of
// the page, made at the first sound and running only while a sound plays. A sound that cannot be
// played is skipped.
import { soundFor } from '../common/quietAudio';

type Wave = OscillatorType;
type Tone = [frequency: number, duration: number, wave: Wave, volume: number, delayMs?: number];

let context: AudioContext | null = null;
let makeContext: () => AudioContext = () => new AudioContext();

/** Tests hand in their own context maker; the shared context is made afresh on the next sound. */
export function setAudioContextFactory(factory: () => AudioContext): void {
  makeContext = factory;
  context = null;
}

export function playTone(frequency: number, duration: number, wave: Wave = 'sine', volume = 0.3): void {
  try {
    context ??= makeContext();
    const ctx = context;
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    const t = ctx.currentTime;
    oscillator.type = wave;
    oscillator.frequency.setValueAtTime(frequency, t);
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(volume, t + 0.01);
    gain.gain.linearRampToValueAtTime(0, t + duration);
    oscillator.start(t);
    oscillator.stop(t + duration);
    soundFor(ctx, duration);
  } catch (error) {
    console.debug('Audio playback failed:', error);
  }
}

function play(tones: Tone[]): void {
  for (const [frequency, duration, wave, volume, delayMs] of tones) {
    if (delayMs) setTimeout(() => playTone(frequency, duration, wave, volume), delayMs);
    else playTone(frequency, duration, wave, volume);
  }
}

export const ChessSounds = {
  move: () => play([[440, 0.1, 'sine', 0.2]]),
  capture: () =>
    play([
      [330, 0.08, 'square', 0.25],
      [220, 0.12, 'sine', 0.2, 50],
    ]),
  check: () =>
    play([
      [880, 0.15, 'sine', 0.3],
      [660, 0.1, 'sine', 0.2, 100],
    ]),
  checkmate: () =>
    play([
      [523, 0.2, 'sine', 0.25],
      [659, 0.2, 'sine', 0.25, 100],
      [784, 0.2, 'sine', 0.25, 200],
      [1047, 0.4, 'sine', 0.3, 300],
    ]),
  draw: () =>
    play([
      [440, 0.2, 'sine', 0.2],
      [440, 0.3, 'sine', 0.15, 250],
    ]),
  /** Plays exactly one sound: checkmate, else draw, else check, else capture, else move. */
  playMoveSound(capture: boolean, check: boolean, checkmate: boolean, draw: boolean): void {
    if (checkmate) ChessSounds.checkmate();
    else if (draw) ChessSounds.draw();
    else if (check) ChessSounds.check();
    else if (capture) ChessSounds.capture();
    else ChessSounds.move();
  },
};
