// The chat's visualizer control, in the place the chat leaves for it: the overlay over the main
// window, or the visualizer window on a monitor of its own, driven by the open velm's settings.
import { useAuthStore } from '../../shell/AuthStore';
import type { ChatVisualizerProps } from '../../shell/slotProps';
import { useChatVisualizer } from './useChatVisualizer';
import { VisualizerOverlay } from './VisualizerOverlay';

export function ChatVisualizer({ velm, velms, audioElement, avatarUrl }: ChatVisualizerProps) {
  const { settings, playing, onWaveformChange, onToggle } = useChatVisualizer({ velm, velms, audioElement });
  // Keys do nothing while the screen is locked.
  const locked = useAuthStore((s) => s.isLocked);
  if (!velm || locked) return null;
  return (
    <VisualizerOverlay
      audioElement={audioElement}
      isPlaying={playing}
      velmFavoriteColor={velm.favorite_color ?? '#00ff88'}
      avatarUrl={avatarUrl}
      waveformStyle={settings.waveform_style}
      colorTheme={settings.color_theme}
      gradientStyle={settings.gradient_style}
      sensitivity={settings.sensitivity}
      animationSmoothness={settings.animation_smoothness}
      audioOffsetMs={settings.audio_offset_ms}
      frequencyRange={settings.frequency_range}
      enabled={settings.enabled}
      outputMonitor={settings.output_monitor}
      onWaveformChange={onWaveformChange}
      onToggle={onToggle}
    />
  );
}
