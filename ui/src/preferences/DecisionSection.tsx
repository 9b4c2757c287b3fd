// "🧠 Decision Intelligence": the decision configuration the backend keeps per user. Every change
// of a control saves at once, as an object with that one key; the section's controls are disabled
// until the save has ended, so one save runs at a time.
import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from 'react';
import { unknownSettingsText, useConfigSection, type ConfigShape } from './configSection';
import { Slider } from '../common/Slider';

export const DECISION_DEFAULTS = {
  trust_threshold: 70,
  expertise_threshold: 60,
  collaboration_threshold: 65,
  confidence_threshold: 60,
  metric_influence: 70,
  validation_strictness: 50,
  max_antagonism: 30,
  max_distrust: 40,
  max_betrayal: 10,
  enable_validation_layer: true,
  enable_metric_tools: true,
  enable_auto_temperature: true,
  auto_thresholds: false,
};

export type DecisionConfig = typeof DECISION_DEFAULTS;

const DECISION_KINDS: ConfigShape<DecisionConfig> = {
  trust_threshold: 'number',
  expertise_threshold: 'number',
  collaboration_threshold: 'number',
  confidence_threshold: 'number',
  metric_influence: 'number',
  validation_strictness: 'number',
  max_antagonism: 'number',
  max_distrust: 'number',
  max_betrayal: 'number',
  enable_validation_layer: 'boolean',
  enable_metric_tools: 'boolean',
  enable_auto_temperature: 'boolean',
  auto_thresholds: 'boolean',
};
type NumberKey = { [K in keyof DecisionConfig]: DecisionConfig[K] extends number ? K : never }[keyof DecisionConfig];
type FlagKey = { [K in keyof DecisionConfig]: DecisionConfig[K] extends boolean ? K : never }[keyof DecisionConfig];

interface DecisionState {
  values: DecisionConfig;
  loading: boolean;
  saving: boolean;
  /** A load the backend refused: its error text. */
  refused: string | null;
  /** The stored settings that did not read, with their reasons. */
  unknown: Partial<Record<keyof DecisionConfig, string>>;
  change(key: keyof DecisionConfig, value: number | boolean): void;
}

const DecisionContext = createContext<DecisionState | null>(null);

function useDecision(): DecisionState {
  const state = useContext(DecisionContext);
  if (!state) throw new Error('useDecision must be used within DecisionState');
  return state;
}

/** The section's values and loads, with the tab's lifetime. */
export function DecisionState({ children }: { children?: ReactNode }) {
  const [values, setValues] = useState<DecisionConfig>(DECISION_DEFAULTS);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const { userId, loading, refused, unknown, live, update } = useConfigSection({
    loadCommand: 'get_decision_config',
    updateCommand: 'update_decision_config',
    defaults: DECISION_DEFAULTS,
    kinds: DECISION_KINDS,
    what: 'decision config',
    onLoaded: setValues,
  });

  const change = useCallback(
    (key: keyof DecisionConfig, value: number | boolean) => {
      if (!userId || savingRef.current) return;
      savingRef.current = true;
      setSaving(true);
      setValues((v) => ({ ...v, [key]: value }));
      void update({ [key]: value }).finally(() => {
        savingRef.current = false;
        if (live.current) setSaving(false);
      });
    },
    [userId, update, live],
  );

  return <DecisionContext.Provider value={{ values, loading, saving, refused, unknown, change }}>{children}</DecisionContext.Provider>;
}

export function strictnessHelp(value: number): string {
  if (value >= 80) return 'Hard: Can block actions';
  if (value >= 40) return 'Medium: Warnings + confidence reduction';
  return 'Soft: Warnings only';
}

const THRESHOLDS: [NumberKey, string][] = [
  ['trust_threshold', 'Trust: '],
  ['expertise_threshold', 'Expertise: '],
  ['collaboration_threshold', 'Collaboration: '],
  ['confidence_threshold', 'Confidence: '],
];
const TOLERANCES: [NumberKey, string][] = [
  ['max_antagonism', 'Max Antagonism: '],
  ['max_distrust', 'Max Distrust: '],
  ['max_betrayal', 'Max Betrayal: '],
];
const TOGGLES: [FlagKey, string][] = [
  ['enable_validation_layer', 'Enable Validation Layer (pre-flight checks)'],
  ['enable_metric_tools', 'Enable Metric Tools (decision context, capability check)'],
  ['enable_auto_temperature', 'Enable Auto Temperature Adjustment'],
  ['auto_thresholds', 'Auto-Adjust Thresholds (from self-evaluation)'],
];

export function DecisionSection() {
  const { values, loading, saving, refused, unknown, change } = useDecision();
  const unread = unknownSettingsText(unknown);
  const slider = (key: NumberKey, label: string, suffix = '', locked = false) => (
    <Slider
      key={key}
      label={unknown[key] ? `${label}unknown` : `${label}${values[key]}${suffix}`}
      value={values[key]}
      min={0}
      max={100}
      step={1}
      disabled={saving || locked}
      onChange={(v) => change(key, Math.round(v))}
    />
  );
  return (
    <>
      <p className="text-secondary">Configure how Velms use relationship and self-evaluation metrics to make better decisions.</p>
      {refused && (
        <p className="settings-error" role="alert">
          {refused}
        </p>
      )}
      {unread && (
        <p className="settings-error" data-field="unknown-settings">
          {unread}
        </p>
      )}
      {loading ? (
        <p className="text-tertiary">Loading...</p>
      ) : (
        <>
          <div className="settings-group-head">
            <h3 className="settings-sub">Decision Thresholds (0-100)</h3>
            {values.auto_thresholds && <span className="settings-badge">AUTO MODE</span>}
          </div>
          <div className="settings-columns-2">
            {THRESHOLDS.map(([key, label]) => slider(key, label, '', values.auto_thresholds))}
          </div>
          {values.auto_thresholds && (
            <p className="settings-help">Thresholds are auto-calculated from self-evaluation metrics and update with each snapshot</p>
          )}
          <hr />
          <h3 className="settings-sub">Influence Levels (0-100%)</h3>
          <div className="settings-columns-2">
            {slider('metric_influence', 'Metric Influence: ', '%')}
            <div>
              {slider('validation_strictness', 'Validation Strictness: ', '%')}
              <span className="settings-help">{strictnessHelp(values.validation_strictness)}</span>
            </div>
          </div>
          <hr />
          <h3 className="settings-sub">Negative Metric Tolerances (0-100)</h3>
          <div className="settings-columns-3">{TOLERANCES.map(([key, label]) => slider(key, label))}</div>
          <hr />
          <h3 className="settings-sub">Feature Toggles</h3>
          {TOGGLES.map(([key, label]) => (
            <label key={key} className="settings-check">
              <input type="checkbox" checked={values[key]} disabled={saving} onChange={(e) => change(key, e.target.checked)} />
              <span>{label}</span>
            </label>
          ))}
        </>
      )}
    </>
  );
}
