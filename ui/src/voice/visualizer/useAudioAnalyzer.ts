// The audio analyser: turns the speech being played into frames of 1024 gated magnitudes at a
// capped rate, publishes the last one and sends each to the "visualizer" window.
//
// The speech itself is played by the shell's own player; the element the chat hands over only
// keeps its time (and names the file in `src`). A web page cannot hear that player, so the
// analyser plays the same file in a hidden audio element of its own, through the asset protocol,
// into an audio graph that ends in a silent gain: it is analysed, never heard. Its play, pause
// and end follow the time-keeping element's events. Where the web view's media player cannot
// read the asset protocol (WebKitGTK's GStreamer player refuses it), the file comes as a data
// address through get_audio_base64 instead, which reads only the backend's speech files.
import { useEffect, useRef, useState } from 'react';
import { convertFileSrc, emitTo } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { PlaybackClock } from '../../shell/audio';
import { FRAME_BINS, frameInterval, gainFor, gateFrame, offsetTarget } from './analyser';
import { quiet, wake } from '../../common/quietAudio';

export interface AnalyzerOptions {
  fftSize?: number;
  /** Accepted; the analyser's own smoothing is always 0.6. */
  smoothingTimeConstant?: number;
  sensitivity?: number;
  audioOffsetMs?: number;
  animationSmoothness?: string;
}

export interface AnalyzerData {
  frequencyData?: number[];
}

interface Graph {
  context: AudioContext;
  analyser: AnalyserNode;
  audio: HTMLAudioElement | null;
}

/** The file the time-keeping element stands for, as an address the page may load. */
export function sourceAddress(src: string): string | null {
  if (!src) return null;
  if (/^(asset|https?|blob|data):/i.test(src)) return src;
  return convertFileSrc(src);
}

function buildGraph(fftSize: number): Graph | null {
  let context: AudioContext | null = null;
  let analyser: AnalyserNode | null = null;
  try {
    context = new AudioContext();
    analyser = context.createAnalyser();
    analyser.fftSize = fftSize;
    analyser.smoothingTimeConstant = 0.6;
    analyser.minDecibels = -80;
    analyser.maxDecibels = -10;
    const audio = document.createElement('audio');
    audio.crossOrigin = 'anonymous';
    audio.preload = 'auto';
    audio.muted = true;  // may start without a click; the graph below is silent in any case
    const source = context.createMediaElementSource(audio);
    const silent = context.createGain();
    silent.gain.value = 0;
    source.connect(analyser);
    analyser.connect(silent);
    silent.connect(context.destination);
    return { context, analyser, audio };
  } catch (error) {
    if (error instanceof DOMException && error.name === 'InvalidStateError') {
      console.warn('Audio element already connected to a source. Visualizer will not work.');
    } else {
      console.error('Failed to initialize audio analyzer:', error);
    }
    return context && analyser ? { context, analyser, audio: null } : null;
  }
}

