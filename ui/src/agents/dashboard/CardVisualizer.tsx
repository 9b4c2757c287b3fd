// The visualizer face of a velm card: the visualizer's settings for this velm and the monitor it
// shows on.
import { useContext, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { velmColor } from '../../common/color';
import { DialogLayerContext } from '../../common/Dialog';
import { failureText } from '../../common/plainError';
import { SelectList, type SelectOption } from '../../common/SelectList';
import { Slider } from '../../common/Slider';
import { emit, errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { useChainState } from '../../shell/chainState';
import type { Velm } from '../../shell/generated/commands';
import { DEFAULT_VISUALIZER_SETTINGS, visualizerSettingsText, type VisualizerSettings } from './helpers';

export const WAVEFORM_STYLES: SelectOption[] = [
  'Classic Bars', 'Symmetric Bars', 'Smooth Waveform', 'Radial Spectrum', 'Dot Matrix', 'Polygon Morph', 'Water Ripples',
  'Spectrum Rings', 'VU Meters', 'Avatar Glow', 'Avatar Spectrum', 'Avatar Cosmic',
].map((name, i) => ({ value: String(i + 1), label: `${i + 1}. ${name}` }));

const COLOR_THEMES: SelectOption[] = [
  { value: 'velm-color', label: 'Velm Color' },
  { value: 'rainbow', label: 'Rainbow' },
  { value: 'neon-cyan', label: 'Neon Cyan' },
  { value: 'electric-purple', label: 'Electric Purple' },
  { value: 'matrix-green', label: 'Matrix Green' },
  { value: 'fire', label: 'Fire' },
  { value: 'ice', label: 'Ice' },
];
const GRADIENT_STYLES: SelectOption[] = [
  { value: 'solid', label: 'Solid Color' },
  { value: 'gradient-dark', label: 'Gradient to Dark' },
  { value: 'gradient-complementary', label: 'Gradient to Complementary' },
  { value: 'gradient-analogous', label: 'Gradient to Similar Colors' },
];
const SMOOTHNESS: SelectOption[] = [
  { value: 'low', label: 'Low (30fps - Better performance)' },
  { value: 'medium', label: 'Medium (45fps - Balanced)' },
  { value: 'high', label: 'High (60fps - Smooth)' },
  { value: 'ultra', label: 'Ultra (60fps+ - Maximum quality)' },
];

export interface Monitor {
  id: number;
  name: string;
}
export const FALLBACK_MONITORS: Monitor[] = [
  { id: 1, name: 'External Monitor 1' },
  { id: 2, name: 'External Monitor 2' },
  { id: 3, name: 'External Monitor 3' },
];

interface Toast {
  message: string;
  type: 'success' | 'error';
  exiting: boolean;
}

export interface CardVisualizerProps {
  velm: Velm;
  userId: string;
  password: string;
  onFlip: () => void;
}

async function closeVisualizer(logText?: string) {
  try {
    await command('close_visualizer_window');
  } catch (error) {
    if (logText) console.error(logText, errorText(error));
  }
}

export function CardVisualizer({ velm, userId, password, onFlip }: CardVisualizerProps) {
  const color = velmColor(velm.favorite_color);
  const layer = useContext(DialogLayerContext);
  const chain = useChainState();
  const [settings, setSettings] = useState<VisualizerSettings>(DEFAULT_VISUALIZER_SETTINGS);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [monitors, setMonitors] = useState<Monitor[]>([]);
  const [toast, setToast] = useState<Toast | null>(null);
  const monitorRef = useRef(0);
  // The toast lies over this card: in the card's frame, outside the card whose turning transform
  // and clipping would hold it.
  const body = useRef<HTMLDivElement>(null);
  const [frame, setFrame] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => setFrame(body.current?.closest<HTMLElement>('.velm-card-frame') ?? null), []);
  monitorRef.current = settings.output_monitor;

  const loadMonitors = async () => {
    try {
      const reply = await command('get_available_monitors');
      setMonitors(Array.isArray(reply?.monitors) ? reply.monitors : []);
    } catch (error) {
      console.error('Failed to load monitors:', errorText(error));
      setMonitors(FALLBACK_MONITORS);
    }
  };

  useEffect(() => {
    let live = true;
    setLoading(true);
    (async () => {
      try {
        const reply = await command('get_visualizer_settings', { userId, velmId: velm.velm_id, password });
        if (live && reply && typeof reply === 'object') {
          setSettings((s) => ({ ...s, ...reply, output_monitor: reply.output_monitor ?? 0 }));
        }
      } catch (error) {
        console.error('Failed to load visualizer settings:', errorText(error));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the settings load again only for another velm
  }, [velm.velm_id]);

  useEffect(() => {
    void loadMonitors();
    // Going away with the visualizer on another monitor closes its window.
    return () => {
      if (monitorRef.current > 0) void closeVisualizer();
    };
  }, []);

  useEffect(() => {
    if (!toast) return;
    const fade = setTimeout(() => setToast((t) => (t ? { ...t, exiting: true } : t)), 1800);
    const gone = setTimeout(() => setToast(null), 2000);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new message restarts the fade; marking it as leaving does not
  }, [toast?.message, toast?.type]);

  const persist = (next: VisualizerSettings) =>
    command('save_visualizer_settings', { userId, velmId: velm.velm_id, settings: visualizerSettingsText(next), password });

  const refreshChain = async () => {
    chain.invalidateCache(velm.velm_id);
    await chain.loadChainState(velm.velm_id, true);
  };

  // A monitor left behind by a load or a reset: its window is closed (a choice in the list closes
  // it itself, see changeMonitor).
  const shownMonitor = useRef(settings.output_monitor);
  useEffect(() => {
    const previous = shownMonitor.current;
    shownMonitor.current = settings.output_monitor;
    if (previous !== settings.output_monitor && previous > 0) void closeVisualizer();
  }, [settings.output_monitor]);

  const toggleEnabled = async (event: React.MouseEvent) => {
    event.stopPropagation();
    const next = { ...settings, enabled: !settings.enabled };
    setSettings(next);
    try {
      await persist(next);
      await refreshChain();
    } catch (error) {
      console.error('Failed to save visualizer toggle:', errorText(error));
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const reply = await persist(settings);
      // A store the backend refused is shown as such; "Settings Saved" only after one it took.
      // The toast is one plain line (a reason, "no reason given" without one); the log keeps the
      // reader's text of a reply that could not be read.
      if (reply && reply.success === false) {
        console.error('Failed to save visualizer settings:', reply.error);
        setToast({ message: failureText('Error', reply.error), type: 'error', exiting: false });
        return;
      }
      await refreshChain();
      setToast({ message: 'Settings Saved', type: 'success', exiting: false });
    } catch (error) {
      console.error('Failed to save visualizer settings:', errorText(error));
      setToast({ message: failureText('Error', error), type: 'error', exiting: false });
    } finally {
      setSaving(false);
    }
  };

  const changeMonitor = async (value: string) => {
    const previous = settings.output_monitor;
    const next = { ...settings, output_monitor: Number(value) };
    shownMonitor.current = next.output_monitor;
    setSettings(next);
    try {
      await persist(next);
      await refreshChain();
      await emit('visualizer-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      console.error('Failed to save visualizer settings:', errorText(error));
    }
    if (previous > 0) await closeVisualizer('Failed to close visualizer window:');
    await loadMonitors();
  };

  const set = <K extends keyof VisualizerSettings>(key: K, value: VisualizerSettings[K]) => setSettings((s) => ({ ...s, [key]: value }));
  const slider = (label: string, key: 'sensitivity' | 'audio_offset_ms' | 'frequency_range', min: number, max: number, step: number, shown: string) => (
    <Slider className="velm-card-control" label={label} shown={shown} value={settings[key]} min={min} max={max} step={step} color={color} onChange={(value) => set(key, value)} />
  );
  const monitorOptions: SelectOption[] = [
    { value: '0', label: 'Main Window (Overlay)' },
    ...monitors.map((m) => ({ value: String(m.id), label: m.name })),
  ];

  return (
    <div ref={body} className="velm-card-face-body velm-card-visualizer">
      <button type="button" className="velm-card-corner velm-card-corner-left" title="Flip to front" onClick={onFlip}>
        🔄
      </button>
      <button
        type="button"
        className="velm-card-corner velm-card-corner-right"
        title={settings.enabled ? 'Visualizer Enabled (V to toggle, 1-9/0/- to switch styles)' : 'Visualizer Disabled (V to toggle)'}
        onClick={toggleEnabled}
      >
        {settings.enabled ? '🎵' : '🚫'}
      </button>
      <h3 className="velm-card-name" style={{ color }}>
        {velm.name}
      </h3>
      <div className="velm-card-subtitle">Audio Visualizer Settings</div>
      {loading ? (
        <div className="text-tertiary">Loading settings...</div>
      ) : (
        <div className="velm-card-controls">
          <label className="velm-card-control">
            <span>🎨 Waveform Style</span>
            <SelectList value={String(settings.waveform_style)} onChange={(v) => set('waveform_style', Number(v))} options={WAVEFORM_STYLES} />
          </label>
          <label className="velm-card-control">
            <span>🌈 Color Theme</span>
            <SelectList value={settings.color_theme} onChange={(v) => set('color_theme', v)} options={COLOR_THEMES} />
          </label>
          {settings.color_theme === 'velm-color' && (
            <label className="velm-card-control">
              <span>🎭 Gradient Style</span>
              <SelectList value={settings.gradient_style} onChange={(v) => set('gradient_style', v)} options={GRADIENT_STYLES} />
            </label>
          )}
          {slider('🎚️ Sensitivity', 'sensitivity', 0, 100, 1, `${settings.sensitivity}%`)}
          <label className="velm-card-control">
            <span>⚡ Animation Smoothness</span>
            <SelectList value={settings.animation_smoothness} onChange={(v) => set('animation_smoothness', v)} options={SMOOTHNESS} />
          </label>
          {slider('⏱️ Audio Offset (Bluetooth sync)', 'audio_offset_ms', -500, 500, 10, `${settings.audio_offset_ms > 0 ? '+' : ''}${settings.audio_offset_ms}ms`)}
          {slider('📊 Frequency Range', 'frequency_range', 1, 100, 1, `${settings.frequency_range}%`)}
          <p className="velm-card-hint">Controls how much of the frequency spectrum to visualize (lower = bass/vocals, higher = full range)</p>
          <label className="velm-card-control" data-control="monitor">
            <span>🖥️ Output Monitor</span>
            <SelectList value={String(settings.output_monitor)} onChange={(v) => void changeMonitor(v)} options={monitorOptions} />
          </label>
          <p className="velm-card-hint">Choose where to display the visualizer (external monitor opens a dedicated fullscreen window)</p>
        </div>
      )}
      <div className="velm-card-actions">
        <button type="button" className="glass-button glass-button-primary glass-button-sm" disabled={saving || loading} onClick={save}>
          {saving ? 'Saving...' : '💾 Save Settings'}
        </button>
        <button
          type="button"
          className="glass-button glass-button-ghost glass-button-sm"
          title="Reset to defaults"
          disabled={saving || loading}
          onClick={() => setSettings(DEFAULT_VISUALIZER_SETTINGS)}
        >
          🔄 Reset
        </button>
      </div>
      {/* Over the middle of this card, not of the window (where it would lie over another card). */}
      {toast &&
        createPortal(
          <div className={`velm-toast velm-toast-${toast.type}${toast.exiting ? ' is-exiting' : ''}`} role="status">
            {toast.type === 'success' ? '✓' : '✕'} {toast.message}
          </div>,
          frame ?? layer ?? document.body,
        )}
    </div>
  );
}
