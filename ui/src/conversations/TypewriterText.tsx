// A velm's reply revealed character by character in step with its speech: the shared player's
// clock (which leads the sound a little) sets the pace, a long reply spoken as several chunks gets
// an equal share of the text per chunk, and without usable timing the text types at a fixed rate.
// A safety limit and a hidden page always complete the reveal.
import { memo, useContext, useEffect, useRef, useState } from 'react';
import { AudioContext, type PlaybackClock } from '../shell/audio';

export const FALLBACK_CHARS_PER_SEC = 40;
export const START_GRACE_MS = 800;
export const START_THRESHOLD_SECS = 0.1;
export const LEAD_FRACTION = 0.05;
export const COMPLETE_DELAY_MS = 150;
export const SAFETY_LIMIT_MS = 120000;

/** The media element as the reveal reads it. */
export type RevealClock = PlaybackClock & { readonly error?: unknown };

export interface TypewriterTextProps {
  text: string;
  audioElement: RevealClock | null;
  onComplete?: () => void;
  onTextUpdate?: () => void;
}

/** The part of the text that chunk `current` (1-based) of `total` speaks. */
export function chunkRange(length: number, total: number, current: number): [number, number] {
  if (total <= 1) return [0, length];
  const share = Math.ceil(length / total);
  const start = Math.min((current - 1) * share, length);
  return [start, Math.min(current * share, length)];
}

export const TypewriterText = memo(function TypewriterText({ text, audioElement, onComplete, onTextUpdate }: TypewriterTextProps) {
  const audio = useContext(AudioContext);
  const totalChunks = audio?.totalChunks ?? 1;
  const currentChunk = audio?.currentChunk ?? 1;
  const isLastChunk = audio?.isLastChunk ?? true;
  const [shown, setShown] = useState(0);
  const callbacks = useRef({ onComplete, onTextUpdate });
  callbacks.current = { onComplete, onTextUpdate };

  useEffect(() => {
    const length = text.length;
    const complete = () => callbacks.current.onComplete?.();
    if (!audioElement) {
      setShown(length);
      complete();
      return;
    }
    const el = audioElement;
    const passStart = performance.now();
    let done = false;
    let fallback = false;
    let fallbackStart = 0;
    let rate = 0;
    let lastDuration = 0;
    let frame: number | null = null;
    let safety: ReturnType<typeof setTimeout> | null = null;
    const [rangeStart, rangeEnd] = chunkRange(length, totalChunks, currentChunk);
    const rangeLength = rangeEnd - rangeStart;

    const cancelSafety = () => {
      if (safety !== null) clearTimeout(safety);
      safety = null;
    };
    const show = (n: number) => setShown(n);
    const finish = (delayed: boolean) => {
      cancelSafety();
      show(length);
      done = true;
      if (delayed) setTimeout(complete, COMPLETE_DELAY_MS);
      else complete();
    };
    const requestFrame = () => {
      if (frame === null && !done) frame = requestAnimationFrame(step);
    };
    const enterFallback = () => {
      if (done || fallback) return;
      fallback = true;
      fallbackStart = performance.now();
      cancelSafety();
    };
    const onEnded = () => {
      if (isLastChunk) {
        finish(true);
        return;
      }
      show(rangeEnd);
      requestFrame();
    };

    function step() {
      frame = null;
      if (done) return;
      if (!fallback) {
        const stalled = performance.now() - passStart > START_GRACE_MS && el.currentTime < START_THRESHOLD_SECS;
        if (el.error || (el.ended && el.currentTime === 0) || stalled) enterFallback();
      }
      if (fallback) {
        const count = Math.min(Math.floor(((performance.now() - fallbackStart) / 1000) * FALLBACK_CHARS_PER_SEC), length);
        if (count >= length) {
          finish(true);
          return;
        }
        show(Math.max(count, 1));
        callbacks.current.onTextUpdate?.();
        requestFrame();
        return;
      }
      if (el.ended) {
        onEnded();
        return;
      }
      const duration = el.duration;
      if (!duration || !Number.isFinite(duration)) {
        // Until this chunk's length is known: the chunks before it (and at least one character).
        if (length > 0) show(Math.max(rangeStart, 1));
        requestFrame();
        return;
      }
      if (duration !== lastDuration) {
        lastDuration = duration;
        rate = rangeLength / duration;
      }
      const count = Math.min(Math.floor(el.currentTime * rate) + Math.ceil(rate * LEAD_FRACTION), rangeLength);
      show(Math.min(Math.max(rangeStart + count, 1), length));
      callbacks.current.onTextUpdate?.();
      if (!el.ended && !el.paused) {
        requestFrame();
      } else if (el.ended) {
        onEnded();
      } else {
        if (el.error) enterFallback();
        requestFrame();
      }
    }

    const onPlay = () => {
      if (done || fallback) return;
      rate = 0;
      lastDuration = 0;
      requestFrame();
    };
    const onEnd = () => {
      if (!done) requestFrame();
    };
    const onError = () => {
      if (done) return;
      enterFallback();
      requestFrame();
    };
    const onDuration = () => {
      const d = el.duration;
      if (Number.isFinite(d) && d > 0) {
        lastDuration = d;
        rate = rangeLength / d;
      }
    };
    const onVisibility = () => {
      if (document.visibilityState !== 'hidden' || done) return;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      finish(false);
    };
    el.addEventListener('play', onPlay);
    el.addEventListener('ended', onEnd);
    el.addEventListener('error', onError);
    el.addEventListener('durationchange', onDuration);
    document.addEventListener('visibilitychange', onVisibility);

    safety = setTimeout(() => {
      safety = null;
      if (done) return;
      console.warn('[TypewriterText] Safety timeout reached (120s), forcing complete');
      finish(false);
    }, SAFETY_LIMIT_MS);

    if (el.error || (el.ended && el.currentTime === 0)) {
      enterFallback();
      requestFrame();
    } else if (el.ended) {
      finish(false);
    } else {
      requestFrame();
    }

    return () => {
      done = true;
      if (frame !== null) cancelAnimationFrame(frame);
      cancelSafety();
      el.removeEventListener('play', onPlay);
      el.removeEventListener('ended', onEnd);
      el.removeEventListener('error', onError);
      el.removeEventListener('durationchange', onDuration);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [text, audioElement, totalChunks, currentChunk, isLastChunk]);

  return <span className="typewriter-text">{text.slice(0, shown)}</span>;
});
