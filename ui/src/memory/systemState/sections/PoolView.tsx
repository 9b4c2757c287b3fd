import { groupPool } from '../format';

export function PoolView({ pool, empty }: { pool?: string[] | null; empty: string }) {
  const groups = groupPool(pool);
  if (!pool || pool.length === 0) return <p className="muted">{empty}</p>;
  return (
    <div className="pool-groups">
      {groups.map((g) => (
        <div key={g.id} className={`pool-group color-${g.color}`} data-provider={g.id}>
          <div className="pool-group-label">{g.label}</div>
          <ul>
            {g.models.map((m, i) => (
              <li key={`${m}-${i}`}>{m}</li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}
