import { str, upperFirst, type Obj } from './values';

export function DecisionView({ c }: { c: Obj }) {
  return (
    <div className="bc-box tone-box-pink">
      <div className="bc-head">⚖️ Decision: {str(c.decision) || 'Unknown'}</div>
      {c.from_value !== undefined && c.from_value !== null && c.to_value !== undefined && c.to_value !== null && (
        <p>
          Changed from <code className="tone-yellow">{str(c.from_value)}</code> to <code className="tone-green">{str(c.to_value)}</code>
        </p>
      )}
      {Boolean(c.reasoning) && (
        <>
          <div className="bc-label">Reasoning:</div>
          <p className="bc-text">{str(c.reasoning)}</p>
        </>
      )}
      {Boolean(c.impact_assessment) && <p>Impact: {upperFirst(str(c.impact_assessment))}</p>}
    </div>
  );
}
