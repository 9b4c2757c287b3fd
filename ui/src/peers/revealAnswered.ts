// The steps that show an answered user message: the user's turn, three display frames, the
// progress cleared, the user-message mark released, the playback element reset, and then the
// velm's answer handed on to be presented.
import type { PlaybackClock } from '../shell/audio';

/** The waits between the steps: a pause of some milliseconds, and the next display frame. */
export interface RevealWaits {
  sleep: (ms: number) => Promise<void>;
  frame: () => Promise<void>;
}

interface Steps {
  showUserTurn: () => void;
  idle: () => void;
  release: () => void;
  playback: () => PlaybackClock | null;
  present: () => void;
}

type Resettable = { pause?: () => void; load?: () => void; removeAttribute?: (name: string) => void };

export async function revealAnswered(steps: Steps, { sleep, frame }: RevealWaits): Promise<void> {
  steps.showUserTurn();
  await frame();
  await frame();
  await frame();
  steps.idle();
  await sleep(50);
  steps.release();
  const el = steps.playback() as (PlaybackClock & Resettable) | null;
  el?.pause?.();
  el?.removeAttribute?.('src');
  el?.load?.();
  await sleep(100);
  steps.present();
}
