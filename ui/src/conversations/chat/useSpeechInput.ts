// Voice input through the recognition port: dictation into the box, and Stream Mode (a spoken
// conversation: what is heard is sent after a silence, the microphone pauses while the velm answers
// or speaks). Ctrl+M switches Stream Mode; Space interrupts the velm in it.
import { useEffect, useMemo, useRef, useState } from 'react';
import { correctTranscript, makeRecognizer, recognizerFactory, SETTINGS_EVENT, storedSilenceTimeout, type Recognizer } from '../recognition';
import type { CountMode } from './useStreamedReply';
import { useLatest } from './useLatest';
import { stopQuietly, useWakeWord } from './useWakeWord';
import type { Velm } from '../../shell/generated/commands';

type Handlers = Pick<Recognizer, 'onresult' | 'onend' | 'onerror'>;

interface SpeechOptions {
  velms: Velm[];
  setInputText: (text: string) => void;
  setError: (text: string) => void;
  scrollToEnd: () => void;
  /** The velm speaks now. */
  isPlaying: boolean;
  isLoading: boolean;
  isStreaming: boolean;
  /** Read by handlers: the velm answers or speaks. */
  busy: () => boolean;
  /** Read by handlers: a streamed reply is running. */
  streaming: () => boolean;
  interrupt: (mode: CountMode) => void;
  stopAudio: () => void;
  sendStreamTurn: (text: string, cancelSilence: () => void) => Promise<void>;
}

