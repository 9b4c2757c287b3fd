// The tab's header: the velm's avatar and name with the count, the live status and the view buttons.
import { useState } from 'react';
import type { Velm } from '../shell/generated/commands';

export type RelationshipsView = 'grid' | 'network' | 'connect';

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

export function RelationshipsHeader(p: { velm: Velm | null; count: number; live: boolean; view: RelationshipsView; onView(v: RelationshipsView): void }) {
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
      <span className={`rel-live${p.live ? ' is-on' : ''}`}>
        <span className="rel-live-dot" /> {p.live ? 'Live updates' : 'Offline'}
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
