// The visualizer settings of one velm: the card's settings face and the chat's visualizer both
// read and save them.
import type { VisualizerSettingsResponse } from '../shell/generated/commands';

/** The visualizer settings of one velm, as the backend keeps them (its reply record). */
export type VisualizerSettings = VisualizerSettingsResponse;

export const DEFAULT_VISUALIZER_SETTINGS: VisualizerSettings = {
  enabled: false,
  waveform_style: 1,
  color_theme: 'velm-color',
  gradient_style: 'gradient-dark',
  sensitivity: 50,
  animation_smoothness: 'medium',
  audio_offset_ms: 0,
  frequency_range: 20,
  output_monitor: 0,
};

/** The settings as stored: every key, in the order the backend keeps them. */
export function visualizerSettingsText(s: VisualizerSettings): string {
  return JSON.stringify({
    enabled: s.enabled,
    waveform_style: s.waveform_style,
    color_theme: s.color_theme,
    gradient_style: s.gradient_style,
    sensitivity: s.sensitivity,
    animation_smoothness: s.animation_smoothness,
    audio_offset_ms: s.audio_offset_ms,
    frequency_range: s.frequency_range,
    output_monitor: s.output_monitor,
  });
}
