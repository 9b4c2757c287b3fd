// The celebration sounds, synthesized from oscillators through one shared audio context that runs
// only while a sound plays.
import { useCallback, useMemo, useRef } from 'react';
import { soundFor } from '../../common/quietAudio';
import { useCelebration } from './CelebrationProvider';

type Wave = OscillatorType;
type Tone = [frequency: number, duration: number, wave: Wave, peak: number, delay: number];

export type Recipe = 'xpGain' | 'levelUp' | 'mastery' | 'unlock' | 'milestone';

export const RECIPES: Record<Recipe, Tone[]> = {
  xpGain: [[880, 0.08, 'sine', 0.2, 0], [1320, 0.12, 'sine', 0.15, 0.03]],
  levelUp: [[523, 0.15, 'sine', 0.25, 0], [659, 0.15, 'sine', 0.25, 0.1], [784, 0.15, 'sine', 0.25, 0.2], [1047, 0.3, 'sine', 0.3, 0.3]],
  mastery: [
    [523, 0.2, 'sine', 0.2, 0], [659, 0.2, 'sine', 0.2, 0], [784, 0.2, 'sine', 0.2, 0], [880, 0.15, 'sine', 0.25, 0.15],
    [988, 0.15, 'sine', 0.25, 0.25], [1047, 0.4, 'sine', 0.3, 0.35], [1319, 0.4, 'sine', 0.25, 0.35], [1568, 0.4, 'sine', 0.2, 0.35],
  ],
  unlock: [
    [330, 0.1, 'triangle', 0.2, 0], [440, 0.08, 'sine', 0.2, 0.05], [554, 0.08, 'sine', 0.2, 0.1], [659, 0.08, 'sine', 0.2, 0.15],
    [880, 0.15, 'sine', 0.25, 0.2], [1109, 0.2, 'sine', 0.2, 0.25],
  ],
  milestone: [
    [440, 0.12, 'sine', 0.3, 0], [659, 0.12, 'sine', 0.3, 0], [554, 0.15, 'sine', 0.25, 0.15], [659, 0.15, 'sine', 0.25, 0.15],
    [880, 0.35, 'sine', 0.3, 0.3], [1109, 0.35, 'sine', 0.25, 0.3], [1319, 0.35, 'sine', 0.2, 0.3],
  ],
};

export const THROTTLE_MS = 100;

let shared: AudioContext | null = null;

function audioContext(): AudioContext | null {
  if (shared) return shared;
  try {
    const Ctor = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctor) return null;
    shared = new Ctor();
  } catch {
    shared = null;
  }
  return shared;
}

/** Forgets the shared context (tests). */
export function resetAudioContext(): void {
  shared = null;
}

export function playTone(frequency: number, duration: number, wave: Wave = 'sine', peak = 0.3, delay = 0): void {
  const ctx = audioContext();
  if (!ctx) return;
  try {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = wave;
    osc.connect(gain);
    gain.connect(ctx.destination);
    const t0 = ctx.currentTime + delay;
    osc.frequency.setValueAtTime(frequency, t0);
    gain.gain.setValueAtTime(0, t0);
    gain.gain.linearRampToValueAtTime(peak, t0 + 0.01);
    gain.gain.linearRampToValueAtTime(0, t0 + duration);
    osc.start(t0);
    osc.stop(t0 + duration);
    soundFor(ctx, delay + duration);
  } catch {
    // silence
  }
}

export function playRecipe(recipe: Recipe): void {
  for (const [f, d, w, p, delay] of RECIPES[recipe]) playTone(f, d, w, p, delay);
}

export function useCelebrationSounds() {
  const { settings } = useCelebration();
  const on = settings.enabled && settings.sounds;
  const last = useRef<Partial<Record<Recipe, number>>>({});
  const play = useCallback(
    (recipe: Recipe) => {
      if (!on) return;
      const now = Date.now();
      const before = last.current[recipe];
      if (before !== undefined && now - before < THROTTLE_MS) return;
      last.current[recipe] = now;
      playRecipe(recipe);
    },
    [on],
  );
  return useMemo(
    () => ({
      playXPGainSound: () => play('xpGain'),
      playLevelUpSound: () => play('levelUp'),
      playMasterySound: () => play('mastery'),
      playUnlockSound: () => play('unlock'),
      playMilestoneSound: () => play('milestone'),
    }),
    [play],
  );
}
