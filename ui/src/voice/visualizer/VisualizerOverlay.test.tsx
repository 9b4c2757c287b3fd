import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasSignal } from './analyser';
import { VisualizerOverlay, type VisualizerOverlayProps } from './VisualizerOverlay';

// The analyser as the test sets it: running or not, and its last frame.
const analyser = vi.hoisted(() => ({ state: { isAnalyzing: false, analyzerData: {} as { frequencyData?: number[] } } }));
vi.mock('./useAudioAnalyzer', () => ({ useAudioAnalyzer: () => analyser.state }));

const props: VisualizerOverlayProps = {
  audioElement: null,
  isPlaying: true,
  velmFavoriteColor: '#00ff88',
  avatarUrl: null,
  waveformStyle: 1,
  colorTheme: 'velm-color',
  gradientStyle: 'solid',
  sensitivity: 50,
  animationSmoothness: 'medium',
  audioOffsetMs: 0,
  frequencyRange: 20,
  enabled: true,
  outputMonitor: 0,
  onWaveformChange: () => undefined,
  onToggle: () => undefined,
};

const frame = (value: number) => Array.from({ length: 1024 }, (_, i) => (i === 40 ? value : 0));
const overlay = () => screen.queryByTestId('visualizer-overlay');

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});
afterEach(() => vi.restoreAllMocks());

describe('the visualizer overlay', () => {
  it.each([
    [undefined, false],
    [[], false],
    [frame(0), false],
    [frame(3), true],
  ])('a frame %j has something to draw: %s', (f, drawn) => {
    expect(hasSignal(f)).toBe(drawn);
  });

  it('covers the window only once a frame holds something to draw, and keeps it through a quiet frame of the same speech', () => {
    analyser.state = { isAnalyzing: true, analyzerData: {} };
    const { rerender } = render(<VisualizerOverlay {...props} />);
    expect(overlay()).toBeNull();
    analyser.state = { isAnalyzing: true, analyzerData: { frequencyData: frame(0) } };
    rerender(<VisualizerOverlay {...props} />);
    expect(overlay()).toBeNull();
    analyser.state = { isAnalyzing: true, analyzerData: { frequencyData: frame(120) } };
    rerender(<VisualizerOverlay {...props} />);
    expect(overlay()).not.toBeNull();
    analyser.state = { isAnalyzing: true, analyzerData: { frequencyData: frame(0) } };
    rerender(<VisualizerOverlay {...props} />);
    expect(overlay()).not.toBeNull();
    // The speech ended: the next one starts dark again until it is heard.
    analyser.state = { isAnalyzing: false, analyzerData: {} };
    rerender(<VisualizerOverlay {...props} />);
    expect(overlay()).toBeNull();
    analyser.state = { isAnalyzing: true, analyzerData: { frequencyData: frame(0) } };
    act(() => rerender(<VisualizerOverlay {...props} />));
    expect(overlay()).toBeNull();
  });

  it('draws nothing, and so covers nothing, for a style outside 1 to 12', () => {
    analyser.state = { isAnalyzing: true, analyzerData: { frequencyData: frame(200) } };
    render(<VisualizerOverlay {...props} waveformStyle={13} />);
    expect(overlay()).toBeNull();
  });
});
