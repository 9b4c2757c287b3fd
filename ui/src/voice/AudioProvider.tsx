// Speech playback for the main window: chunked speech of a text (generate_speech, then each chunk
// file through the shell's player, the next one at each "audio-playback-ended"), prefetched speech,
// and the streamed sentences of a chat reply, played strictly in chunk_index order. Every reply and
// end event of the shell's player carries a playback id; an end that belongs to another playback
// (a stopped one, another window's) is ignored.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../common/plainError';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { isUnreadablePayload } from '../shell/events';
import type { NativePlaybackResponse, PlaybackEnded, TtsAudioReady } from '../shell/generated/commands';
import type { Known } from '../shell/readers';
import { AudioContext, type AudioApi } from '../shell/audio';
import { useShellEvent } from '../shell/useShellEvent';
import { chunkPaths } from './chunkFiles';
import { NativeAudioElement } from './NativeAudioElement';

/** The end of a native playback, as its event read. */
type PlaybackEnd = Known<PlaybackEnded>;

export function AudioProvider({ children }: { children?: ReactNode }) {
  const [player, setPlayer] = useState<NativeAudioElement | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const [totalChunks, setTotalChunks] = useState(1);
  const [currentChunk, setCurrentChunk] = useState(1);
  const [isLastChunk, setIsLastChunk] = useState(true);
  const [currentSentence, setCurrentSentence] = useState<string | null>(null);

  // Everything the event handlers read lives in one mutable record.
  const speech = useRef({
    player: null as NativeAudioElement | null,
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
    earlyEnds: new Map<number, PlaybackEnd>(),
  }).current;

  // The procedures, rebuilt on every render but reading only `speech` and stable setters.
  const clearSafetyTimeout = () => {
    if (speech.safetyTimer !== null) {
      clearTimeout(speech.safetyTimer);
      speech.safetyTimer = null;
    }
  };

  // The chunked speech's and the stream's records back to their start (the view state aside).
  const forgetChunks = () => {
    speech.chunkPaths = [];
    speech.chunkIndex = 0;
    clearSafetyTimeout();
  };

  const forgetStream = () => {
    speech.streamPaths.clear();
    speech.streamSentences.clear();
    speech.nextStreamIndex = 1;
    speech.streamActive = false;
    speech.streamFinished = false;
    speech.streamBusy = false;
  };

  const resetChunkState = () => {
    forgetChunks();
    setTotalChunks(1);
    setCurrentChunk(1);
    setIsLastChunk(true);
  };

  const armSafetyTimeout = (duration: number) => {
    clearSafetyTimeout();
    const limit = duration + 10;
    speech.safetyTimer = setTimeout(() => {
      speech.safetyTimer = null;
      console.warn(`[AudioContext] Safety timeout: audio-playback-ended not received after ${limit}s, recovering`);
      speech.player?.markEnded();
      setIsPlaying(false);
      resetChunkState();
    }, limit * 1000);
  };

  const resetStreaming = () => {
    forgetStream();
    setCurrentSentence(null);
  };

  // play_audio_native; resolves with the reply and the end, when it came before the reply.
  const playNative = async (path: string): Promise<{ reply: NativePlaybackResponse; early: PlaybackEnd | null }> => {
    speech.pendingPlays++;
    try {
      const reply = await command('play_audio_native', { filePath: path });
      // The file being played: the visualizer's analyser plays it silently to see its spectrum.
      if (speech.player) speech.player.src = path;
      let early: PlaybackEnd | null = null;
      if (typeof reply.playback_id === 'number') {
        speech.currentPlayback = reply.playback_id;
        early = speech.earlyEnds.get(reply.playback_id) ?? null;
        for (const id of [...speech.earlyEnds.keys()]) if (id <= reply.playback_id) speech.earlyEnds.delete(id);
      }
      return { reply, early };
    } finally {
      speech.pendingPlays--;
    }
  };

  const playFile = async (path: string): Promise<number> => {
    const element = speech.player;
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
      if (speech.streamBusy) return;
      if (!speech.streamPaths.has(speech.nextStreamIndex)) {
        if (speech.streamFinished) {
          // The last sentence has ended: the element says so, as after chunked speech.
          if (speech.player && !speech.player.paused) speech.player.markEnded();
          setIsPlaying(false);
          resetStreaming();
        }
        return;
      }
      const index = speech.nextStreamIndex;
      const path = speech.streamPaths.get(index) ?? null;
      speech.streamPaths.delete(index);
      speech.nextStreamIndex++;
      if (path === null) continue;  // a failed sentence
      speech.streamBusy = true;
      const sentence = speech.streamSentences.get(index) ?? null;
      speech.streamSentences.delete(index);
      setCurrentSentence(sentence);
      setIsPlaying(true);
      const element = speech.player;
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
          speech.streamBusy = false;
          playNextStreamChunk();
        },
      );
      return;
    }
  };

  const onEnded = (payload: PlaybackEnd) => {
    clearSafetyTimeout();
    if (payload.success === false && payload.error) console.error('[AudioContext] Playback failed:', payload.error);
    if (speech.streamActive || speech.streamPaths.size > 0) {
      speech.streamBusy = false;
      playNextStreamChunk();
      return;
    }
    const element = speech.player;
    if (speech.chunkIndex + 1 < speech.chunkPaths.length) {
      speech.chunkIndex++;
      setCurrentChunk(speech.chunkIndex + 1);
      setIsLastChunk(speech.chunkIndex + 1 >= speech.chunkPaths.length);
      element?.reset();
      playNative(speech.chunkPaths[speech.chunkIndex]).then(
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
  const onEndEvent = (payload: PlaybackEnd) => {
    const id = payload.playback_id;
    if (typeof id !== 'number' || id === speech.currentPlayback) {
      onEnded(payload);
      return;
    }
    // A play not answered yet may be this one's: keep the end until its reply.
    if (speech.pendingPlays > 0 && (speech.currentPlayback === null || id > speech.currentPlayback)) speech.earlyEnds.set(id, payload);
  };

  // A sentence whose place did not read cannot be put in order: it is left out, and the safety
  // timer and the stream's end carry the reply on.
  const onAudioReady = (p: Known<TtsAudioReady>) => {
    if (typeof p.chunk_index !== 'number') {
      console.warn('[AudioContext] A sentence of the reply could not be placed:', String(p.chunk_index));
      return;
    }
    speech.streamPaths.set(p.chunk_index, p.error ? null : (p.audio_path ?? null));
    if (p.sentence_text) speech.streamSentences.set(p.chunk_index, p.sentence_text);
    if (p.is_final === true) speech.streamFinished = true;
    if (p.chunk_index === speech.nextStreamIndex) playNextStreamChunk();
  };

  const onStreamEnd = () => {
    speech.streamFinished = true;
    if (speech.streamPaths.size === 0 && !speech.streamActive) resetStreaming();
  };

  useEffect(() => {
    const element = new NativeAudioElement();
    const onPlay = () => setIsPlaying(true);
    const onPause = () => setIsPlaying(false);
    element.addEventListener('play', onPlay);
    element.addEventListener('pause', onPause);
    speech.player = element;
    setPlayer(element);
    return () => {
      element.removeEventListener('play', onPlay);
      element.removeEventListener('pause', onPause);
      forgetChunks();
      forgetStream();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- mounted once; the procedures read only the record
  }, []);

  // Subscribed after the player exists, and ended after the player's clean-up.
  // An end or a sentence that does not read at all is told in the console; the safety timer recovers.
  useShellEvent('audio-playback-ended', (p) => (isUnreadablePayload(p) ? console.warn('[AudioContext] A playback end could not be read:', p.reason) : onEndEvent(p)));
  useShellEvent('tts-audio-ready', (p) => (isUnreadablePayload(p) ? console.warn('[AudioContext] A sentence could not be read:', p.reason) : onAudioReady(p)));
  useShellEvent('tts-stream-end', onStreamEnd);

  const playTTS = async (userId: string, velmId: string, text: string, password: string): Promise<void> => {
    if (text === speech.lastSpokenText) throw new Error('TTS skipped: duplicate text');
    const element = speech.player;
    if (!element) throw new Error('Audio player not initialized');
    try {
      const reply = await command('generate_speech', { userId, velmId, text, password });
      if (reply.success && reply.audio_path) {
        const paths = chunkPaths(reply.audio_path, reply.total_chunks);
        speech.chunkPaths = paths;
        speech.chunkIndex = 0;
        setTotalChunks(paths.length);
        setCurrentChunk(1);
        setIsLastChunk(paths.length <= 1);
        element.reset();
        await playFile(paths[0]);
        speech.lastSpokenText = text;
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
    if (text === speech.lastSpokenText) throw new Error('TTS skipped: duplicate text');
    const element = speech.player;
    if (!element) throw new Error('Audio player not initialized');
    try {
      setTotalChunks(1);
      setCurrentChunk(1);
      setIsLastChunk(true);
      speech.chunkPaths = [path];
      speech.chunkIndex = 0;
      element.reset();
      await playFile(path);
      speech.lastSpokenText = text;
    } catch (error) {
      console.error('Prefetched TTS playback error:', errorText(error));
      throw typeof error === 'string' ? new Error(error) : error;
    }
  };

  const stopAudio = () => {
    speech.player?.stop();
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
      speech.streamActive = true;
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
