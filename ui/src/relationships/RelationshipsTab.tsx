import { EmptyState } from '../common/EmptyState';
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { ClearanceProfileData, Relationship, TraitDefinitionData, Velm } from '../shell/generated/commands';
import { replyError } from '../shell/useCommand';
import { ClearanceOverridesDialog } from './card/ClearanceOverridesDialog';
import type { TimelinePoint } from './card/Charts';
import { RelationshipCard } from './card/RelationshipCard';
import { cardKey } from './format';
import { overlayProfiles, RELATIONSHIP_STATUSES } from './tables';
import { useLiveUpdates } from './useLiveUpdates';
import './relationships.css';

const RelationshipNetworkGraph = lazy(() => import('./graph/RelationshipNetworkGraph'));

/** One relationship per entity, the first one given. */
export function uniqueByEntity(list: Relationship[]): Relationship[] {
  const seen = new Set<string>();
  return list.filter((r) => !seen.has(r.entity_id) && (seen.add(r.entity_id), true));
}

/** The cards grouped by status in the table's order; statuses outside it come last. */
export function groupByStatus(list: Relationship[]): { status: string; label: string; items: Relationship[] }[] {
  const known = RELATIONSHIP_STATUSES.map((s) => ({ status: s.status, label: `${s.icon} ${s.label}`, items: list.filter((r) => r.status === s.status) }));
  const other = list.filter((r) => !RELATIONSHIP_STATUSES.some((s) => s.status === r.status));
  return [...known, { status: 'other', label: '🤝 Other', items: other }].filter((g) => g.items.length > 0);
}

type View = 'grid' | 'network';

