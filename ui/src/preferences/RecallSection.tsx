// "🔮 Block Recall": the memory-recall configuration the backend keeps per user. Moving a slider
// changes only the edited values; releasing any slider of the section sends the keys whose edited
// value differs from the stored one, and nothing when none does.
import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from 'react';
import { unknownSettingsText, useConfigSection, type ConfigShape } from './configSection';
import { Slider } from '../common/Slider';

export const RECALL_DEFAULTS = {
  recall_threshold: 15,
  max_recalls: 5,
  decay_rate: 0.1,
  semantic_weight: 0.4,
  keyword_weight: 0.3,
  temporal_weight: 0.15,
  relationship_weight: 0.1,
};

export type RecallConfig = typeof RECALL_DEFAULTS;
export type RecallKey = keyof RecallConfig;

const RECALL_KINDS: ConfigShape<RecallConfig> = {
  recall_threshold: 'number',
  max_recalls: 'integer',
  decay_rate: 'number',
  semantic_weight: 'number',
  keyword_weight: 'number',
  temporal_weight: 'number',
  relationship_weight: 'number',
};

/** The keys whose edited value differs from the stored one, in the order of the edited values. */
export function changedKeys(stored: RecallConfig, edited: RecallConfig): Partial<RecallConfig> {
  const out: Partial<RecallConfig> = {};
  for (const key of Object.keys(edited) as RecallKey[]) {
    if (edited[key] !== stored[key]) out[key] = edited[key];
  }
  return out;
}

export function decayHelp(rate: number): string {
  if (rate <= 0.2) return 'Slow decay - older memories stay relevant longer';
  if (rate >= 0.8) return 'Fast decay - strongly favors recent memories';
  return 'Moderate decay - balanced recency preference';
}

/** The four weights added in their order; good when within 0.05 of 1. */
export function weightSum(v: RecallConfig): { text: string; good: boolean } {
  const sum = v.semantic_weight + v.keyword_weight + v.temporal_weight + v.relationship_weight;
  return { text: sum.toFixed(2), good: Math.abs(sum - 1) < 0.05 };
}

interface RecallState {
  edited: RecallConfig;
  loading: boolean;
  refused: string | null;
  /** The stored settings that did not read, with their reasons. */
  unknown: Partial<Record<RecallKey, string>>;
  advanced: boolean;
  setAdvanced(open: boolean): void;
  edit(key: RecallKey, value: number): void;
  save(): void;
}

const RecallContext = createContext<RecallState | null>(null);

function useRecall(): RecallState {
  const state = useContext(RecallContext);
  if (!state) throw new Error('useRecall must be used within RecallState');
  return state;
}

export function RecallState({ children }: { children?: ReactNode }) {
  const [edited, setEdited] = useState<RecallConfig>(RECALL_DEFAULTS);
  const [advanced, setAdvanced] = useState(false);
  // The values a save compares, current even between renders: the stored values (nothing shows
  // them) and the edited ones.
  const storedRef = useRef(RECALL_DEFAULTS);
  const editedRef = useRef(edited);
  const setBoth = useCallback((config: RecallConfig) => {
    storedRef.current = config;
    editedRef.current = config;
    setEdited(config);
  }, []);
  const { userId, loading, refused, unknown, update } = useConfigSection({
    loadCommand: 'get_memory_config',
    updateCommand: 'update_memory_config',
    defaults: RECALL_DEFAULTS,
    kinds: RECALL_KINDS,
    what: 'memory config',
    onLoaded: setBoth,
  });

  const edit = useCallback((key: RecallKey, value: number) => {
    const next = { ...editedRef.current, [key]: value };
    editedRef.current = next;
    setEdited(next);
  }, []);

  const save = useCallback(() => {
    if (!userId) return;
    const changes = changedKeys(storedRef.current, editedRef.current);
    if (Object.keys(changes).length === 0) return;
    storedRef.current = editedRef.current;
    void update(changes);
  }, [userId, update]);

  return (
    <RecallContext.Provider value={{ edited, loading, refused, unknown, advanced, setAdvanced, edit, save }}>
      {children}
    </RecallContext.Provider>
  );
}

const WEIGHTS: [RecallKey, string, string][] = [
  ['semantic_weight', 'Semantic Weight', 'Meaning/context similarity via embeddings'],
  ['keyword_weight', 'Keyword Weight', 'Exact word/phrase matches'],
  ['temporal_weight', 'Temporal Weight', 'Recency boost for newer memories'],
  ['relationship_weight', 'Relationship Weight', 'Boost for memories involving close relationships'],
];

export function RecallSection() {
  const { edited, loading, refused, unknown, advanced, setAdvanced, edit, save } = useRecall();
  const unread = unknownSettingsText(unknown);
  /** A stored setting that did not read shows as unknown until it is changed here. */
  const shownAs = (key: RecallKey, text: string) => (unknown[key] && edited[key] === RECALL_DEFAULTS[key] ? 'unknown' : text);
  const release = { onPointerUp: save, onTouchEnd: save };
  const sum = weightSum(edited);
  return (
    <>
      <p className="text-secondary">Configure how memories are recalled and injected into conversations.</p>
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
          <Slider
            label="Recall Threshold"
            shown={shownAs('recall_threshold', edited.recall_threshold.toFixed(1))}
            value={edited.recall_threshold}
            min={0}
            max={100}
            step={1}
            help="Minimum relevance score (0-100) to recall a memory"
            onChange={(v) => edit('recall_threshold', v)}
            {...release}
          />
          <Slider
            label="Max Recalls"
            shown={shownAs('max_recalls', String(edited.max_recalls))}
            value={edited.max_recalls}
            min={1}
            max={20}
            step={1}
            help="Maximum memories to inject per query"
            onChange={(v) => edit('max_recalls', Math.trunc(v))}
            {...release}
          />
          <Slider
            label="Temporal Decay Rate"
            shown={shownAs('decay_rate', edited.decay_rate.toFixed(2))}
            value={edited.decay_rate}
            min={0.01}
            max={1}
            step={0.01}
            help={decayHelp(edited.decay_rate)}
            onChange={(v) => edit('decay_rate', v)}
            {...release}
          />
          <button type="button" className="settings-advanced-toggle" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
            <span className={`marker${advanced ? ' is-open' : ''}`} aria-hidden="true">
              ▶
            </span>
            Advanced Recall Settings
          </button>
          {advanced && (
            <div className="settings-advanced">
              <p className="settings-help">Scoring weights determine how different factors contribute to relevance. Should sum to ~1.0.</p>
              {WEIGHTS.map(([key, label, help]) => (
                <Slider
                  key={key}
                  label={label}
                  shown={shownAs(key, edited[key].toFixed(2))}
                  value={edited[key]}
                  min={0}
                  max={1}
                  step={0.05}
                  help={help}
                  onChange={(v) => edit(key, v)}
                  {...release}
                />
              ))}
              <hr />
              <p>
                Total Weight Sum: <span className={`settings-weight-sum ${sum.good ? 'is-good' : 'is-off'}`}>{sum.text}</span>
              </p>
            </div>
          )}
        </>
      )}
    </>
  );
}
