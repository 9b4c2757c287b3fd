// Speech playback for the main window: chunked speech of a text (generate_speech, then each chunk
// file through the shell's player, the next one at each "audio-playback-ended"), prefetched speech,
// and the streamed sentences of a chat reply, played strictly in chunk_index order. Every reply and
// end event of the shell's player carries a playback id; an end that belongs to another playback
// (a stopped one, another window's) is ignored.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../common/plainError';
import { errorText, listen } from '../shell/bridge';
import { command } from '../shell/commands';
import type { NativePlaybackResponse } from '../shell/generated/commands';
import { AudioContext, type AudioApi } from '../shell/audio';
import { subscribe } from '../shell/useShellEvent';
import { chunkPaths } from './chunkFiles';
import { NativeAudioElement } from './NativeAudioElement';

interface PlaybackEnded {
  success?: boolean;
  error?: unknown;
  playback_id?: number;
}

interface TtsAudioReady {
  audio_path?: string | null;
  chunk_index: number;
  is_final?: boolean;
  error?: unknown;
  sentence_text?: string | null;
}

export function AudioProvider({ children }: { children?: ReactNode }) {
  const [player, setPlayer] = useState<NativeAudioElement | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const [totalChunks, setTotalChunks] = useState(1);
  const [currentChunk, setCurrentChunk] = useState(1);
  const [isLastChunk, setIsLastChunk] = useState(true);
  const [currentSentence, setCurrentSentence] = useState<string | null>(null);

  // Everything the event handlers read lives in one mutable record.
  const s = useRef({
    player: null as NativeAudioElement | null,
    mounted: false,
    lastSpokenText: '',
    chunkPaths: [] as string[],
    chunkIndex: 0,
    safetyTimer: null as ReturnType<typeof setTimeout> | null,
    streamPaths: new Map<number, string | null>(),
    streamSentences: new Map<number, string>(),
    nextStreamIndex: 1,
    streamActive: false,
    streamFinished: false,
    streamBusy: false,
    // The playback whose end is awaited, the plays not answered yet, and ends that arrived
    // before their play's reply.
    currentPlayback: null as number | null,
    pendingPlays: 0,
    earlyEnds: new Map<number, PlaybackEnded>(),
  }).current;

  // The procedures, rebuilt on every render but reading only `s` and stable setters.
  const clearSafetyTimeout = () => {
    if (s.safetyTimer !== null) {
      clearTimeout(s.safetyTimer);
      s.safetyTimer = null;
    }
  };

  const resetChunkState = () => {
    s.chunkPaths = [];
    s.chunkIndex = 0;
    clearSafetyTimeout();
    setTotalChunks(1);
    setCurrentChunk(1);
    setIsLastChunk(true);
  };

  const armSafetyTimeout = (duration: number) => {
    clearSafetyTimeout();
    const limit = duration + 10;
    s.safetyTimer = setTimeout(() => {
      s.safetyTimer = null;
      console.warn(`[AudioContext] Safety timeout: audio-playback-ended not received after ${limit}s, recovering`);
      s.player?.markEnded();
      setIsPlaying(false);
      resetChunkState();
    }, limit * 1000);
  };

  const resetStreaming = () => {
    s.streamPaths.clear();
    s.streamSentences.clear();
    s.nextStreamIndex = 1;
    s.streamActive = false;
    s.streamFinished = false;
    s.streamBusy = false;
    setCurrentSentence(null);
  };

  // play_audio_native; resolves with the reply and the end, when it came before the reply.
  const playNative = async (path: string): Promise<{ reply: NativePlaybackResponse; early: PlaybackEnded | null }> => {
    s.pendingPlays++;
    try {
      const reply = await command('play_audio_native', { filePath: path });
      // The file being played: the visualizer's analyser plays it silently to see its spectrum.
      if (s.player) s.player.src = path;
      let early: PlaybackEnded | null = null;
      if (typeof reply.playback_id === 'number') {
        s.currentPlayback = reply.playback_id;
        early = s.earlyEnds.get(reply.playback_id) ?? null;
        for (const id of [...s.earlyEnds.keys()]) if (id <= reply.playback_id) s.earlyEnds.delete(id);
      }
      return { reply, early };
    } finally {
      s.pendingPlays--;
    }
  };

  const playFile = async (path: string): Promise<number> => {
    const element = s.player;
    if (!element) throw new Error('Player not initialized');
    const { reply, early } = await playNative(path);
    element.setDuration(reply.duration);
    element.startPlayback();
    armSafetyTimeout(reply.duration);
    if (early) onEnded(early);
    return reply.duration;
  };

  const playNextStreamChunk = (): void => {
    for (;;) {
      if (s.streamBusy) return;
      if (!s.streamPaths.has(s.nextStreamIndex)) {
        if (s.streamFinished) {
          // The last sentence has ended: the element says so, as after chunked speech.
          if (s.player && !s.player.paused) s.player.markEnded();
          setIsPlaying(false);
          resetStreaming();
        }
        return;
      }
      const index = s.nextStreamIndex;
      const path = s.streamPaths.get(index) ?? null;
      s.streamPaths.delete(index);
      s.nextStreamIndex++;
      if (path === null) continue;  // a failed sentence
      s.streamBusy = true;
      const sentence = s.streamSentences.get(index) ?? null;
      s.streamSentences.delete(index);
      setCurrentSentence(sentence);
      setIsPlaying(true);
      const element = s.player;
      if (!element) return;
      element.reset();
      playNative(path).then(
        ({ reply, early }) => {
          element.setDuration(reply.duration);
          element.startPlayback();
          armSafetyTimeout(reply.duration);
          if (early) onEnded(early);
        },
        (error) => {
          console.error('[AudioContext] Streaming chunk playback failed:', errorText(error));
          s.streamBusy = false;
          playNextStreamChunk();
        },
      );
      return;
    }
  };

  const onEnded = (payload: PlaybackEnded) => {
    clearSafetyTimeout();
    if (payload.success === false && payload.error) console.error('[AudioContext] Playback failed:', payload.error);
    if (s.streamActive || s.streamPaths.size > 0) {
      s.streamBusy = false;
      playNextStreamChunk();
      return;
    }
    const element = s.player;
    if (s.chunkIndex + 1 < s.chunkPaths.length) {
      s.chunkIndex++;
      setCurrentChunk(s.chunkIndex + 1);
      setIsLastChunk(s.chunkIndex + 1 >= s.chunkPaths.length);
      element?.reset();
      playNative(s.chunkPaths[s.chunkIndex]).then(
        ({ reply, early }) => {
          element?.setDuration(reply.duration);
          element?.startPlayback();
          if (early) onEnded(early);
        },
        (error) => {
          console.error('[AudioContext] Failed to play next chunk:', errorText(error));
          setIsPlaying(false);
          resetChunkState();
        },
      );
      return;
    }
    element?.markEnded();
    setIsPlaying(false);
    resetChunkState();
  };

  // Whether an end event belongs to the playback this provider waits for.
  const onEndEvent = (payload: PlaybackEnded) => {
    const id = payload?.playback_id;
    if (typeof id !== 'number' || id === s.currentPlayback) {
      onEnded(payload ?? {});
      return;
    }
    // A play not answered yet may be this one's: keep the end until its reply.
    if (s.pendingPlays > 0 && (s.currentPlayback === null || id > s.currentPlayback)) s.earlyEnds.set(id, payload);
  };

  const onAudioReady = (p: TtsAudioReady) => {
    s.streamPaths.set(p.chunk_index, p.error ? null : (p.audio_path ?? null));
    if (p.sentence_text) s.streamSentences.set(p.chunk_index, p.sentence_text);
    if (p.is_final === true) s.streamFinished = true;
    if (p.chunk_index === s.nextStreamIndex) playNextStreamChunk();
  };

  const onStreamEnd = () => {
    s.streamFinished = true;
    if (s.streamPaths.size === 0 && !s.streamActive) resetStreaming();
  };

  const handlers = useRef({ onEndEvent, onAudioReady, onStreamEnd });
  handlers.current = { onEndEvent, onAudioReady, onStreamEnd };

  useEffect(() => {
    const element = new NativeAudioElement();
    const onPlay = () => setIsPlaying(true);
    const onPause = () => setIsPlaying(false);
    element.addEventListener('play', onPlay);
    element.addEventListener('pause', onPause);
    s.player = element;
    s.mounted = true;
    setPlayer(element);
    const guard =
      <T,>(fn: (payload: T) => void) =>
      (e: { payload: T }) => {
        if (s.mounted) fn(e.payload);
      };
    const unlisten = [
      subscribe(() => listen<PlaybackEnded>('audio-playback-ended', guard((p) => handlers.current.onEndEvent(p)))),
      subscribe(() => listen<TtsAudioReady>('tts-audio-ready', guard((p) => handlers.current.onAudioReady(p)))),
      subscribe(() => listen('tts-stream-end', guard(() => handlers.current.onStreamEnd()))),
    ];
    return () => {
      s.mounted = false;
      for (const u of unlisten) u();
      element.removeEventListener('play', onPlay);
      element.removeEventListener('pause', onPause);
      s.chunkPaths = [];
      s.chunkIndex = 0;
      clearSafetyTimeout();
      s.streamPaths.clear();
      s.streamSentences.clear();
      s.nextStreamIndex = 1;
      s.streamActive = false;
      s.streamFinished = false;
      s.streamBusy = false;
    };
    // Mounted once; the handlers are reached through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- mounted once; the handlers are reached through refs
  }, []);

  const playTTS = async (userId: string, velmId: string, text: string, password: string): Promise<void> => {
    if (text === s.lastSpokenText) throw new Error('TTS skipped: duplicate text');
    const element = s.player;
    if (!element) throw new Error('Audio player not initialized');
    try {
      const reply = await command('generate_speech', { userId, velmId, text, password });
      if (reply.success && reply.audio_path) {
        const paths = chunkPaths(reply.audio_path, reply.total_chunks);
        s.chunkPaths = paths;
        s.chunkIndex = 0;
        setTotalChunks(paths.length);
        setCurrentChunk(1);
        setIsLastChunk(paths.length <= 1);
        element.reset();
        await playFile(paths[0]);
        s.lastSpokenText = text;
        return;
      }
      console.error('[AudioContext] TTS generation failed:', reply.error);
      throw new Error(failureText('TTS generation failed', reply.error));
    } catch (error) {
      console.error('[AudioContext] TTS error:', errorText(error));
      resetChunkState();
      throw typeof error === 'string' ? new Error(error) : error;
    }
  };

  const prefetchTTS = async (userId: string, velmId: string, text: string, password: string): Promise<string> => {
    try {
      const reply = await command('generate_speech', { userId, velmId, text, password });
      if (reply.success && reply.audio_path) return reply.audio_path;
      throw new Error(failureText('TTS prefetch failed', reply.error));
    } catch (error) {
      console.error('TTS prefetch error:', errorText(error));
      throw typeof error === 'string' ? new Error(error) : error;
    }
  };

  const playPrefetchedTTS = async (path: string, text: string): Promise<void> => {
    if (text === s.lastSpokenText) throw new Error('TTS skipped: duplicate text');
    const element = s.player;
    if (!element) throw new Error('Audio player not initialized');
    try {
      setTotalChunks(1);
      setCurrentChunk(1);
      setIsLastChunk(true);
      s.chunkPaths = [path];
      s.chunkIndex = 0;
      element.reset();
      await playFile(path);
      s.lastSpokenText = text;
    } catch (error) {
      console.error('Prefetched TTS playback error:', errorText(error));
      throw typeof error === 'string' ? new Error(error) : error;
    }
  };

  const stopAudio = () => {
    s.player?.stop();
    command('stop_audio_native').catch(() => undefined);
    setIsPlaying(false);
    resetChunkState();
  };

  const value: AudioApi = {
    playTTS,
    prefetchTTS,
    playPrefetchedTTS,
    stopAudio,
    startStreamingPlayback: () => {
      resetStreaming();
      s.streamActive = true;
    },
    resetStreamingState: resetStreaming,
    isPlaying,
    audioElement: player,
    currentSentence,
    totalChunks,
    currentChunk,
    isLastChunk,
  };
  return <AudioContext.Provider value={value}>{children}</AudioContext.Provider>;
}
