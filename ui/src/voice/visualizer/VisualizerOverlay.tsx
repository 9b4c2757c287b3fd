// The visualizer over the whole main window: it runs the analyser on the speech while a velm
// speaks and draws its frames, shown while speech plays, the visualizer is on, no monitor of
// its own is chosen and there is something to draw. Its keys (outside text fields) pick a style or switch it off, through the
// chat's callbacks, whether it is shown or not.
import { useEffect, useMemo, useState } from 'react';
import type { PlaybackClock } from '../../shell/audio';
import { hasSignal } from './analyser';
import { isToggleKey, STYLES, styleForKey } from './styles';
import { themeColors } from './themes';
import { useAudioAnalyzer } from './useAudioAnalyzer';
import { WaveformCanvas } from './WaveformCanvas';
import './visualizer.css';

export interface VisualizerOverlayProps {
  audioElement: PlaybackClock | null;
  isPlaying: boolean;
  velmFavoriteColor: string;
  avatarUrl: string | null;
  waveformStyle: number;
  colorTheme: string;
  gradientStyle: string;
  sensitivity: number;
  animationSmoothness: string;
  audioOffsetMs: number;
  frequencyRange: number;
  enabled: boolean;
  outputMonitor: number;
  onWaveformChange: (style: number) => void;
  onToggle: (enabled: boolean) => void;
}

function inTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable);
}

function useWindowSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}

export function VisualizerOverlay(props: VisualizerOverlayProps) {
  const { isAnalyzing, analyzerData } = useAudioAnalyzer(props.isPlaying ? props.audioElement : null, {
    fftSize: 2048,
    smoothingTimeConstant: 0.8,
    sensitivity: props.sensitivity,
    audioOffsetMs: props.audioOffsetMs,
    animationSmoothness: props.animationSmoothness,
  });
  const [style, setStyle] = useState(props.waveformStyle);
  useEffect(() => setStyle(props.waveformStyle), [props.waveformStyle]);
  const { width, height } = useWindowSize();

  const { onWaveformChange, onToggle, enabled } = props;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (inTextField(e.target)) return;
      const picked = styleForKey(e.key);
      if (picked !== null) {
        e.preventDefault();
        setStyle(picked);
        onWaveformChange(picked);
      } else if (isToggleKey(e.key)) {
        e.preventDefault();
        onToggle(!enabled);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onWaveformChange, onToggle, enabled]);

  const colors = useMemo(
    () => themeColors(props.colorTheme, props.gradientStyle, props.velmFavoriteColor, 'overlay'),
    [props.colorTheme, props.gradientStyle, props.velmFavoriteColor],
  );
  // The black layer comes only with something to draw: a style that draws and, during this
  // speech, a frame that is not silent (a speech the analyser cannot hear draws nothing).
  const frame = analyzerData.frequencyData;
  const audible = hasSignal(frame);
  const [heard, setHeard] = useState(false);
  useEffect(() => {
    if (!isAnalyzing) setHeard(false);
    else if (audible) setHeard(true);
  }, [isAnalyzing, audible]);
  const shown = props.isPlaying && props.enabled && isAnalyzing && props.outputMonitor === 0 && !!STYLES[style] && (heard || audible);
  if (!shown || !frame) return null;
  return (
    <div className="visualizer-overlay" data-testid="visualizer-overlay">
      <WaveformCanvas style={style} data={frame} colors={colors} width={width} height={height} range={props.frequencyRange} avatarUrl={props.avatarUrl} />
      <div className="visualizer-overlay-hint">1-9, 0, -, =: Switch Style | V: Toggle</div>
    </div>
  );
}
