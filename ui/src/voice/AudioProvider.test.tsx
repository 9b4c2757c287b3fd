import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAudio } from '../shell/audio';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import { AudioProvider } from './AudioProvider';
import { chunkPaths } from './chunkFiles';
import { NativeAudioElement } from './NativeAudioElement';

const wrapper = ({ children }: { children?: ReactNode }) => <AudioProvider>{children}</AudioProvider>;

// A fake shell whose player hands out playback ids 1, 2, 3 ... and reports each played path.
function shell(speech: unknown = { success: true, audio_path: 'out/r_chunk_1.wav', total_chunks: 3 }) {
  let next = 1;
  const played: { path: string; id: number }[] = [];
  const fake = installFakeBridge({
    handlers: {
      generate_speech: () => speech,
      play_audio_native: (args) => {
        const id = next++;
        played.push({ path: String(args.filePath), id });
        return { duration: 4, player: 'ffplay', playback_id: id };
      },
      stop_audio_native: () => null,
    },
  });
  return { fake, played };
}

async function mount() {
  const hook = renderHook(() => useAudio(), { wrapper });
  await waitFor(() => expect(hook.result.current.audioElement).not.toBeNull());
  return hook;
}

async function end(fake: FakeBridge, playback_id: number, success = true) {
  await act(async () => fake.fire('audio-playback-ended', { success, error: success ? null : 'exit code: 1', playback_id }));
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('chunk files', () => {
  it.each([
    ['out/reply_chunk_1.wav', 3, ['out/reply_chunk_1.wav', 'out/reply_chunk_2.wav', 'out/reply_chunk_3.wav']],
    ['out/reply.wav', 3, ['out/reply_chunk_1.wav', 'out/reply_chunk_2.wav', 'out/reply_chunk_3.wav']],
    ['out/reply.wav', null, ['out/reply.wav']],
    ['out/reply.wav', 0, ['out/reply.wav']],
    ['a.b/reply_chunk_1.mp3', 2, ['a.b/reply_chunk_1.mp3', 'a.b/reply_chunk_2.mp3']],
  ])('%s with %s chunks', (path, n, expected) => {
    expect(chunkPaths(path, n)).toEqual(expected);
  });
});

describe('NativeAudioElement', () => {
  it('keeps time ahead of the clock, never past the duration', () => {
    const now = vi.spyOn(performance, 'now').mockReturnValue(1000);
    const el = new NativeAudioElement();
    expect(el.duration).toBeNaN();
    expect(el.readyState).toBe(0);
    el.setDuration(2.5);
    expect([el.duration, el.readyState, el.currentTime]).toEqual([2.5, 4, 0]);
    el.startPlayback();
    now.mockReturnValue(1500);
    expect(el.currentTime).toBeCloseTo(1.25);
    now.mockReturnValue(9000);
    expect(el.currentTime).toBe(2.5);
    el.markEnded();
    expect([el.ended, el.paused, el.currentTime]).toEqual([true, true, 2.5]);
    el.reset();
    expect(el.duration).toBeNaN();
  });
});

describe('AudioProvider', () => {
  it('throws outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useAudio())).toThrow('useAudio must be used within AudioProvider');
  });

  it('plays the chunks of a text in order, one per end event, then ends', async () => {
    const { fake, played } = shell();
    const { result } = await mount();
    await act(() => result.current.playTTS('ada', 'v1', 'Hello there', 'pw'));
    expect(fake.callsOf('generate_speech')[0].args).toEqual({ userId: 'ada', velmId: 'v1', text: 'Hello there', password: 'pw' });
    expect(played.map((p) => p.path)).toEqual(['out/r_chunk_1.wav']);
    expect(result.current).toMatchObject({ isPlaying: true, totalChunks: 3, currentChunk: 1, isLastChunk: false });

    await end(fake, 1);
    expect(played.map((p) => p.path)).toEqual(['out/r_chunk_1.wav', 'out/r_chunk_2.wav']);
    expect(result.current).toMatchObject({ currentChunk: 2, isLastChunk: false });
    await end(fake, 2);
    expect(result.current).toMatchObject({ currentChunk: 3, isLastChunk: true });
    await end(fake, 3);
    expect(played).toHaveLength(3);
    expect(result.current).toMatchObject({ isPlaying: false, totalChunks: 1, currentChunk: 1, isLastChunk: true });
    expect(result.current.audioElement?.ended).toBe(true);
  });

  it('ignores the end events of other playbacks', async () => {
    const { fake, played } = shell();
    const { result } = await mount();
    await act(() => result.current.playTTS('ada', 'v1', 'Hello', 'pw'));
    // A late end of an earlier, stopped playback (or another window's) skips nothing.
    await end(fake, 0);
    await end(fake, 57);
    expect(played).toHaveLength(1);
    expect(result.current.currentChunk).toBe(1);
    await end(fake, 1);
    expect(played.map((p) => p.path)).toEqual(['out/r_chunk_1.wav', 'out/r_chunk_2.wav']);
    // Chunk 1's end again, arriving late, does not skip chunk 3.
    await end(fake, 1);
    expect(played).toHaveLength(2);
    expect(result.current.currentChunk).toBe(2);
  });

  it('takes an end that arrives before its play reply', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const fake = installFakeBridge({
      handlers: {
        generate_speech: () => ({ success: true, audio_path: 'a.wav', total_chunks: 1 }),
        play_audio_native: () => new Promise((resolve) => (answer = resolve)),
      },
    });
    const { result } = await mount();
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.playTTS('ada', 'v1', 'Short', 'pw');
    });
    await waitFor(() => expect(fake.callsOf('play_audio_native')).toHaveLength(1));
    await end(fake, 9);
    await act(async () => {
      answer({ duration: 0.2, player: 'ffplay', playback_id: 9 });
      await done;
    });
    expect(result.current.isPlaying).toBe(false);
    expect(result.current.audioElement?.ended).toBe(true);
  });

  it('refuses the text it spoke last, also for prefetched speech', async () => {
    const { fake, played } = shell({ success: true, audio_path: 'one.wav', total_chunks: 1 });
    const { result } = await mount();
    await act(() => result.current.playTTS('ada', 'v1', 'Same', 'pw'));
    await expect(result.current.playTTS('ada', 'v1', 'Same', 'pw')).rejects.toThrow('TTS skipped: duplicate text');
    await expect(result.current.playPrefetchedTTS('x.wav', 'Same')).rejects.toThrow('TTS skipped: duplicate text');
    expect(fake.callsOf('generate_speech')).toHaveLength(1);
    await act(() => result.current.playPrefetchedTTS('other.wav', 'Other'));
    await act(() => result.current.playTTS('ada', 'v1', 'Same', 'pw'));
    expect(played.map((p) => p.path)).toEqual(['one.wav', 'other.wav', 'one.wav']);
  });

  it('reports a failed synthesis with the backend error and plays nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { fake } = shell({ success: false, audio_path: null, total_chunks: null, velm_id: null, error: 'no voice' });
    const { result } = await mount();
    await expect(result.current.playTTS('ada', 'v1', 'Hi', 'pw')).rejects.toThrow('TTS generation failed: no voice');
    await expect(result.current.prefetchTTS('ada', 'v1', 'Hi', 'pw')).rejects.toThrow('TTS prefetch failed: no voice');
    expect(fake.callsOf('play_audio_native')).toHaveLength(0);
  });

  it('plays streamed sentences in chunk order, skipping a failed one, and ends after the stream', async () => {
    const { fake, played } = shell();
    const { result } = await mount();
    act(() => result.current.startStreamingPlayback());
    await act(async () => fake.fire('tts-audio-ready', { audio_path: 's2.wav', chunk_index: 2, is_final: false, sentence_text: 'Two.' }));
    expect(played).toHaveLength(0);
    await act(async () => fake.fire('tts-audio-ready', { audio_path: 's1.wav', chunk_index: 1, is_final: false, sentence_text: 'One.' }));
    await act(async () => fake.fire('tts-audio-ready', { audio_path: null, chunk_index: 3, error: 'synthesis failed' }));
    await act(async () => fake.fire('tts-audio-ready', { audio_path: 's4.wav', chunk_index: 4, is_final: true, sentence_text: 'Four.' }));
    await waitFor(() => expect(played.map((p) => p.path)).toEqual(['s1.wav']));
    expect(result.current).toMatchObject({ isPlaying: true, currentSentence: 'One.' });

    await end(fake, 1);
    await waitFor(() => expect(played.map((p) => p.path)).toEqual(['s1.wav', 's2.wav']));
    expect(result.current.currentSentence).toBe('Two.');
    await end(fake, 2);
    await waitFor(() => expect(played.map((p) => p.path)).toEqual(['s1.wav', 's2.wav', 's4.wav']));
    // The element names the file it keeps time for (the visualizer's analyser reads it).
    expect((result.current.audioElement as unknown as { src: string }).src).toBe('s4.wav');
    const ends: string[] = [];
    result.current.audioElement?.addEventListener('ended', () => ends.push('ended'));
    await act(async () => fake.fire('tts-stream-end', {}));
    await end(fake, 3);
    expect(result.current.isPlaying).toBe(false);
    // Its end is reported once, when the last sentence has ended.
    expect(ends).toEqual(['ended']);
    expect(result.current.currentSentence).toBeNull();
    // The queue starts again at 1.
    await act(async () => fake.fire('tts-audio-ready', { audio_path: 'n1.wav', chunk_index: 1, is_final: true }));
    await waitFor(() => expect(played.at(-1)?.path).toBe('n1.wav'));
  });

  it('recovers by the safety timer when no end arrives', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell();
    const { result } = renderHook(() => useAudio(), { wrapper });
    await act(async () => undefined);
    await act(() => result.current.playTTS('ada', 'v1', 'Quiet', 'pw'));
    expect(result.current.isPlaying).toBe(true);
    await act(async () => vi.advanceTimersByTime(13_900));
    expect(result.current.isPlaying).toBe(true);
    await act(async () => vi.advanceTimersByTime(200));
    expect(warn).toHaveBeenCalledWith('[AudioContext] Safety timeout: audio-playback-ended not received after 14s, recovering');
    expect(result.current).toMatchObject({ isPlaying: false, totalChunks: 1, currentChunk: 1 });
    expect(result.current.audioElement?.ended).toBe(true);
  });

  it('stop ends the player and the chunked playback; the stopped end only marks the element ended', async () => {
    const { fake, played } = shell();
    const { result } = await mount();
    await act(() => result.current.playTTS('ada', 'v1', 'Long text', 'pw'));
    act(() => result.current.stopAudio());
    expect(fake.callsOf('stop_audio_native')).toHaveLength(1);
    expect(result.current).toMatchObject({ isPlaying: false, totalChunks: 1, currentChunk: 1 });
    await end(fake, 1, false);
    expect(played).toHaveLength(1);
    expect(result.current.audioElement?.ended).toBe(true);
  });

  it('listens no more once unmounted', async () => {
    const { fake, played } = shell();
    const { unmount } = await mount();
    unmount();
    await act(async () => fake.fire('tts-audio-ready', { audio_path: 's1.wav', chunk_index: 1, is_final: true }));
    expect(played).toHaveLength(0);
  });
});
