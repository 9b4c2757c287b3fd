// The creation form: mode tabs, name, language, the mode's own fields, preview and save.
import { LANGUAGES, PRESET_VOICES } from '../library/tables';
import { CloneTab } from './CloneTab';
import type { VoiceForm, VoiceMode } from './useVoiceForm';

const MODES: [VoiceMode, string][] = [
  ['preset', '🎤 Preset'],
  ['design', '✨ Design'],
  ['clone', '🧬 Clone'],
];

export function CreateVoiceForm({ form }: { form: VoiceForm }) {
  return (
    <div className="voice-form" data-testid="voice-form">
      <div className="voice-modes" role="tablist">
        {MODES.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            role="tab"
            aria-selected={form.mode === mode}
            className={`voice-mode${form.mode === mode ? ' is-current' : ''}`}
            onClick={() => form.setMode(mode)}
          >
            {label}
          </button>
        ))}
      </div>
      <label className="voice-label" htmlFor="voice-name">
        Voice Name
      </label>
      <input
        id="voice-name"
        className="voice-input"
        placeholder="My Custom Voice"
        value={form.name}
        onChange={(event) => form.setName(event.target.value)}
      />
      <label className="voice-label" htmlFor="voice-language">
        Language
      </label>
      <select id="voice-language" className="voice-input" value={form.language} onChange={(event) => form.setLanguage(event.target.value)}>
        {LANGUAGES.map((l) => (
          <option key={l.code} value={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      {form.mode === 'preset' && (
        <>
          <span className="voice-label">Select Preset Voice</span>
          <div className="settings-columns-3">
            {PRESET_VOICES.map((p) => (
              <button
                key={p.id}
                type="button"
                title={p.description}
                className={`voice-mode${form.presetVoice === p.id ? ' is-current' : ''}`}
                onClick={() => form.setPresetVoice(p.id)}
              >
                {p.name}
              </button>
            ))}
          </div>
        </>
      )}
      {form.mode === 'design' && (
        <>
          <label className="voice-label" htmlFor="voice-design">
            Describe the Voice
          </label>
          <textarea
            id="voice-design"
            className="voice-input"
            rows={3}
            placeholder="A warm, friendly female voice with a slight British accent..."
            value={form.designPrompt}
            onChange={(event) => form.setDesignPrompt(event.target.value)}
          />
        </>
      )}
      {form.mode === 'clone' && <CloneTab form={form} />}
      <div className="voice-form-actions">
        <button type="button" className="voice-button" disabled={form.previewing} onClick={() => void form.preview()}>
          {form.previewing ? '🔊 Playing...' : '🔊 Preview'}
        </button>
        <button
          type="button"
          className="voice-button is-primary"
          disabled={form.saving || !form.name.trim()}
          onClick={() => void form.save()}
        >
          {form.saving ? 'Saving...' : '💾 Save to Library'}
        </button>
      </div>
    </div>
  );
}
