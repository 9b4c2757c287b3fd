// The wake phrase: "hey" and a velm's name, heard while neither dictation nor Stream Mode runs,
// opens that velm and, after a silence, starts Stream Mode (sending what followed the name).
import { useEffect, useState } from 'react';
import type { Velm } from '../../shell/generated/commands';
import { useTabStore } from '../../shell/TabStore';
import { correctTranscript, makeRecognizer, type RecognizerFactory } from '../recognition';
import { useLatest } from './useLatest';

interface WakeOptions {
  recognition: RecognizerFactory | null;
  velms: Velm[];
  streamModeOn: boolean;
  isRecording: boolean;
  /** The voice input's state as its handlers read it. */
  voice: { readonly streamMode: boolean; readonly recording: boolean; readonly silenceMs: number };
  toggleStreamMode: () => void;
  sendStreamTurn: (text: string) => void;
}

/** Stops a recognizer that may have stopped already. */
export const stopQuietly = (r: { stop(): void } | null) => {
  try {
    r?.stop();
  } catch {
    // already stopped
  }
};

/** Listens for the wake phrase; returns whether its banner shows (a phrase heard, not yet acted on). */
export function useWakeWord({ recognition, velms, streamModeOn, isRecording, voice: v, toggleStreamMode, sendStreamTurn }: WakeOptions): boolean {
  const [wakeBannerOn, setWakeBannerOn] = useState(false);
  const velmsRef = useLatest(velms);
  const fns = useLatest({ toggleStreamMode, sendStreamTurn });

  useEffect(() => {
    if (!recognition || velms.length === 0 || streamModeOn || isRecording) return;
    const rec = makeRecognizer(recognition);
    const w = { running: false, suppress: false, current: true, pending: null as { id: string; timer: ReturnType<typeof setTimeout> } | null };
    const start = () => {
      if (w.running || v.streamMode || v.recording || !w.current) return;
      try {
        rec.start();
        w.running = true;
        console.log('[WakeWord] Listening for wake phrases...');
      } catch (error) {
        if ((error as { name?: string })?.name === 'InvalidStateError') w.running = true;
      }
    };
    const cancelPending = () => {
      if (w.pending) clearTimeout(w.pending.timer);
      w.pending = null;
    };
    rec.onresult = (e) => {
      let text = '';
      for (let i = 0; i < e.results.length; i++) text += e.results[i][0].transcript;
      const heard = correctTranscript(text.trim());
      const lower = heard.toLowerCase();
      const hit = velmsRef.current.find((x) => lower.startsWith(`hey ${x.name.toLowerCase()}`));
      if (!hit) {
        if (w.pending) {
          cancelPending();
          setWakeBannerOn(false);
        }
        return;
      }
      const rest = heard.slice(`hey ${hit.name}`.length).replace(/^[,.\s]+/, '').trim();
      if (w.pending?.id === hit.velm_id) {
        clearTimeout(w.pending.timer);
      } else {
        cancelPending();
        console.log('[WakeWord] Detected:', hit.name);
        useTabStore.getState().switchTabAndSelect('dashboard', hit.velm_id);
        setWakeBannerOn(true);
      }
      w.pending = {
        id: hit.velm_id,
        timer: setTimeout(() => {
          console.log('[WakeWord] Activating:', hit.name, rest ? `with: "${rest}"` : '(no phrase)');
          w.pending = null;
          setWakeBannerOn(false);
          w.suppress = true;
          w.running = false;
          stopQuietly(rec);
          w.current = false;
          setTimeout(() => {
            if (!v.streamMode) fns.current.toggleStreamMode();
            if (rest) setTimeout(() => void fns.current.sendStreamTurn(rest), 300);
          }, 500);
        }, v.silenceMs),
      };
    };
    rec.onend = () => {
      w.running = false;
      if (w.suppress) {
        w.suppress = false;
        return;
      }
      if (v.streamMode || v.recording) return;
      setTimeout(() => {
        if (!v.streamMode && !v.recording && w.current) start();
      }, 500);
    };
    rec.onerror = (e) => {
      if (e.error !== 'no-speech' && e.error !== 'aborted') console.log('[WakeWord] Error:', e.error);
    };
    start();
    const gesture = () => {
      if (!w.running && w.current) start();
    };
    window.addEventListener('click', gesture);
    window.addEventListener('keydown', gesture);
    return () => {
      window.removeEventListener('click', gesture);
      window.removeEventListener('keydown', gesture);
      cancelPending();
      w.current = false;
      stopQuietly(rec);
      w.running = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the listener restarts only when these change; the rest is read through refs
  }, [recognition, velms, streamModeOn, isRecording]);

  return wakeBannerOn;
}
