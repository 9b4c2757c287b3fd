// The tab's header: the velm's avatar and name with the count, the network status and the view
// buttons. The status is "Online" only while the network answers, which is also what lets a
// connection show as online, so the header and the connection rows never disagree.
import { useState } from 'react';
import type { Velm } from '../shell/generated/commands';

export type RelationshipsView = 'grid' | 'network' | 'connect';
export type NetworkStatus = 'live' | 'online' | 'offline';

const STATUS: Record<NetworkStatus, [string, string]> = {
  live: ['Live updates', 'Receiving live updates'],
  online: ['Online', 'The velm network answers'],
  offline: ['Offline', 'The velm network has not answered'],
};

const VIEWS: [RelationshipsView, string][] = [
  ['grid', '📋 Grid'],
  ['network', '🌐 Network'],
  ['connect', '🔗 Connect'],
];

function HeaderAvatar({ velm, color }: { velm: Velm; color: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  const src = velm.avatar_url ?? '';
  if (src && failed !== src) return <img className="rel-head-avatar" src={src} alt="" style={{ borderColor: color }} onError={() => setFailed(src)} />;
  return (
    <span className="rel-head-avatar rel-head-letter" style={{ borderColor: color, background: `${color}33`, color }}>
      {velm.name.charAt(0)}
    </span>
  );
}

export function RelationshipsHeader(p: { velm: Velm | null; count: number; status: NetworkStatus; view: RelationshipsView; onView(v: RelationshipsView): void }) {
  const color = p.velm?.favorite_color || '#4A90E2';
  return (
    <div className="rel-toolbar">
      {p.velm ? (
        <h2 className="rel-head">
          <HeaderAvatar velm={p.velm} color={color} />
          <span style={{ color }}>{p.velm.name}'s</span> Relationships <span className="rel-count">{p.count}</span>
        </h2>
      ) : (
        <h2>Relationships</h2>
      )}
      <span className={`rel-live${p.status !== 'offline' ? ' is-on' : ''}`} title={STATUS[p.status][1]} data-status={p.status}>
        <span className="rel-live-dot" /> {STATUS[p.status][0]}
      </span>
      {p.velm && (
        <div className="rel-views">
          {VIEWS.map(([v, label]) => (
            <button key={v} type="button" className={`rel-button${p.view === v ? ' is-primary' : ''}`} onClick={() => p.onView(v)}>
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
