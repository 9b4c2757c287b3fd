// The grid view: the status groups, each with its cards.
import type { ClearanceProfileData, Relationship, TraitDefinitionData, Velm } from '../shell/generated/commands';
import type { TimelinePoint } from './card/Charts';
import { RelationshipCard } from './card/RelationshipCard';
import { groupByStatus } from './display';
import { cardKey } from './format';

export interface RelationshipsGridProps {
  list: Relationship[];
  velm: Velm;
  velms: Velm[];
  userId: string;
  password: string | null;
  profiles: Record<string, ClearanceProfileData>;
  traits: Record<string, TraitDefinitionData>;
  timeline(entityId: string): TimelinePoint[] | null;
  expanded: Set<string>;
  detailed: Set<string>;
  onToggleExpand(key: string): void;
  onToggleDetailed(key: string): void;
  patch(entityId: string, change: (r: Relationship) => Relationship): void;
  onOpenOverrides(entityId: string): void;
}

export function RelationshipsGrid(p: RelationshipsGridProps) {
  return (
    <>
      {groupByStatus(p.list).map((g) => (
        <section key={g.status} className="rel-group" data-status={g.status}>
          <h3>
            {g.icon} {g.label} ({g.items.length})
          </h3>
          <div className="rel-grid">
            {g.items.map((r, i) => {
              const key = cardKey(r.entity_id, i);
              return (
                <RelationshipCard
                  key={key}
                  relationship={r}
                  index={i}
                  velms={p.velms}
                  userId={p.userId}
                  password={p.password}
                  timeline={p.timeline(r.entity_id)}
                  profiles={p.profiles}
                  traitDefinitions={p.traits}
                  velmId={p.velm.velm_id}
                  expanded={p.expanded.has(key)}
                  detailed={p.detailed.has(key)}
                  onToggleExpand={p.onToggleExpand}
                  onToggleDetailed={p.onToggleDetailed}
                  onClearanceChange={(id, profile) => p.patch(id, (x) => ({ ...x, clearance_profile: profile }))}
                  onTraitOverride={(id, trait, visible) =>
                    p.patch(id, (x) => ({ ...x, manual_trait_overrides: { ...(x.manual_trait_overrides ?? {}), [trait]: visible } }))
                  }
                  onOpenOverrides={p.onOpenOverrides}
                />
              );
            })}
          </div>
        </section>
      ))}
    </>
  );
}
