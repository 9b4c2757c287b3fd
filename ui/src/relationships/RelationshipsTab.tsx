// The Relationships tab: one velm's relationships as a grid of cards grouped by status, as the
// network graph, or the connect view in which a minted velm meets other users' velms.
import { lazy, Suspense, useEffect, useState } from 'react';
import { EmptyState } from '../common/EmptyState';
import { useAuthStore } from '../shell/AuthStore';
import type { Velm } from '../shell/generated/commands';
import { ClearanceOverridesDialog } from './card/ClearanceOverridesDialog';
import { ConnectView } from './connect/ConnectView';
import { isMinted, useConnect } from './connect/useConnect';
import { displayList, groupByStatus } from './display';
import { cardKey } from './format';
import { RelationshipsGrid } from './RelationshipsGrid';
import { RelationshipsHeader, type RelationshipsView } from './RelationshipsHeader';
import { overlayProfiles } from './tables';
import { useLiveUpdates } from './useLiveUpdates';
import { useRelationships } from './useRelationships';
import './relationships.css';

const RelationshipNetworkGraph = lazy(() => import('./graph/RelationshipNetworkGraph'));

const toggled = (set: Set<string>, key: string) => {
  const next = new Set(set);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
};

export function RelationshipsTab({ velms, velm }: { velms: Velm[]; velm: Velm | null }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const velmId = velm?.velm_id ?? null;
  const data = useRelationships(userId, velmId, password);
  const [view, setView] = useState<RelationshipsView>('grid');
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [detailed, setDetailed] = useState<Set<string>>(new Set());
  const [overridesFor, setOverridesFor] = useState<string | null>(null);
  // A velm pending minting still fetches its connections and the online velms (only the pending list needs the NFT).
  const connect = useConnect(velm, userId, password, view === 'connect');
  const live = useLiveUpdates({
    autoConnect: false,
    onUpdate: (message) => {
      const named = (message as { data?: { velm_id?: unknown } } | null)?.data?.velm_id;
      if (velmId && named === velmId) void data.reload();
    },
  });

  useEffect(() => {
    setExpanded(new Set());
    setDetailed(new Set());
    setOverridesFor(null);
  }, [velmId, userId]);

  const list = displayList(data.relationships, velm, velms);
  const profiles = overlayProfiles(data.profiles);
  const target = overridesFor ? data.relationships.find((r) => r.entity_id === overridesFor) : undefined;

  const openFromGraph = (entityId: string) => {
    const group = groupByStatus(list).find((g) => g.items.some((r) => r.entity_id === entityId));
    if (!group) return;
    setView('grid');
    setExpanded(new Set([cardKey(entityId, group.items.findIndex((r) => r.entity_id === entityId))]));
  };

  const body = () => {
    if (!velm) return <EmptyState icon="🤝" title="Select a Velm" text="Choose a velm from the roster to view its relationships" />;
    if (view === 'connect') {
      if (isMinted(velm)) return <ConnectView velm={velm} state={connect} />;
      return (
        <div className="rel-empty-state">
          <h3>NFT Required</h3>
          <p>{velm.name} must be minted as an NFT before connecting with other Velms.</p>
          <p className="rel-muted">
            Go to the Dashboard tab and click "Mint NFT" to get started.
          </p>
        </div>
      );
    }
    if (data.loading) return <div className="rel-muted">Loading relationships...</div>;
    if (list.length === 0) return <EmptyState icon="💬" title="No Relationships Yet" text="Start conversations to build relationships" needsVelm={false} />;
    if (view === 'network')
      return (
        <div className="rel-network">
          <Suspense fallback={<div className="rel-muted">Loading the network...</div>}>
            <RelationshipNetworkGraph relationships={list} centerVelm={velm} allVelms={velms} onNodeClick={openFromGraph} />
          </Suspense>
        </div>
      );
    return (
      <RelationshipsGrid
        list={list}
        velm={velm}
        velms={velms}
        userId={userId ?? ''}
        password={password}
        profiles={profiles}
        traits={data.traits}
        timeline={data.timeline}
        expanded={expanded}
        detailed={detailed}
        onToggleExpand={(k) => setExpanded((s) => toggled(s, k))}
        onToggleDetailed={(k) => setDetailed((s) => toggled(s, k))}
        patch={data.patch}
        onOpenOverrides={setOverridesFor}
      />
    );
  };

  return (
    <div className="rel-tab">
      <RelationshipsHeader velm={velm} count={list.length} status={live.isConnected ? 'live' : connect.reachable ? 'online' : 'offline'} view={view} onView={setView} />
      {data.error && view !== 'connect' && <div className="rel-error" role="alert">{data.error}</div>}
      {body()}
      {target && velm && (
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
          onSave={(profile, grants, denials) => {
            data.patch(target.entity_id, (x) => ({ ...x, clearance_profile: profile, clearance_field_grants: grants, clearance_field_denials: denials }));
            setOverridesFor(null);
          }}
        />
      )}
    </div>
  );
}
