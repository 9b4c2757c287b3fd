// The arithmetic of the audio analyser: the noise gate and gain applied to each frame, and the
// frame-rate cap, apart from the audio graph so that they can be tested alone.

export const FRAME_BINS = 1024;

/** The gain of a sensitivity from 0 to 100: 0.5 at 0, 1.25 at 50, 2.0 at 100. */
export const gainFor = (sensitivity: number) => 0.5 + (sensitivity / 100) * 1.5;

/** The least time between analysed frames, in ms; 0 analyses every animation frame. */
export function frameInterval(smoothness: string): number {
  switch (smoothness) {
    case 'low':
      return 1000 / 30;
    case 'high':
      return 1000 / 60;
    case 'ultra':
      return 0;
    default:
      return 1000 / 45;
  }
}

/**
 * One frame gated and amplified: the five lowest bins, quiet bins (below 25) and lone spikes
 * (more than 40 above the mean of two quiet neighbours) become 0; the rest is multiplied by the
 * gain, capped at 255 and truncated. The tests read the raw magnitudes.
 */
export function gateFrame(raw: ArrayLike<number>, gain: number, out: number[] = new Array<number>(raw.length)): number[] {
  const n = raw.length;
  for (let i = 0; i < n; i++) {
    const v = raw[i];
    if (i < 5 || v < 25) {
      out[i] = 0;
      continue;
    }
    const m = ((i > 0 ? raw[i - 1] : 0) + (i + 1 < n ? raw[i + 1] : 0)) / 2;
    out[i] = m < 25 && v > m + 40 ? 0 : Math.trunc(Math.min(255, v * gain));
  }
  return out;
}

/** Where playback moves on start for an offset: the new position, or null when it leaves the audio. */
export function offsetTarget(currentTime: number, offsetMs: number, duration: number): number | null {
  if (offsetMs === 0) return null;
  const target = currentTime + offsetMs / 1000;
  return target >= 0 && target <= duration ? target : null;
}

/** Whether a gated frame holds anything to draw (a bin above 0). */
export function hasSignal(frame: ArrayLike<number> | undefined | null): boolean {
  if (!frame) return false;
  for (let i = 0; i < frame.length; i++) if (frame[i] > 0) return true;
  return false;
}
