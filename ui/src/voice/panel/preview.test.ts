import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../shell/fakeBridge';
import { playPreview, PREVIEW_START_LIMIT_MS, type PreviewAudio, type PreviewClock } from './preview';

/** A clock that moves only when told to. */
function handClock() {
  let now = 0;
  const due: Array<{ at: number; fn: () => void; live: boolean }> = [];
  const clock: PreviewClock = {
    after: (ms, fn) => {
      const entry = { at: now + ms, fn, live: true };
      due.push(entry);
      return () => {
        entry.live = false;
      };
    },
  };
  const advance = (ms: number) => {
    now += ms;
    for (const e of due) {
      if (e.live && e.at <= now) {
        e.live = false;
        e.fn();
      }
    }
  };
  return { clock, advance };
}

function audio(play: () => Promise<void>) {
  const pause = vi.fn<() => void>();
  const element: PreviewAudio = { play, pause };
  return Object.assign(element, { pause });
}

const ready = { success: true, audio_path: '/tmp/preview.wav' };
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a voice preview', () => {
  it.each([
    ['a playback that starts', () => Promise.resolve(), null],
    ['a playback the engine refuses', () => Promise.reject(new Error('NotAllowedError: no output')), 'The preview could not be played: NotAllowedError: no output'],
  ])('%s ends at once', async (_name, play, error) => {
    installFakeBridge();
    const setError = vi.fn();
    const a = audio(play);
    await playPreview(ready, setError, handClock().clock, () => a);
    expect(setError.mock.calls).toEqual(error === null ? [] : [[error]]);
    expect(a.pause).toHaveBeenCalledTimes(error === null ? 0 : 1);
  });

  it('that never starts (no sound device) is given up at the limit, says so and is stopped', async () => {
    installFakeBridge();
    const { clock, advance } = handClock();
    const setError = vi.fn();
    const a = audio(() => new Promise<void>(() => undefined));
    let done = false;
    void playPreview(ready, setError, clock, () => a).then(() => {
      done = true;
    });
    advance(PREVIEW_START_LIMIT_MS - 1);
    await settle();
    expect(done).toBe(false);
    advance(1);
    await settle();
    expect(done).toBe(true);
    expect(setError).toHaveBeenCalledWith('The preview could not be played: it did not start within 5 seconds (is a sound device connected?)');
    expect(a.pause).toHaveBeenCalledTimes(1);
  });

  it('a synthesis that failed says its reason and plays nothing', async () => {
    const setError = vi.fn();
    const makeAudio = vi.fn();
    await playPreview({ success: false, error: 'Speech server not running' }, setError, handClock().clock, makeAudio);
    expect(setError).toHaveBeenCalledWith('Speech server not running');
    expect(makeAudio).not.toHaveBeenCalled();
  });
});
