import type { ContextHealth } from '../../../shell/generated/commands';
import { capitalizeWords, localDateTime } from '../format';
import { Field } from './parts';

export function HealthView({ data }: { data?: ContextHealth }) {
  const d = data ?? {};
  const healthy = d.overall_status === 'healthy';
  const issues = d.issues ?? [];
  return (
    <div className="health">
      <div className={`health-box tone-${healthy ? 'green' : 'yellow'}`}>
        <span>{healthy ? '💚' : '⚠️'}</span> <span>{d.overall_status ? capitalizeWords(d.overall_status) : 'Unknown'}</span>
      </div>
      <Field label="Integrity Verified">
        {d.integrity_verified ? <span className="tone-green">Verified</span> : <span className="tone-red">Not Verified</span>}
      </Field>
      {issues.length > 0 && (
        <>
          <div className="section-sub">Issues</div>
          <ul className="issues">
            {issues.map((issue, i) => (
              <li key={i}>{issue}</li>
            ))}
          </ul>
        </>
      )}
      {d.last_check !== undefined && d.last_check !== null && <p className="muted">Last checked: {localDateTime(d.last_check)}</p>}
    </div>
  );
}
