// What screens may ask of speech playback. The voice feature's AudioProvider provides it around
// the main window's signed-in frame; the chat views and the text reveal reach it only through this.
import { createContext, useContext } from 'react';

/** The element that keeps time for the sound the shell plays (the voice feature's NativeAudioElement). */
export interface PlaybackClock extends EventTarget {
  readonly currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly ended: boolean;
  readonly readyState: number;
}

export interface AudioApi {
  playTTS(userId: string, velmId: string, text: string, password: string): Promise<void>;
  prefetchTTS(userId: string, velmId: string, text: string, password: string): Promise<string>;
  playPrefetchedTTS(path: string, text: string): Promise<void>;
  stopAudio(): void;
  startStreamingPlayback(): void;
  resetStreamingState(): void;
  isPlaying: boolean;
  audioElement: PlaybackClock | null;
  currentSentence: string | null;
  totalChunks: number;
  currentChunk: number;
  isLastChunk: boolean;
}

export const AudioContext = createContext<AudioApi | null>(null);

function notReady(): Promise<never> {
  return Promise.reject(new Error('Audio player not initialized'));
}

// Outside the speech player's provider (a screen shown on its own) nothing is spoken.
export const NO_SPEECH: AudioApi = {
  playTTS: notReady,
  prefetchTTS: notReady,
  playPrefetchedTTS: notReady,
  stopAudio: () => undefined,
  startStreamingPlayback: () => undefined,
  resetStreamingState: () => undefined,
  isPlaying: false,
  audioElement: null,
  currentSentence: null,
  totalChunks: 1,
  currentChunk: 1,
  isLastChunk: true,
};

/** The speech player when there is one, else the silent stand-in. */
export function useAudioOrSilence(): AudioApi {
  return useContext(AudioContext) ?? NO_SPEECH;
}

export function useAudio(): AudioApi {
  const value = useContext(AudioContext);
  if (!value) throw new Error('useAudio must be used within AudioProvider');
  return value;
}
