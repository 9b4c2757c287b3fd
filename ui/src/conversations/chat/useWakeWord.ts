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
export function useWakeWord({ recognition, velms, streamModeOn, isRecording, voice, toggleStreamMode, sendStreamTurn }: WakeOptions): boolean {
  const [wakeBannerOn, setWakeBannerOn] = useState(false);
  const velmsRef = useLatest(velms);
  const fns = useLatest({ toggleStreamMode, sendStreamTurn });

  useEffect(() => {
    if (!recognition || velms.length === 0 || streamModeOn || isRecording) return;
    const rec = makeRecognizer(recognition);
    const wake = { running: false, suppress: false, current: true, pending: null as { id: string; timer: ReturnType<typeof setTimeout> } | null };
    const start = () => {
      if (wake.running || voice.streamMode || voice.recording || !wake.current) return;
      try {
        rec.start();
        wake.running = true;
        console.log('[WakeWord] Listening for wake phrases...');
      } catch (error) {
        if ((error as { name?: string })?.name === 'InvalidStateError') wake.running = true;
      }
    };
    const cancelPending = () => {
      if (wake.pending) clearTimeout(wake.pending.timer);
      wake.pending = null;
    };
    rec.onresult = (e) => {
      let text = '';
      for (let i = 0; i < e.results.length; i++) text += e.results[i][0].transcript;
      const heard = correctTranscript(text.trim());
      const lower = heard.toLowerCase();
      const hit = velmsRef.current.find((x) => lower.startsWith(`hey ${x.name.toLowerCase()}`));
      if (!hit) {
        if (wake.pending) {
          cancelPending();
          setWakeBannerOn(false);
        }
        return;
      }
      const rest = heard.slice(`hey ${hit.name}`.length).replace(/^[,.\s]+/, '').trim();
      if (wake.pending?.id === hit.velm_id) {
        clearTimeout(wake.pending.timer);
      } else {
        cancelPending();
        console.log('[WakeWord] Detected:', hit.name);
        useTabStore.getState().switchTabAndSelect('dashboard', hit.velm_id);
        setWakeBannerOn(true);
      }
      wake.pending = {
        id: hit.velm_id,
        timer: setTimeout(() => {
          console.log('[WakeWord] Activating:', hit.name, rest ? `with: "${rest}"` : '(no phrase)');
          wake.pending = null;
          setWakeBannerOn(false);
          wake.suppress = true;
          wake.running = false;
          stopQuietly(rec);
          wake.current = false;
          setTimeout(() => {
            if (!voice.streamMode) fns.current.toggleStreamMode();
            if (rest) setTimeout(() => void fns.current.sendStreamTurn(rest), 300);
          }, 500);
        }, voice.silenceMs),
      };
    };
    rec.onend = () => {
      wake.running = false;
      if (wake.suppress) {
        wake.suppress = false;
        return;
      }
      if (voice.streamMode || voice.recording) return;
      setTimeout(() => {
        if (!voice.streamMode && !voice.recording && wake.current) start();
      }, 500);
    };
    rec.onerror = (e) => {
      if (e.error !== 'no-speech' && e.error !== 'aborted') console.log('[WakeWord] Error:', e.error);
    };
    start();
    const gesture = () => {
      if (!wake.running && wake.current) start();
    };
    window.addEventListener('click', gesture);
    window.addEventListener('keydown', gesture);
    return () => {
      window.removeEventListener('click', gesture);
      window.removeEventListener('keydown', gesture);
      cancelPending();
      wake.current = false;
      stopQuietly(rec);
      wake.running = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the listener restarts only when these change; the rest is read through refs
  }, [recognition, velms, streamModeOn, isRecording]);

  return wakeBannerOn;
}
