// The chat's side of the visualizer: the open velm's settings (loaded, reloaded when a card
// announces a change, stored when a key or the visualizer window changes them), the playing flag
// of the speech, and the visualizer window opened, fed and closed in step with them.
import { useEffect, useRef, useState } from 'react';
import type { PlaybackClock } from '../../shell/audio';
import { useAuthStore } from '../../shell/AuthStore';
import { emitTo, errorText } from '../../shell/bridge';
import { useChainState } from '../../shell/chainState';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { isUnreadablePayload } from '../../shell/events';
import { useShellEvent } from '../../shell/useShellEvent';
import { DEFAULT_SETTINGS, settingsText, withDefaults, type VisualizerSettings } from './themes';
import type { WindowSettings } from './VisualizerWindow';

export const WINDOW_FEED_DELAY_MS = 300;

export interface ChatVisualizerInput {
  velm: Velm | null;
  velms: Velm[];
  audioElement: PlaybackClock | null;
}

const FEED_KEYS = ['waveform_style', 'color_theme', 'gradient_style', 'sensitivity', 'animation_smoothness', 'audio_offset_ms', 'frequency_range', 'output_monitor'] as const;

const sendPlayback = (isPlaying: boolean) => emitTo('visualizer', 'visualizer-playback-update', { isPlaying });
const sendSettings = (s: VisualizerSettings, velm: Velm) =>
  emitTo('visualizer', 'visualizer-settings-update', { ...s, velm_favorite_color: velm.favorite_color ?? '#00ff88' } satisfies WindowSettings);

/** The playing flag of the speech: true from "play" until "pause" or "ended". */
function usePlaying(element: PlaybackClock | null): boolean {
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    if (!element) return;
    const on = () => setPlaying(true);
    const off = () => setPlaying(false);
    element.addEventListener('play', on);
    element.addEventListener('pause', off);
    element.addEventListener('ended', off);
    return () => {
      element.removeEventListener('play', on);
      element.removeEventListener('pause', off);
      element.removeEventListener('ended', off);
    };
  }, [element]);
  return playing;
}

export function useChatVisualizer({ velm, velms, audioElement }: ChatVisualizerInput) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const chain = useChainState();
  const [settings, setSettings] = useState<VisualizerSettings>(DEFAULT_SETTINGS);
  const playing = usePlaying(audioElement);
  const windowOpen = useRef(false);
  const loadSeq = useRef(0);
  const latest = useRef({ settings, velm, userId, password, chain, playing });
  latest.current = { settings, velm, userId, password, chain, playing };
  const velmId = velm?.velm_id ?? null;

  // A load carries its velm and a number: a reply that is no longer the latest is dropped.
  const load = async (failure: string) => {
    const { userId: user, velm: open, password: pass } = latest.current;
    if (!user || !open) return;
    const seq = ++loadSeq.current;
    try {
      const reply = await command('get_visualizer_settings', { userId: user, velmId: open.velm_id, password: pass ?? '' });
      if (seq !== loadSeq.current || latest.current.velm?.velm_id !== open.velm_id) return;
      setSettings(withDefaults(reply));
    } catch (error) {
      if (seq === loadSeq.current) console.error(failure, errorText(error));
    }
  };

  useEffect(() => {
    if (userId && velmId) void load('Failed to load visualizer settings:');
  }, [userId, velmId]);

  // Stores the whole record; a reply with success false is a failure (its error is logged).
  const store = async (next: VisualizerSettings, failure: string, awaitChain: boolean) => {
    const { userId: user, velm: open, password: pass, chain: cache } = latest.current;
    if (!user || !open) return;
    try {
      const reply = await command('save_visualizer_settings', { userId: user, velmId: open.velm_id, settings: settingsText(next), password: pass ?? '' });
      if (reply && reply.success === false) {
        console.error(failure, reply.error ?? 'the settings were not stored');
        return;
      }
      cache.invalidateCache(open.velm_id);
      const reload = cache.loadChainState(open.velm_id, true);
      if (awaitChain) await reload;
      else void reload;
    } catch (error) {
      console.error(failure, errorText(error));
    }
  };

  const change = (patch: Partial<VisualizerSettings>, failure: string, awaitChain: boolean) => {
    const next = { ...latest.current.settings, ...patch };
    setSettings(next);
    void store(next, failure, awaitChain);
  };

  useShellEvent('visualizer-settings-changed', (payload) => {
    if (!isUnreadablePayload(payload) && payload.velmId && payload.velmId === latest.current.velm?.velm_id) void load('Failed to reload visualizer settings:');
  });
  useShellEvent('visualizer-toggle-request', () =>
    change({ enabled: !latest.current.settings.enabled }, 'Failed to save visualizer settings:', false),
  );
  // A window page that has just started listening gets the current state.
  useShellEvent('visualizer-window-ready', () => {
    if (!windowOpen.current) return;
    const { velm: open, settings: now } = latest.current;
    sendPlayback(latest.current.playing).catch(() => undefined);
    if (open) sendSettings(now, open).catch(() => undefined);
  });

  // The playing state, whether or not the window exists.
  useEffect(() => {
    sendPlayback(playing).catch(() => undefined);
  }, [playing]);

  // The settings follow to the window while one is chosen; enabled alone does not resend them.
  const feedKey = FEED_KEYS.map((k) => String(settings[k])).join('|') + '|' + velms.map((v) => v.velm_id).join(',');
  useEffect(() => {
    if (!velm || settings.output_monitor <= 0) return;
    sendSettings(settings, velm).catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- feedKey stands for the settings and velms sent
  }, [feedKey]);

  // The window opens with the speech and closes after it.
  useEffect(() => {
    const { output_monitor: monitor, enabled } = settings;
    if (monitor === 0) {
      if (windowOpen.current) {
        command('close_visualizer_window').then(
          () => (windowOpen.current = false),
          () => undefined,
        );
      }
      return;
    }
    const wanted = playing && enabled;
    if (wanted && !windowOpen.current) {
      windowOpen.current = true;
      command('create_visualizer_window', { monitorIndex: monitor }).then(
        () => {
          setTimeout(() => {
            sendPlayback(true).catch((error) => console.error('Failed to send playback state:', errorText(error)));
            const { velm: open, settings: now } = latest.current;
            if (open) sendSettings(now, open).catch((error) => console.error('Failed to send settings:', errorText(error)));
          }, WINDOW_FEED_DELAY_MS);
        },
        (error) => {
          console.error('Failed to create visualizer window:', errorText(error));
          windowOpen.current = false;
        },
      );
    } else if (!wanted && windowOpen.current) {
      windowOpen.current = false;
      command('close_visualizer_window').catch(() => undefined);
    }
  }, [playing, settings.output_monitor, settings.enabled]); // eslint-disable-line react-hooks/exhaustive-deps -- the window opens or closes only when playing or these settings change

  return {
    settings,
    playing,
    onWaveformChange: (style: number) => change({ waveform_style: style }, 'Failed to save waveform style:', true),
    onToggle: (enabled: boolean) => change({ enabled }, 'Failed to save visualizer toggle:', true),
  };
}
