import { first, str, type Obj } from './values';

export function ThoughtView({ c }: { c: Obj }) {
  const thought = str(first(c, 'thought', 'internal_monologue', 'content'));
  const chain = Array.isArray(c.reasoning_chain) ? c.reasoning_chain : [];
  const confidence = typeof c.confidence === 'number' && c.confidence !== 0 ? c.confidence : null;
  return (
    <div className="bc-box tone-box-purple">
      <div className="bc-head">
        <span>💭 Internal Thought</span>
        {confidence !== null && <span>Confidence: {(confidence * 100).toFixed(0)}%</span>}
      </div>
      <p className="bc-text"><em>{thought}</em></p>
      {chain.length > 0 && (
        <>
          <div className="bc-label">Reasoning Chain:</div>
          <ol>{chain.map((s, i) => <li key={i}>{str(s)}</li>)}</ol>
        </>
      )}
    </div>
  );
}
