import type { VelmProfile } from '../../../shell/generated/commands';
import type { GroupState } from '../useGroupState';
import { Empty, FactList, Fold } from './parts';
import { known } from './values';

const PROFILE_CATEGORIES = [
  { id: 'preferences', icon: '⭐', label: 'Preferences', color: 'fuchsia' },
  { id: 'traits', icon: '🎭', label: 'Traits', color: 'cyan' },
  { id: 'opinions', icon: '💭', label: 'Opinions', color: 'orange' },
  { id: 'goals', icon: '🎯', label: 'Goals', color: 'emerald' },
  { id: 'style', icon: '✨', label: 'Style', color: 'rose' },
  { id: 'interests', icon: '💡', label: 'Interests', color: 'amber' },
  { id: 'custom', icon: '📁', label: 'Custom', color: 'indigo' },
];

export function ProfileView({ data, groups }: { data?: VelmProfile; groups: GroupState }) {
  if (!data || !known(data.total_fields)) {
    return (
      <Empty icon="🪞">
        <p>No profile data yet - this is where I store my self-identity!</p>
        <p>Available categories:</p>
        <ul className="profile-categories">
          {PROFILE_CATEGORIES.filter((c) => c.id !== 'custom').map((c) => (
            <li key={c.id}>
              {c.icon} {c.label}
            </li>
          ))}
        </ul>
        <p>Ask me about my preferences - I'll save what I discover about myself!</p>
      </Empty>
    );
  }
  const fields = data.fields ?? [];
  return (
    <div className="velm-profile">
      {PROFILE_CATEGORIES.map((cat) => {
        const inCat = fields.filter((f) => (f.category || 'custom') === cat.id);
        if (inCat.length === 0) return null;
        return (
          <Fold
            key={cat.id}
            id={`profile:${cat.id}`}
            groups={groups}
            className={`color-${cat.color}`}
            head={
              <>
                <span>{cat.icon}</span> <span>{cat.label}</span> <span className="muted">({inCat.length})</span>
              </>
            }
          >
            <FactList facts={inCat} privateValues={false} />
          </Fold>
        );
      })}
    </div>
  );
}
