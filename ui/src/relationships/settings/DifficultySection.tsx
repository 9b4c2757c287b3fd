// "💞 Relationship Difficulty": how quickly relationships build, one setting for all the user's velms.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { DifficultyPreset, RelationshipSettingsResponse } from '../../shell/generated/commands';
import { useSettings } from '../../shell/settingsSections';

export const DEFAULT_DIFFICULTY: RelationshipSettingsResponse = {
  difficulty: 'long',
  description: 'Relationships take years to develop, making them truly meaningful',
};

export const DIFFICULTY_CHOICES: [string, string][] = [
  ['quick', '⚡ Quick'],
  ['normal', '⚖️ Normal'],
  ['long', '🏔️ Long'],
  ['extreme', '🔥 Extreme'],
];

interface DifficultyState {
  settings: RelationshipSettingsResponse;
  presets: Record<string, DifficultyPreset>;
  loading: boolean;
  saving: boolean;
  choose(difficulty: string): Promise<void>;
}

const Context = createContext<DifficultyState | null>(null);

/** Loads the difficulty and its presets with the tab, and again when the user changes. */
export function DifficultyState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const { showNotice } = useSettings();
  const [settings, setSettings] = useState(DEFAULT_DIFFICULTY);
  const [presets, setPresets] = useState<Record<string, DifficultyPreset>>({});
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const seq = useRef(0);

  const load = useCallback(async () => {
    const mine = ++seq.current;
    if (!userId) return;
    setLoading(true);
    try {
      const loaded = await command('get_relationship_difficulty', { userId });
      if (mine !== seq.current) return;
      if (typeof loaded?.difficulty !== 'string') throw new Error('Unreadable relationship settings');
      setSettings({ difficulty: loaded.difficulty, description: typeof loaded.description === 'string' ? loaded.description : '' });
      try {
        const p = await command('get_difficulty_presets');
        if (mine === seq.current) setPresets(p && typeof p === 'object' ? p : {});
      } catch (e) {
        // Without the presets the chosen difficulty stays; only the interaction counts are missing.
        if (mine === seq.current) console.error('Failed to load relationship settings:', e);
      }
    } catch (e) {
      if (mine !== seq.current) return;
      console.error('Failed to load relationship settings:', e);
      setSettings(DEFAULT_DIFFICULTY);
    } finally {
      if (mine === seq.current) setLoading(false);
    }
  }, [userId]);

  useEffect(() => {
    void load();
  }, [load]);

  const choose = async (difficulty: string) => {
    if (!userId) return;
    setSaving(true);
    try {
      const reply = await command('set_relationship_difficulty', { userId, difficulty });
      if (typeof reply?.difficulty !== 'string') throw new Error('Unreadable reply');
      setSettings(reply);
      showNotice(`Relationship difficulty updated to "${reply.description}"`);
    } catch (e) {
      console.error('Failed to update relationship difficulty:', e);
      showNotice(`Error updating difficulty: ${errorText(e)}`, 'error');
      await load();
    } finally {
      setSaving(false);
    }
  };

  return <Context.Provider value={{ settings, presets, loading, saving, choose }}>{children}</Context.Provider>;
}

export function DifficultySection() {
  const s = useContext(Context);
  if (!s) return null;
  const preset = s.presets[s.settings.difficulty];
  return (
    <div className="rel-settings" data-testid="difficulty-section">
      <p className="rel-muted">Global setting that affects all velms equally. Determines how quickly relationships build.</p>
      {s.loading ? (
        <p className="rel-muted">Loading...</p>
      ) : (
        <>
          <div className="rel-settings-box">
            <div>
              Current: <strong>{s.settings.difficulty.toUpperCase()}</strong>
            </div>
            <em>{s.settings.description}</em>
          </div>
          <div className="rel-settings-choices">
            {DIFFICULTY_CHOICES.map(([name, label]) => (
              <button
                key={name}
                type="button"
                className={`rel-button${name === s.settings.difficulty ? ' is-primary' : ''}`}
                disabled={s.saving || name === s.settings.difficulty}
                onClick={() => void s.choose(name)}
              >
                {label}
              </button>
            ))}
          </div>
          {preset && (
            <div className="rel-settings-box">
              <strong>Required Interactions:</strong>
              <div>Acquaintance: {preset.min_interactions.acquaintance}</div>
              <div>Friend: {preset.min_interactions.friend}</div>
              <div>Close Friend: {preset.min_interactions.close_friend}</div>
              <div>Best Friend: {preset.min_interactions.best_friend}</div>
            </div>
          )}
        </>
      )}
    </div>
  );
}