export function RelationshipsTab({ velms, velm }: { velms: Velm[]; velm: Velm | null }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const [relationships, setRelationships] = useState<Relationship[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<View>('grid');
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [detailed, setDetailed] = useState<Set<string>>(new Set());
  const [profiles, setProfiles] = useState<Record<string, ClearanceProfileData>>({});
  const [traits, setTraits] = useState<Record<string, TraitDefinitionData>>({});
  const [timelines, setTimelines] = useState<Record<string, TimelinePoint[]>>({});
  const [overridesFor, setOverridesFor] = useState<string | null>(null);
  const seq = useRef(0);
  const velmId = velm?.velm_id ?? null;
  const live = useLiveUpdates({ autoConnect: false });

  // Every load carries the velm and a number; a reply overtaken by another load changes nothing.
  const load = useCallback(async () => {
    const mine = ++seq.current;
    const current = () => mine === seq.current;
    setRelationships([]);
    setExpanded(new Set());
    setDetailed(new Set());
    setTimelines({});
    setError(null);
    if (!velmId || !userId) return;
    setLoading(true);
    const ids = { userId, velmId };
    void command('get_clearance_profiles', ids).then(
      (r) => current() && r.success && setProfiles(r.profiles ?? {}),
      () => undefined,
    );
    void command('get_trait_definitions', ids).then(
      (r) => current() && r.success && setTraits(r.traits ?? {}),
      () => undefined,
    );
    try {
      const reply = await command('get_velm_relationships', { ...ids, password });
      if (!current()) return;
      const refused = replyError('get_velm_relationships', reply);
      if (refused !== null) setError(refused);
      else setRelationships(uniqueByEntity(reply.relationships));
    } catch (e) {
      if (current()) setError(errorText(e));
    } finally {
      if (current()) setLoading(false);
    }
  }, [velmId, userId, password]);

  useEffect(() => {
    setProfiles({});
    setTraits({});
    void load();
  }, [load]);

  const patch = (entityId: string, change: (r: Relationship) => Relationship) =>
    setRelationships((list) => list.map((r) => (r.entity_id === entityId ? change(r) : r)));

  const toggle = (set: Set<string>, key: string) => {
    const next = new Set(set);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return next;
  };

  const loadTimeline = (entityId: string) => {
    if (!velmId || !userId || timelines[entityId]) return;
    const mine = seq.current;
    void command('get_relationship_timeline', { userId, velmId, entityId, password }).then(
      (r) => {
        if (mine !== seq.current || !r.success) return;
        const points = r.timeline.map((p) => ({ date: new Date(p.timestamp * 1000).toLocaleDateString(), trust: p.trust, compatibility: p.compatibility }));
        setTimelines((t) => ({ ...t, [entityId]: points }));
      },
      () => undefined,
    );
  };

  if (!velm) {
    return (
      <div className="rel-tab">
        <EmptyState icon="🤝" title="Select a Velm" text="Select a Velm to see its relationships" />
      </div>
    );
  }
  const shownProfiles = overlayProfiles(profiles);
  const target = overridesFor ? relationships.find((r) => r.entity_id === overridesFor) : undefined;

  return (
    <div className="rel-tab">
      <div className="rel-toolbar">
        <h2>🤝 Relationships of {velm.name}</h2>
        <div className="rel-views">
          <button type="button" className={`rel-button${view === 'grid' ? ' is-primary' : ''}`} onClick={() => setView('grid')}>📋 Grid</button>
          <button type="button" className={`rel-button${view === 'network' ? ' is-primary' : ''}`} onClick={() => setView('network')}>🌐 Network</button>
        </div>
        <span className={`rel-live${live.isConnected ? ' is-on' : ''}`}>
          <span className="rel-live-dot" /> {live.isConnected ? 'Live updates' : 'Offline'}
        </span>
      </div>
      {error && <div className="rel-error" role="alert">{error}</div>}
      {loading ? (
        <div className="rel-muted">Loading relationships...</div>
      ) : view === 'network' ? (
        <Suspense fallback={<div className="rel-muted">Loading the network...</div>}>
          <RelationshipNetworkGraph
            relationships={relationships}
            centerVelm={velm}
            allVelms={velms}
            onNodeClick={(entityId) => {
              setView('grid');
              const index = groupByStatus(relationships).flatMap((g) => g.items.map((r, i) => [r.entity_id, i] as const)).find(([id]) => id === entityId)?.[1] ?? 0;
              setExpanded((s) => new Set(s).add(cardKey(entityId, index)));
            }}
          />
        </Suspense>
      ) : relationships.length === 0 && !error ? (
        <div className="rel-muted">No relationships yet</div>
      ) : (
        groupByStatus(relationships).map((g) => (
          <section key={g.status} className="rel-group">
            <h3>{g.label} ({g.items.length})</h3>
            <div className="rel-grid">
              {g.items.map((r, i) => {
                const key = cardKey(r.entity_id, i);
                return (
                  <RelationshipCard
                    key={key}
                    relationship={r}
                    index={i}
                    velms={velms}
                    userId={userId ?? ''}
                    password={password}
                    timeline={timelines[r.entity_id] ?? null}
                    profiles={shownProfiles}
                    traitDefinitions={traits}
                    velmId={velm.velm_id}
                    expanded={expanded.has(key)}
                    detailed={detailed.has(key)}
                    onToggleExpand={(k) => setExpanded((s) => toggle(s, k))}
                    onToggleDetailed={(k) => {
                      if (!detailed.has(k)) loadTimeline(r.entity_id);
                      setDetailed((s) => toggle(s, k));
                    }}
                    onClearanceChange={(id, profile) => patch(id, (x) => ({ ...x, clearance_profile: profile }))}
                    onTraitOverride={(id, trait, visible) => patch(id, (x) => ({ ...x, manual_trait_overrides: { ...(x.manual_trait_overrides ?? {}), [trait]: visible } }))}
                    onOpenOverrides={setOverridesFor}
                  />
                );
              })}
            </div>
          </section>
        ))
      )}
      {target && (
        <ClearanceOverridesDialog
          isOpen
          entityId={target.entity_id}
          entityName={target.entity_name || target.entity_id}
          currentProfile={target.clearance_profile}
          currentFieldGrants={target.clearance_field_grants ?? []}
          currentFieldDenials={target.clearance_field_denials ?? []}
          velmId={velm.velm_id}
          userId={userId ?? ''}
          password={password ?? ''}
          onClose={() => setOverridesFor(null)}
          onSave={(profile, grants, denials) =>
            patch(target.entity_id, (x) => ({ ...x, clearance_profile: profile, clearance_field_grants: grants, clearance_field_denials: denials }))
          }
        />
      )}
    </div>
  );
}
