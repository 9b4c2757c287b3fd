// One mode's pool: a collapsible row per offered provider with a tri-state checkbox, and under an
// expanded row the provider's models, each with its own checkbox.
import { useEffect, useRef } from 'react';
import { providerLabel } from '../../common/modelNames';
import { entryOf, modelsOf, providerTick, selectedCount, toggleEntry, toggleProvider, type Catalogue } from './pools';

export interface PoolListProps {
  tone: 'revolver' | 'autonomous';
  offered: readonly string[];
  catalogue: Catalogue;
  selection: readonly string[];
  onChange: (next: string[]) => void;
  expanded: ReadonlySet<string>;
  onToggleExpanded: (provider: string) => void;
}

function ProviderCheckbox({ tick, label, onClick }: { tick: 'all' | 'some' | 'none'; label: string; onClick: () => void }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = tick === 'some';
  }, [tick]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label={label}
      checked={tick === 'all'}
      onClick={(e) => e.stopPropagation()}
      onChange={onClick}
    />
  );
}

export function PoolList({ tone, offered, catalogue, selection, onChange, expanded, onToggleExpanded }: PoolListProps) {
  if (offered.length === 0) {
    return <p className="model-pool-empty">No providers configured. Add API keys in Settings.</p>;
  }
  return (
    <div className={`model-pool model-pool-${tone}`}>
      {offered.map((provider) => {
        const models = modelsOf(catalogue, provider);
        const open = expanded.has(provider);
        const label = providerLabel(provider);
        return (
          <div key={provider} className="model-pool-provider">
            <div
              className="model-pool-row"
              role="button"
              tabIndex={0}
              aria-expanded={open}
              onClick={() => onToggleExpanded(provider)}
              onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onToggleExpanded(provider)}
            >
              <span className="model-pool-arrow">{open ? '▼' : '▶'}</span>
              <ProviderCheckbox
                tick={providerTick(selection, provider, catalogue)}
                label={`All ${label} models`}
                onClick={() => onChange(toggleProvider(selection, provider, catalogue))}
              />
              <span className="model-pool-label">{label}</span>
              <span className="model-pool-count">
                {selectedCount(selection, provider, catalogue)}/{models.length}
              </span>
            </div>
            {open && (
              <ul className="model-pool-models">
                {models.map((m) => {
                  const entry = entryOf(provider, m.value);
                  return (
                    <li key={entry}>
                      <label>
                        <input
                          type="checkbox"
                          checked={selection.includes(entry)}
                          onChange={() => onChange(toggleEntry(selection, entry))}
                        />
                        {m.label}
                      </label>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        );
      })}
    </div>
  );
}

/** "3 models selected for rotation", "1 model available for selection". */
export const countLine = (n: number, tail: string): string => `${n} model${n === 1 ? '' : 's'} ${tail}`;
