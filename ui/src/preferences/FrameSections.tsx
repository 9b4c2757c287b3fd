// The two sections the frame itself owns: the Stream Mode silence timeout inside "🎤 Voices" and
// "🎉 Celebrations". Both save to web storage at once, with no notice.
import { useState } from 'react';
import { useFeatureApi, type FeatureApis } from '../shell/featureApis';
import { Slider } from '../common/Slider';
import { Switch } from './controls';
import { settingsPanel, useSettings, useSettingsRegistry } from '../shell/settingsSections';

export const SILENCE_TIMEOUT_KEY = 'stream_silence_timeout_ms';
export const STREAM_SETTINGS_EVENT = 'stream-settings-changed';
export const DEFAULT_SILENCE_TIMEOUT_MS = 1500;

/** The stored silence timeout in milliseconds; 1500 when absent or unreadable. */
export function storedSilenceTimeout(): number {
  try {
    const text = localStorage.getItem(SILENCE_TIMEOUT_KEY);
    if (text === null) return DEFAULT_SILENCE_TIMEOUT_MS;
    const value = Number.parseInt(text, 10);
    return Number.isFinite(value) ? value : DEFAULT_SILENCE_TIMEOUT_MS;
  } catch {
    return DEFAULT_SILENCE_TIMEOUT_MS;
  }
}

export function StreamModeSettings() {
  const [timeout, setTimeoutValue] = useState(storedSilenceTimeout);
  const change = (value: number) => {
    setTimeoutValue(value);
    try {
      localStorage.setItem(SILENCE_TIMEOUT_KEY, String(value));
    } catch (error) {
      console.error('Failed to save the silence timeout:', error);
    }
    window.dispatchEvent(new Event(STREAM_SETTINGS_EVENT));
  };
  return (
    <Slider
      label="Silence timeout"
      shown={`${(timeout / 1000).toFixed(1)}s`}
      value={timeout}
      min={1000}
      max={10000}
      step={500}
      help="How long to wait after you stop speaking before auto-sending in Stream Mode."
      onChange={(value) => change(Math.round(value))}
    />
  );
}

export function VoicesSection() {
  useSettingsRegistry();
  const { selectedVelmId } = useSettings();
  const CustomVoices = settingsPanel('custom-voices');
  return (
    <>
      <h3 className="settings-sub">Stream Mode</h3>
      <StreamModeSettings />
      <hr />
      <h3 className="settings-sub">Custom Voices</h3>
      <p className="settings-help">Create unique voices for your Velms using AI voice design, cloning, or presets.</p>
      {CustomVoices && <CustomVoices selectedVelmId={selectedVelmId} />}
    </>
  );
}

type Flag = keyof FeatureApis['celebration-settings']['settings'];

const EFFECTS: [Flag, string][] = [
  ['xpToasts', 'XP Gain Notifications'],
  ['levelUpModals', 'Level-Up Celebrations'],
  ['unlockAnimations', 'Skill Unlock Animations'],
  ['confetti', 'Confetti Effects'],
  ['sounds', 'Sound Effects'],
];

export function CelebrationsSection() {
  const { settings, updateSettings } = useFeatureApi('celebration-settings');
  const flip = (flag: Flag) => updateSettings({ [flag]: !settings[flag] });
  return (
    <>
      <p className="text-secondary">Configure visual and audio feedback for XP gains and level-ups.</p>
      <div className="settings-row">
        <div className="settings-row-text">
          <span className="settings-sub">Enable Celebrations</span>
          <span className="settings-help">Show visual feedback for XP and level-ups</span>
        </div>
        <Switch large on={settings.enabled} label="Enable Celebrations" onToggle={() => flip('enabled')} />
      </div>
      {settings.enabled && (
        <div className="settings-indent">
          {EFFECTS.map(([flag, label]) => (
            <div key={flag} className="settings-row">
              <span>{label}</span>
              <Switch on={settings[flag]} label={label} onToggle={() => flip(flag)} />
            </div>
          ))}
          <hr />
          <div className="settings-row">
            <div className="settings-row-text">
              <span>Reduced Motion</span>
              <span className="settings-help">Disable animations for accessibility</span>
            </div>
            <Switch on={settings.reducedMotion} label="Reduced Motion" onToggle={() => flip('reducedMotion')} />
          </div>
        </div>
      )}
    </>
  );
}