export function useSpeechInput(options: SpeechOptions) {
  const { velms, isPlaying, isLoading, isStreaming } = options;
  const recognition = useMemo(() => recognizerFactory(), []);
  const [isRecording, setIsRecordingState] = useState(false);
  const [streamModeOn, setStreamModeOnState] = useState(false);
  const [isListening, setIsListeningState] = useState(false);
  const [interimTranscript, setInterimTranscript] = useState('');
  const latest = useLatest(options);
  // What the recognizer's handlers and timers read: always the latest values.
  const voice = useRef({
    shared: null as Recognizer | null,
    saved: null as Handlers | null,
    silence: null as ReturnType<typeof setTimeout> | null,
    silenceMs: storedSilenceTimeout(),
    streamMode: false,
    listening: false,
    recording: false,
  }).current;
  const setStreamModeOn = (on: boolean) => {
    voice.streamMode = on;
    setStreamModeOnState(on);
  };
  const setListening = (on: boolean) => {
    voice.listening = on;
    setIsListeningState(on);
  };
  const setRecording = (on: boolean) => {
    voice.recording = on;
    setIsRecordingState(on);
  };
  const cancelSilence = () => {
    if (voice.silence !== null) clearTimeout(voice.silence);
    voice.silence = null;
  };

  useEffect(() => {
    const reread = () => (voice.silenceMs = storedSilenceTimeout());
    window.addEventListener(SETTINGS_EVENT, reread);
    return () => window.removeEventListener(SETTINGS_EVENT, reread);
  }, [voice]);

  // The shared recognizer with the dictation handlers.
  useEffect(() => {
    if (!recognition) return;
    const r = makeRecognizer(recognition);
    r.onresult = (e) => {
      let text = '';
      for (let i = e.resultIndex; i < e.results.length; i++) text += e.results[i][0].transcript;
      latest.current.setInputText(correctTranscript(text));
    };
    r.onerror = (e) => {
      console.error('Speech recognition error:', e.error);
      setRecording(false);
    };
    r.onend = () => setRecording(false);
    voice.shared = r;
    return () => {
      stopQuietly(r);
      voice.shared = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one set of handlers per recogniser; the rest is read through refs
  }, [recognition]);

  const toggleDictation = () => {
    const r = voice.shared;
    if (!r) {
      latest.current.setError('Speech recognition not supported in this browser');
      return;
    }
    if (voice.recording) {
      stopQuietly(r);
      setRecording(false);
      return;
    }
    try {
      r.start();
      setRecording(true);
    } catch (error) {
      console.error('Failed to start recording:', error);
      latest.current.setError('Failed to start voice recording');
    }
  };

  const sendStreamTurn = (text: string) => latest.current.sendStreamTurn(text, cancelSilence);

  const startStreamListening = () => {
    const r = voice.shared;
    if (!r) return;
    if (!voice.saved) voice.saved = { onresult: r.onresult, onend: r.onend, onerror: r.onerror };
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (e) => {
      let finals = '';
      let interim = '';
      for (let i = 0; i < e.results.length; i++) {
        const t = e.results[i][0].transcript;
        if (e.results[i].isFinal) {
          if (finals && !finals.endsWith(' ')) finals += ' ';
          finals += t;
        } else {
          interim += t;
        }
      }
      const heard = correctTranscript((finals + (finals && interim && !finals.endsWith(' ') ? ' ' : '') + interim).trim());
      if (latest.current.busy()) return;
      setInterimTranscript(heard);
      latest.current.scrollToEnd();
      cancelSilence();
      voice.silence = setTimeout(() => {
        voice.silence = null;
        if (heard.trim()) {
          void fns.current.sendStreamTurn(heard.trim());
          setInterimTranscript('');
        }
      }, voice.silenceMs);
    };
    r.onend = () => {
      setListening(false);
      if (!voice.streamMode) return;
      setTimeout(() => {
        if (!voice.streamMode || latest.current.busy()) return;
        try {
          r.start();
          setListening(true);
        } catch {
          // it may still be running
        }
      }, 300);
    };
    r.onerror = (e) => {
      console.error('[StreamMode] Recognition error:', e.error);
      if (e.error !== 'no-speech' && e.error !== 'aborted') setListening(false);
    };
    try {
      r.start();
      setListening(true);
    } catch (error) {
      console.error('[StreamMode] Failed to start listening:', error);
    }
  };

  const endStreamMode = () => {
    const r = voice.shared;
    stopQuietly(r);
    if (voice.saved && r) {
      r.onresult = voice.saved.onresult;
      r.onend = voice.saved.onend;
      r.onerror = voice.saved.onerror;
      voice.saved = null;
    }
    setStreamModeOn(false);
    setListening(false);
    setInterimTranscript('');
    cancelSilence();
  };

  const toggleStreamMode = () => {
    if (voice.streamMode) {
      endStreamMode();
      return;
    }
    if (!voice.shared) {
      latest.current.setError('Speech recognition not supported in this browser');
      return;
    }
    if (voice.recording) {
      stopQuietly(voice.shared);
      setRecording(false);
    }
    setStreamModeOn(true);
    startStreamListening();
  };
  const fns = useRef({ toggleStreamMode, sendStreamTurn, startStreamListening });
  fns.current = { toggleStreamMode, sendStreamTurn, startStreamListening };

  // The microphone pauses while the velm answers or speaks, and listens again after.
  useEffect(() => {
    if (!streamModeOn) return;
    if (isPlaying || isLoading || isStreaming) {
      if (voice.listening) {
        stopQuietly(voice.shared);
        setListening(false);
      }
      return;
    }
    if (isListening) return;
    const timer = setTimeout(() => {
      if (voice.streamMode && !latest.current.busy()) fns.current.startStreamListening();
    }, 200);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the restart follows the turn's states; the functions are read through refs
  }, [streamModeOn, isLoading, isPlaying, isListening, isStreaming]);

  // Ctrl+M switches Stream Mode; Space interrupts the velm in it.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.ctrlKey && e.key.toLowerCase() === 'm') {
        e.preventDefault();
        fns.current.toggleStreamMode();
        return;
      }
      if (e.key !== ' ' || !voice.streamMode || !latest.current.busy()) return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
      e.preventDefault();
      if (latest.current.streaming()) latest.current.interrupt('proportional');
      else latest.current.stopAudio();
      setTimeout(() => {
        if (voice.streamMode) fns.current.startStreamListening();
      }, 300);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const wakeBannerOn = useWakeWord({
    recognition,
    velms,
    streamModeOn,
    isRecording,
    voice,
    toggleStreamMode: () => fns.current.toggleStreamMode(),
    sendStreamTurn: (text) => fns.current.sendStreamTurn(text),
  });

  return {
    recognition,
    isRecording,
    streamModeOn,
    isListening,
    interimTranscript,
    wakeBannerOn,
    /** Read by handlers: Stream Mode is on. */
    streamMode: () => voice.streamMode,
    toggleDictation,
    toggleStreamMode,
    endStreamMode,
  };
}
