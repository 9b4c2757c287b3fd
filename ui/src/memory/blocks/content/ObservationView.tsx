import { first, json, str, type Obj } from './values';

export function ObservationView({ c }: { c: Obj }) {
  const source = str(first(c, 'observation_source', 'source')) || 'Unknown';
  const data = first(c, 'observation_data', 'data', 'observation');
  const reliability = typeof c.reliability_score === 'number' && c.reliability_score !== 0 ? c.reliability_score : null;
  return (
    <div className="bc-box tone-box-blue">
      <div className="bc-head">
        <span>👁️ Observation from {source}</span>
        {reliability !== null && <span>Reliability: {(reliability * 100).toFixed(0)}%</span>}
      </div>
      <div className="bc-text">{typeof data === 'string' || data === undefined ? str(data) : json(data)}</div>
      {c.related_action_block !== undefined && c.related_action_block !== null && (
        <p className="small">Related to Action Block #{str(c.related_action_block)}</p>
      )}
    </div>
  );
}
