import { Raw } from './Raw';
import { SearchResults } from './SearchResults';
import { first, isObj, str, type Obj } from './values';

export function ActionView({ content }: { content: unknown }) {
  if (!isObj(content)) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">⚠️ Invalid ACTION Block</div>
        <p>Content is not an object: {JSON.stringify(content)}</p>
      </div>
    );
  }
  const c = content;
  const type = str(first(c, 'action_type', 'type')) || 'Unknown';
  const result = first(c, 'result', 'observation');
  const cost = first(c, 'cost_estimate', 'cost');
  const search = isObj(result) && 'query' in result;
  const description = search
    ? `Search query: "${str((result as Obj).query) || 'N/A'}"`
    : str(first(c, 'action', 'action_description')) || 'Action executed';
  const failed = isObj(result) && (result.success === false || 'error' in result);
  return (
    <div className="bc-action">
      <div className="bc-box tone-box-amber">
        <div className="bc-head">⚡ Action: {type}</div>
        <p className="bc-text">{description}</p>
        {cost !== undefined && <p className="small">Estimated cost: ${str(cost)}</p>}
      </div>
      {result !== undefined && (
        <div className={`bc-box ${failed ? 'tone-box-red' : 'tone-box-green'}`}>
          <div className="bc-head">{failed ? '❌ Error' : '📊 Result'}</div>
          {isObj(result) && 'error' in result && <div className="bc-box tone-box-red bc-text">{str(result.error)}</div>}
          {search ? (
            <SearchResults result={result as Obj} />
          ) : typeof result === 'string' ? (
            <p className="bc-text">{result}</p>
          ) : (
            <Raw content={result} />
          )}
        </div>
      )}
    </div>
  );
}
