import type { ContextRelationships } from '../../../shell/generated/commands';
import { relationshipLabel, trustPercent, trustTone } from '../format';
import { Empty } from './parts';
import { known } from './values';

export function RelationshipsView({ data, userId }: { data?: ContextRelationships; userId: string }) {
  const entries = data?.top_relationships ?? [];
  if (entries.length === 0) return <Empty icon="👥">No relationships yet.</Empty>;
  return (
    <ul className="relationship-list">
      {entries.map((entry, i) => {
        const l = relationshipLabel(entry, userId);
        const trust = trustPercent(entry.trust_level);
        return (
          <li key={`${l.id}-${i}`} className="relationship-entry">
            <div className="relationship-line">
              <span>{l.icon}</span>
              <span className="relationship-name">{l.label}</span>
              {l.mark && <span className="muted">{l.mark}</span>}
              {l.status && <span className="relationship-status">{l.status}</span>}
            </div>
            <div className="relationship-figures">
              <span>
                Trust: <span className={`tone-${trustTone(trust)}`}>{trust}%</span>
              </span>
              <span>Interactions: {known(entry.interaction_count)}</span>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
