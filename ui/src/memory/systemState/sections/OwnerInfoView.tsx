import type { OwnerInfo } from '../../../shell/generated/commands';
import type { GroupState } from '../useGroupState';
import { Empty, FactList, Fold } from './parts';
import { known } from './values';
import { counted } from '../../../common/counted';

const OWNER_CATEGORIES = [
  { id: 'standard', icon: '📋', label: 'Basic Info', color: 'slate' },
  { id: 'physical', icon: '🏠', label: 'Physical', color: 'orange' },
  { id: 'preferences', icon: '⭐', label: 'Preferences', color: 'fuchsia' },
  { id: 'people', icon: '👥', label: 'People', color: 'cyan' },
  { id: 'dates', icon: '📅', label: 'Important Dates', color: 'rose' },
  { id: 'dynamic', icon: '✨', label: 'Other', color: 'indigo' },
];

export function OwnerInfoView({ data, groups }: { data?: OwnerInfo; groups: GroupState }) {
  if (!data || !known(data.total_fields)) {
    return (
      <Empty icon="👤">
        <p>No owner info recorded yet.</p>
        <p>Chat with your Velm and share personal details - they'll remember!</p>
      </Empty>
    );
  }
  const facts = data.fields ?? data.top_fields ?? [];
  const privateFacts = facts.filter((f) => f.sensitivity === 'private' || f.sensitivity === 'secret');
  const publicFacts = facts.filter((f) => f.sensitivity === 'public');
  const sides = [
    { id: 'private', icon: '🔒', label: 'Private', count: known(data.private_fields) + known(data.secret_fields), facts: privateFacts },
    { id: 'public', icon: '🌐', label: 'Public', count: known(data.public_fields), facts: publicFacts },
  ];
  return (
    <div className="owner-info">
      {sides.map((side) => (
        <Fold
          key={side.id}
          id={`owner:${side.id}`}
          groups={groups}
          head={
            <>
              <span>{side.icon}</span> <span>{side.label}</span> <span className="muted">{counted(side.count, 'field')}</span>
            </>
          }
        >
          {side.facts.length === 0 ? (
            <p className="muted">No {side.id} fields stored yet</p>
          ) : (
            OWNER_CATEGORIES.map((cat) => {
              const inCat = side.facts.filter((f) => {
                const c = OWNER_CATEGORIES.some((k) => k.id === f.category) ? f.category : 'dynamic';
                return c === cat.id;
              });
              if (inCat.length === 0) return null;
              return (
                <Fold
                  key={cat.id}
                  id={`owner:${side.id}:${cat.id}`}
                  groups={groups}
                  className={`color-${cat.color}`}
                  head={
                    <>
                      <span>{cat.icon}</span> <span>{cat.label}</span> <span className="muted">({inCat.length})</span>
                    </>
                  }
                >
                  <FactList facts={inCat} privateValues={side.id === 'private'} />
                </Fold>
              );
            })
          )}
        </Fold>
      ))}
    </div>
  );
}
