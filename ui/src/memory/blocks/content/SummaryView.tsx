import { first, str, upperFirst, type Obj } from './values';

export function SummaryView({ c }: { c: Obj }) {
  const text = str(first(c, 'summary_text', 'summary', 'content'));
  const points = first(c, 'key_points', 'key_insights');
  const blocks = (Array.isArray(c.summarized_blocks) ? c.summarized_blocks : []).filter((n): n is number => typeof n === 'number');
  const count = typeof c.block_count === 'number' ? c.block_count : blocks.length;
  const type = str(c.summary_type) || 'unknown';
  const lo = blocks.length ? Math.min(...blocks) : 0;
  const hi = blocks.length ? Math.max(...blocks) : 0;
  return (
    <div className="bc-box tone-box-green">
      <div className="bc-head">
        <span>📝 Summary</span>
        <span>{upperFirst(type.replace('_', ' '))}</span>
      </div>
      <div className="bc-panel">
        <div>Covers: {blocks.length === 0 ? 'Unknown' : lo === hi ? `Block #${lo}` : `Blocks #${lo}-${hi}`}</div>
        <div>Block Count: {count}</div>
        {Boolean(c.session_id) && <div>Session: {str(c.session_id)}</div>}
        {Boolean(c.model_used) && <div>Model: {str(c.model_used)}</div>}
        {blocks.length > 0 && (
          <details>
            <summary>Show all block numbers ({count})</summary>
            {blocks.join(', ')}
          </details>
        )}
      </div>
      <p className="bc-text">{text}</p>
      {Array.isArray(points) && points.length > 0 && (
        <>
          <div className="bc-label">Key Points:</div>
          <ul>{points.map((p, i) => <li key={i}>{str(p)}</li>)}</ul>
        </>
      )}
    </div>
  );
}
