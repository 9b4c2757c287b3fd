// The state behind "📥 Download Qwen Voice Models": the backend's model status, the model size, and
// the download being followed. Its progress is asked again 500 ms after each reply, so two polls of
// one download never overlap. Started, a poll runs on until the download ends, also after the
// panel has gone; it then changes nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { command, type Answer } from '../../shell/commands';
import type { Qwen3StatusResponse } from '../../shell/generated/commands';
import type { Unread } from '../../shell/readers';

export const QWEN_MODELS: ReadonlyArray<readonly [string, string]> = [
  ['1.7B-CustomVoice', '3.5 GB'],
  ['1.7B-VoiceDesign', '3.5 GB'],
  ['1.7B-Base', '3.4 GB'],
  ['0.6B-CustomVoice', '1.3 GB'],
  ['0.6B-Base', '1.2 GB'],
];

export const POLL_AFTER_REPLY_MS = 500;

/** A status reply that succeeded, its model list always a list. */
export type QwenStatus = Qwen3StatusResponse & { models_downloaded: string[] };

export interface DownloadFigures {
  percentage: number;
  currentFile: string;
  speed: number;
  eta: number;
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
}

const NO_FIGURES: DownloadFigures = {
  percentage: 0,
  currentFile: '',
  speed: 0,
  eta: 0,
  filesDone: 0,
  filesTotal: 0,
  bytesDone: 0,
  bytesTotal: 0,
};

// A figure of the progress line that is absent or did not read counts as none yet (the line
// shows "Preparing..." until the files are counted): it is a running estimate, not a total shown.
const num = (v: number | Unread | null | undefined): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);

function figuresOf(r: Answer<'get_qwen3_download_progress'>): DownloadFigures {
  return {
    percentage: num(r.percentage),
    currentFile: typeof r.current_file === 'string' ? r.current_file : '',
    speed: num(r.speed_mbps),
    eta: num(r.eta_seconds),
    filesDone: num(r.files_completed),
    filesTotal: num(r.files_total),
    bytesDone: num(r.downloaded_bytes),
    bytesTotal: num(r.total_bytes),
  };
}

export function useQwenModels(setError: (text: string | null) => void) {
  const userId = useAuthStore((s) => s.userId);
  const [status, setStatus] = useState<QwenStatus | null>(null);
  const [size, setSize] = useState('1.7B');
  const [sizeBusy, setSizeBusy] = useState(false);
  const [downloading, setDownloading] = useState<string | null>(null);
  const [figures, setFigures] = useState<DownloadFigures>(NO_FIGURES);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const latestError = useRef(setError);
  latestError.current = setError;
  const showError = useCallback((t: string) => {
    if (live.current) latestError.current(t);
  }, []);

  const check = useCallback(async () => {
    if (!userId) return;
    try {
      const reply = await command('check_qwen3_status', { userId });
      if (!live.current) return;
      if (reply?.success !== true) {
        // A refusal changes nothing but is shown when it says why.
        if (typeof reply?.error === 'string' && reply.error !== '') showError(reply.error);
        return;
      }
      setStatus({ ...reply, models_downloaded: Array.isArray(reply.models_downloaded) ? reply.models_downloaded : [] });
      if (typeof reply.model_variant === 'string' && reply.model_variant !== '') setSize(reply.model_variant);
    } catch (error) {
      console.error('Failed to check Qwen3 status:', error);
    }
  }, [userId, showError]);

  useEffect(() => {
    void check();
  }, [check]);

  const follow = useCallback(
    (user: string, downloadId: string) => {
      const poll = async () => {
        let reply: Answer<'get_qwen3_download_progress'> | null;
        try {
          reply = await command('get_qwen3_download_progress', { userId: user, downloadId });
        } catch {
          if (live.current) setDownloading(null);
          return;
        }
        if (reply?.success !== true) {
          // The box stays as it was and no further poll follows; a reason given is shown.
          if (typeof reply?.error === 'string' && reply.error !== '') showError(reply.error);
          return;
        }
        if (!live.current) {
          if (reply.status === 'completed' || reply.status === 'failed' || reply.status === 'cancelled') return;
          setTimeout(() => void poll(), POLL_AFTER_REPLY_MS);
          return;
        }
        setFigures(figuresOf(reply));
        if (reply.status === 'completed') {
          setDownloading(null);
          void check();
        } else if (reply.status === 'failed') {
          showError(text(reply.error, 'Download failed'));
          setDownloading(null);
        } else if (reply.status === 'cancelled') {
          setDownloading(null);
        } else {
          setTimeout(() => void poll(), POLL_AFTER_REPLY_MS);
        }
      };
      void poll();
    },
    [check, showError],
  );

  const download = useCallback(
    async (modelName: string) => {
      if (!userId) return;
      setDownloading(modelName);
      setFigures((f) => ({ ...f, percentage: 0 }));
      try {
        const reply = await command('download_qwen3_model', { userId, modelName });
        const id = reply?.download_id;
        if (reply?.success === true && typeof id === 'string' && id !== '') {
          follow(userId, id);
          return;
        }
        showError(text(reply?.error, 'Failed to start download'));
      } catch {
        showError('Failed to download model');
      }
      if (live.current) setDownloading(null);
    },
    [userId, follow, showError],
  );

  const remove = useCallback(
    async (modelName: string) => {
      if (!userId) return;
      if (!window.confirm(`Delete ${modelName}? This will remove the downloaded model files.`)) return;
      try {
        const reply = await command('delete_qwen3_model', { userId, modelName });
        if (reply?.success === true) await check();
        else showError(text(reply?.error, 'Failed to delete model'));
      } catch {
        showError('Failed to delete model');
      }
    },
    [userId, check, showError],
  );

  const chooseSize = useCallback(
    async (variant: string) => {
      if (!userId) return;
      setSizeBusy(true);
      try {
        const reply = await command('update_qwen3_preferences', { userId, modelVariant: variant });
        if (reply?.success === true) {
          if (live.current) setSize(variant);
        } else showError(text(reply?.error, 'Failed to update model variant'));
      } catch {
        showError('Failed to update model variant');
      } finally {
        if (live.current) setSizeBusy(false);
      }
    },
    [userId, showError],
  );

  return { status, size, sizeBusy, downloading, figures, download, remove, chooseSize };
}

export type QwenModels = ReturnType<typeof useQwenModels>;
