// A preview is played in the page itself: the synthesized file through the local-asset address in
// a new audio element (not the shell's player, not the visualizer).
import { convertFileSrc } from '../../shell/bridge';
import type { AudioFileResponse } from '../../shell/generated/commands';

/** How long a preview may take to start before it is given up as one that cannot play. */
export const PREVIEW_START_LIMIT_MS = 5000;

/** The clock the start's limit runs on: `after` calls `fn` once `ms` have passed, unless cancelled. */
export interface PreviewClock {
  after(ms: number, fn: () => void): () => void;
}

const wallClock: PreviewClock = {
  after: (ms, fn) => {
    const timer = setTimeout(fn, ms);
    return () => clearTimeout(timer);
  },
};

/** The part of an audio element a preview uses. */
export interface PreviewAudio {
  play(): Promise<void>;
  pause(): void;
}

/**
 * Plays the reply's file; resolves once playback has started. Sets the panel's error otherwise: a
 * failed synthesis, a playback the engine refused, or one that did not start within the limit (a
 * machine without a sound device can leave it waiting for ever).
 */
export async function playPreview(
  reply: AudioFileResponse | null,
  setError: (text: string) => void,
  clock: PreviewClock = wallClock,
  makeAudio: (src: string) => PreviewAudio = (src) => new Audio(src),
): Promise<void> {
  if (reply?.success !== true || typeof reply.audio_path !== 'string' || !reply.audio_path) {
    setError(typeof reply?.error === 'string' && reply.error ? reply.error : 'Failed to generate preview');
    return;
  }
  const audio = makeAudio(convertFileSrc(reply.audio_path));
  const outcome = await new Promise<{ started: true } | { started: false; why: string }>((resolve) => {
    const cancel = clock.after(PREVIEW_START_LIMIT_MS, () =>
      resolve({ started: false, why: `it did not start within ${PREVIEW_START_LIMIT_MS / 1000} seconds (is a sound device connected?)` }),
    );
    audio.play().then(
      () => {
        cancel();
        resolve({ started: true });
      },
      (error: unknown) => {
        cancel();
        resolve({ started: false, why: error instanceof Error && error.message ? error.message : String(error) });
      },
    );
  });
  if (outcome.started) return;
  // A playback that starts after all must not surprise the user later.
  audio.pause();
  setError(`The preview could not be played: ${outcome.why}`);
}
