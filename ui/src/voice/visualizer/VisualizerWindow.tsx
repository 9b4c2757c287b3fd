// The page of the "visualizer" window: draws what the main window sends it (the frames, the
// settings, whether a velm speaks), black while nothing plays. Number keys switch the style
// until the next settings arrive; V asks the chat to switch the visualizer off.
import { Component, useEffect, useMemo, useState, type ReactNode } from 'react';
import { MissedUpdates } from '../../common/MissedUpdates';
import { DEFAULT_VISUALIZER_SETTINGS, type VisualizerSettings } from '../../common/visualizerSettings';
import { emit } from '../../shell/bridge';
import { isUnreadablePayload } from '../../shell/events';
import { addMissed, useMissedEvents, type MissedCount } from '../../shell/missedEvents';
import { useShellEvent } from '../../shell/useShellEvent';
import { FRAME_BINS } from './analyser';
import { isToggleKey, STYLES, styleForKey } from './styles';
import { themeColors, withDefaults } from './themes';
import { WaveformCanvas } from './WaveformCanvas';
import './visualizer.css';

/**
 * What the window draws: the velm's stored visualizer settings (the chat sends them whole, the
 * window reads all but whether the visualizer is on and on which monitor) and its colour.
 */
export type WindowSettings = Omit<VisualizerSettings, 'enabled' | 'output_monitor'> & { velm_favorite_color: string };

// The stored defaults until the chat sends the velm's own settings.
const { enabled: _enabled, output_monitor: _monitor, ...DRAWN_DEFAULTS } = DEFAULT_VISUALIZER_SETTINGS;
export const INITIAL_WINDOW_SETTINGS: WindowSettings = { ...DRAWN_DEFAULTS, velm_favorite_color: '#00ff88' };

const ZEROS: number[] = new Array<number>(FRAME_BINS).fill(0);

/** Asks the main window for what it sent this page: the playing state and the settings. */
const askForState = () => void emit('visualizer-window-ready').catch(() => undefined);
// The events the page is fed by.
const VISUALIZER_EVENTS = ['visualizer-settings-update', 'visualizer-playback-update', 'visualizer-audio-data'] as const;

function useInnerSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}

export function VisualizerWindow() {
  const [isPlaying, setPlaying] = useState(false);
  const [data, setData] = useState<number[]>(ZEROS);
  const [settings, setSettings] = useState<WindowSettings>(INITIAL_WINDOW_SETTINGS);
  // Updates of the speech playing now that this page missed; undefined: none.
  const [missed, setMissed] = useState<MissedCount | undefined>(undefined);
  const { width, height } = useInnerSize();

  // Settings are read with their defaults: a value that does not read keeps its default.
  useShellEvent('visualizer-settings-update', (payload) => {
    if (typeof payload !== 'object' || payload === null) return;
    const color = (payload as { velm_favorite_color?: unknown }).velm_favorite_color;
    setSettings({ ...withDefaults(payload), velm_favorite_color: typeof color === 'string' ? color : INITIAL_WINDOW_SETTINGS.velm_favorite_color });
  });
  useShellEvent('visualizer-playback-update', (payload) => {
    const playing = !isUnreadablePayload(payload) && payload.isPlaying === true;
    setPlaying(playing);
    // Once nothing plays, no drawing is left short of what was missed.
    if (!playing) setMissed(undefined);
  });
  // What was sent before this page listened is lost: once it listens it asks for the state.
  useShellEvent(
    'visualizer-audio-data',
    (payload) => {
      if (!isUnreadablePayload(payload) && payload.frequencyData) setData(payload.frequencyData);
    },
    askForState,
  );
  // The page is fed by events all along: what it missed may have been frames (the next ones come
  // on their own), the settings or the playing state (asked for again). Said over the drawing while
  // the speech plays.
  useMissedEvents(true, VISUALIZER_EVENTS, (count) => {
    setMissed((m) => addMissed(m, count));
    askForState();
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const style = styleForKey(e.key);
      if (style !== null) {
        e.preventDefault();
        setSettings((s) => ({ ...s, waveform_style: style }));
      } else if (isToggleKey(e.key)) {
        e.preventDefault();
        emit('visualizer-toggle-request').catch((error: unknown) => console.error('Failed to emit toggle request:', error));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const colors = useMemo(
    () => themeColors(settings.color_theme, settings.gradient_style, settings.velm_favorite_color, 'window'),
    [settings.color_theme, settings.gradient_style, settings.velm_favorite_color],
  );
  const style = STYLES[settings.waveform_style] ? settings.waveform_style : 1;

  return (
    <div className="visualizer-page" data-playing={isPlaying} data-style={style} style={{ width, height }}>
      {isPlaying && (
        <RenderGuard key={style}>
          <WaveformCanvas style={style} data={data} colors={colors} width={width} height={height} range={settings.frequency_range} />
        </RenderGuard>
      )}
      {isPlaying && missed !== undefined && (
        <div className="visualizer-missed">
          <MissedUpdates count={missed} />
        </div>
      )}
    </div>
  );
}

/** A style that fails to draw shows its error in place of the drawing. */
class RenderGuard extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
  componentDidCatch(error: unknown) {
    console.error('🎵 VisualizerWindow: Error rendering waveform:', error);
  }
  render() {
    return this.state.error !== null ? <div className="visualizer-error">Error rendering waveform: {this.state.error}</div> : this.props.children;
  }
}