export function useAudioAnalyzer(element: PlaybackClock | null, options: AnalyzerOptions = {}) {
  const { fftSize = 2048, sensitivity = 50, audioOffsetMs = 0, animationSmoothness = 'medium' } = options;
  const [isAnalyzing, setAnalyzing] = useState(false);
  const [analyzerData, setData] = useState<AnalyzerData>({});
  const graph = useRef<Graph | null>(null);
  const tried = useRef(false);
  const frame = useRef(0);
  const running = useRef(false);
  // The context has run once (in answer to the user): it may be resumed without one from now on.
  const unlocked = useRef(false);
  // The data address of the file being played, where the asset protocol failed for it.
  const fallbacks = useRef(new Map<string, string>());
  const opts = useRef({ sensitivity, audioOffsetMs, animationSmoothness });
  opts.current = { sensitivity, audioOffsetMs, animationSmoothness };

  // The graph's context runs only while speech is analysed (a running context renders its
  // silence too, at a steady cost).
  const stop = () => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
    running.current = false;
    setAnalyzing(false);
    setData({});
    if (graph.current) quiet(graph.current.context);
  };

  const start = () => {
    const g = graph.current;
    if (!g || running.current) return;
    running.current = true;
    wake(g.context);
    setAnalyzing(true);
    // The gain and the cap hold for this run.
    const gain = gainFor(opts.current.sensitivity);
    const interval = frameInterval(opts.current.animationSmoothness);
    const raw = new Uint8Array(g.analyser.frequencyBinCount);
    let last = performance.now();
    const tick = (t: number) => {
      if (!running.current) return;
      if (interval > 0 && t - last < interval) {
        frame.current = requestAnimationFrame(tick);
        return;
      }
      last = t;
      g.analyser.getByteFrequencyData(raw);
      const out = gateFrame(raw.length === FRAME_BINS ? raw : raw.slice(0, FRAME_BINS), gain);
      setData({ frequencyData: out });
      emitTo('visualizer', 'visualizer-audio-data', { frequencyData: out }).catch(() => undefined);
      frame.current = requestAnimationFrame(tick);
    };
    frame.current = requestAnimationFrame(tick);
  };

  // The web view lets an audio graph run only when it was made or resumed in answer to the user,
  // and resumes it without one once it has run: the first click or key in the window sets it up
  // (the chat's Send comes before any speech) and starts it, and it is suspended again at once
  // unless speech is being analysed by then.
  useEffect(() => {
    const unlock = () => {
      if (!tried.current) {
        tried.current = true;
        graph.current = buildGraph(fftSize);
      }
      const g = graph.current;
      if (!g || unlocked.current || g.context.state !== 'suspended') return;
      g.context.resume().then(
        () => {
          unlocked.current = true;
          if (!running.current) quiet(g.context);
        },
        () => undefined,
      );
    };
    window.addEventListener('pointerdown', unlock, true);
    window.addEventListener('keydown', unlock, true);
    return () => {
      window.removeEventListener('pointerdown', unlock, true);
      window.removeEventListener('keydown', unlock, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the unlock listeners are installed once, on mount
  }, []);

  useEffect(() => {
    if (!element) return;
    if (!tried.current) {
      tried.current = true;
      graph.current = buildGraph(fftSize);
    }
    const follow = (offset: boolean) => {
      const g = graph.current;
      const audio = g?.audio;
      if (!g || !audio) return;
      const file = (element as PlaybackClock & { src?: string }).src ?? '';
      const address = sourceAddress(file);
      if (!address) return;
      const position = offset ? offsetTarget(0, opts.current.audioOffsetMs, element.duration) : null;
      const begin = () => {
        try {
          audio.currentTime = position ?? 0;
        } catch {
          // not seekable yet: from the start
        }
        void audio.play().catch(() => undefined);
      };
      const wanted = fallbacks.current.get(file) ?? address;
      audio.onerror = null;
      if (wanted.startsWith('asset:')) {
        audio.onerror = () => {
          audio.onerror = null;
          command('get_audio_base64', { filePath: file }).then(
            (data) => {
              if (typeof data !== 'string') return;
              fallbacks.current.clear();
              fallbacks.current.set(file, data);
              if ((element as PlaybackClock & { src?: string }).src !== file || element.paused) return;
              audio.src = data;
              begin();
            },
            (error) => console.warn('[AudioContext] The visualizer cannot read the speech:', error),
          );
        };
      }
      if (audio.src !== wanted) audio.src = wanted;
      begin();
    };
    const onPlay = () => {
      follow(true);
      start();
    };
    const onStop = () => {
      graph.current?.audio?.pause();
      stop();
    };
    element.addEventListener('play', onPlay);
    element.addEventListener('pause', onStop);
    element.addEventListener('ended', onStop);
    if (!element.paused && !element.ended) {
      follow(false);
      start();
    }
    return () => {
      element.removeEventListener('play', onPlay);
      element.removeEventListener('pause', onStop);
      element.removeEventListener('ended', onStop);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the listeners are set again only for another element
  }, [element]);

  // The owner goes: the analysis ends and the context is closed.
  useEffect(
    () => () => {
      if (frame.current) cancelAnimationFrame(frame.current);
      running.current = false;
      const g = graph.current;
      g?.audio?.pause();
      if (g && g.context.state !== 'closed') void g.context.close().catch(() => undefined);
    },
    [],
  );

  return { isAnalyzing, analyzerData };
}
