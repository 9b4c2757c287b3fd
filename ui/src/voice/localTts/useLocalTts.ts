// The state of the local speech server panel: the status, the setup with its progress (asked every
// second, one request at a time), start, stop, uninstall and the installation of WSL2.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { command, invokeCommand } from '../../shell/commands';
import type { LocalTtsStatus, TtsSetupProgress } from '../../shell/generated/commands';
import { usePoll } from '../../shell/poll';
import { readRecord, readReply, unreadableText, unreadAsEmpty } from '../../shell/readers';
import { endsSetup, STARTING_PROGRESS } from './localTtsStatus';

export const PROGRESS_INTERVAL_MS = 1000;
export const RECHECK_AFTER_INSTALL_MS = 2000;
export const INSTALL_STARTED =
  'WSL2 installation started. Please restart your computer when prompted, then return here.';

const text = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);

type Action = 'start_wsl2_tts_server' | 'stop_wsl2_tts_server' | 'uninstall_wsl2_tts';

export function useLocalTts() {
  const userId = useAuthStore((s) => s.userId);
  const [status, setStatus] = useState<LocalTtsStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [settingUp, setSettingUp] = useState(false);
  const [progress, setProgress] = useState<TtsSetupProgress | null>(null);
  /** Why the setup's percentage is unknown: the reply's value and what was expected. */
  const [percentageUnknown, setPercentageUnknown] = useState<string | null>(null);
  const [busy, setBusy] = useState<Record<Action, boolean>>({
    start_wsl2_tts_server: false,
    stop_wsl2_tts_server: false,
    uninstall_wsl2_tts: false,
  });
  const [confirming, setConfirming] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [installMessage, setInstallMessage] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // keepError: the check that ends an action leaves the action's error in the box.
  const refresh = useCallback(
    async (keepError = false) => {
      if (!userId) return;
      setLoading(true);
      if (!keepError) setError(null);
      try {
        const reply = await command('check_wsl2_tts_status', { userId });
        if (!live.current) return;
        const { value, unreadable } = readRecord('LocalTtsStatus', reply);
        if (unreadable.length > 0) console.warn('Part of the local TTS status could not be read:', unreadable.map(unreadableText).join('; '));
        setStatus(unreadAsEmpty<LocalTtsStatus>(value));
      } catch {
        if (live.current) setError('Failed to check status');
      }
      if (live.current) setLoading(false);
    },
    [userId],
  );

  useEffect(() => {
    void refresh();
  }, [refresh]);

  usePoll(
    async () => {
      if (!userId) return;
      const { value: read, unreadable } = readRecord('TtsSetupProgress', await command('get_wsl2_tts_setup_progress', { userId }));
      const reply = unreadAsEmpty<TtsSetupProgress>(read);
      if (!live.current) return;
      setProgress(reply);
      const percentage = unreadable.find((u) => u.key === 'percentage');
      setPercentageUnknown(percentage ? unreadableText(percentage) : null);
      if (endsSetup(reply)) {
        // A setup that stopped on an error is not shown as done: its text goes to the error box.
        if (reply.error) setError(reply.error);
        setSettingUp(false);
        void refresh(true);
      }
    },
    PROGRESS_INTERVAL_MS,
    settingUp && !!userId,
    { immediate: false, onError: (e) => console.error('Failed to get setup progress:', e) },
  );

  const setup = useCallback(async () => {
    if (!userId) return;
    setSettingUp(true);
    setProgress(STARTING_PROGRESS);
    setPercentageUnknown(null);
    setError(null);
    try {
      const reply = readReply('GenericSuccessResponse', await command('setup_wsl2_tts', { userId }));
      if (!reply.success && live.current) setError(text(reply.error, 'Setup failed'));
    } catch {
      if (live.current) setError('Setup failed');
    }
    if (!live.current) return;
    setSettingUp(false);
    void refresh(true);
  }, [userId, refresh]);

  const act = useCallback(
    async (action: Action, failure: string) => {
      if (!userId) return;
      setBusy((b) => ({ ...b, [action]: true }));
      if (action === 'uninstall_wsl2_tts') setConfirming(false);
      setError(null);
      try {
        const reply = readReply('GenericSuccessResponse', await command(action, { userId }));
        if (!reply.success && live.current) setError(text(reply.error, failure));
      } catch {
        if (live.current) setError(failure);
      }
      if (!live.current) return;
      setBusy((b) => ({ ...b, [action]: false }));
      void refresh(true);
    },
    [userId, refresh],
  );

  const installWsl = useCallback(async () => {
    setInstalling(true);
    setError(null);
    setInstallMessage(null);
    try {
      const reply = readReply('GenericSuccessResponse', await invokeCommand('install_wsl2', {}));
      if (!live.current) return;
      if (reply.success) {
        setInstallMessage(text(reply.value.message, INSTALL_STARTED));
        setTimeout(() => {
          if (live.current) void refresh();
        }, RECHECK_AFTER_INSTALL_MS);
      } else {
        setError(text(reply.error, 'Failed to install WSL2'));
      }
    } catch {
      if (live.current) setError('Failed to install WSL2');
    }
    if (live.current) setInstalling(false);
  }, [refresh]);

  return {
    status,
    loading,
    error,
    dismiss: () => setError(null),
    settingUp,
    progress,
    percentageUnknown,
    busy,
    confirming,
    setConfirming,
    installing,
    installMessage,
    expanded,
    toggle: () => setExpanded((e) => !e),
    refresh: () => void refresh(),
    setup: () => void setup(),
    start: () => void act('start_wsl2_tts_server', 'Failed to start server'),
    stop: () => void act('stop_wsl2_tts_server', 'Failed to stop server'),
    uninstall: () => void act('uninstall_wsl2_tts', 'Failed to uninstall'),
    installWsl: () => void installWsl(),
  };
}

export type LocalTts = ReturnType<typeof useLocalTts>;
