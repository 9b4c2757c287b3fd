import { modelDisplayName } from '../../../common/modelDisplayName';
import type { ContextSettings } from '../../../shell/generated/commands';
import { colorThemeLabel, waveformStyleName } from '../format';
import { voiceLabel } from '../../../common/voiceLabel';
import { Field } from './parts';
import { PoolView } from './PoolView';
import { text } from './values';

const enabled = (on: unknown, tone = 'accent') => (
  <span className={`tag ${on ? `tone-${tone}` : 'tone-neutral'}`}>{on ? 'Enabled' : 'Disabled'}</span>
);

export function SettingsView({ data }: { data?: ContextSettings | null }) {
  const d = data ?? {};
  const label = d.model_mode ?? 'Manual';
  const box =
    label === 'Revolver'
      ? { tone: 'green', icon: '🎰', text: 'Revolver Mode' }
      : label === 'Autonomous'
        ? { tone: 'purple', icon: '🤖', text: 'Autonomous' }
        : { tone: 'yellow', icon: '🔒', text: 'Manual Mode' };
  const viz = d.visualizer ?? {};
  const sensitivity = viz.sensitivity ?? 50;
  return (
    <div className="settings-section">
      <div className={`mode-box tone-${box.tone}`}>
        <span>{box.icon}</span> <span>{box.text}</span>
        {d.model_locked_to && label === 'Manual' && (
          <div className="muted">Locked to: {modelDisplayName(d.model_locked_to)}</div>
        )}
      </div>
      {label === 'Revolver' && (
        <>
          <div className="section-sub">Model Pool</div>
          <PoolView pool={d.revolver_mode_pool} empty="All available models (no restrictions)" />
        </>
      )}
      {label === 'Autonomous' && (
        <>
          <div className="section-sub">Model Pool</div>
          <PoolView pool={d.autonomous_mode_pool} empty="All available models (Velm decides)" />
        </>
      )}
      <div className="section-sub">Memory &amp; Anchoring</div>
      {(
        [
          ['Individual Chat', d.individual_auto_anchor_enabled, d.individual_auto_anchor_threshold],
          ['Group Chat', d.group_auto_anchor_enabled, d.group_auto_anchor_threshold],
        ] as const
      ).map(([chat, on, threshold]) => (
        <div key={chat} className="anchor-setting">
          <div className="section-field-label">{chat}</div>
          <Field label="Auto-Anchor">{enabled(on)}</Field>
          {on && <Field label="Threshold">{text(threshold)} messages</Field>}
        </div>
      ))}
      <div className="section-sub">Voice &amp; Interface</div>
      <Field label="TTS">{enabled(d.tts_enabled)}</Field>
      {d.voice_model && <Field label="Voice Model">{voiceLabel(d.voice_model)}</Field>}
      <Field label="Visualizer">{enabled(viz.enabled, 'cyan')}</Field>
      {viz.enabled && (
        <>
          <Field label="Waveform Style">{waveformStyleName(viz.waveform_style)}</Field>
          <Field label="Color Theme">{colorThemeLabel(viz.color_theme)}</Field>
          <Field label="Sensitivity">
            <span className="bar">
              <span style={{ width: `${Math.max(0, Math.min(100, sensitivity))}%` }} />
            </span>
            {sensitivity}%
          </Field>
          <Field label="Smoothness">{viz.animation_smoothness || 'Medium'}</Field>
          <Field label="Frequency Range">{viz.frequency_range ?? 20}%</Field>
          {viz.audio_offset_ms !== undefined && viz.audio_offset_ms !== 0 && (
            <Field label="Audio Offset">{viz.audio_offset_ms}ms</Field>
          )}
          <Field label="Output Monitor">{!viz.output_monitor ? 'Primary' : `Monitor ${viz.output_monitor}`}</Field>
        </>
      )}
    </div>
  );
}
