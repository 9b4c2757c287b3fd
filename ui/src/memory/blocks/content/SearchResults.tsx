import { isObj, str, type Obj } from './values';

export function SearchResults({ result }: { result: Obj }) {
  const results = Array.isArray(result.results) ? result.results : [];
  if (results.length === 0) {
    return (
      <div>
        <p>Search completed but no results were returned.</p>
        {'success' in result && <p>Status: {result.success ? '✅ Success' : '❌ Failed'}</p>}
      </div>
    );
  }
  return (
    <ul className="bc-results">
      {results.map((item, i) =>
        !isObj(item) ? (
          <li key={i}>Invalid result item: {JSON.stringify(item)}</li>
        ) : (
          <li key={i}>
            {item.content !== undefined && <div className="bc-text">{str(item.content)}</div>}
            {item.source !== undefined && <div className="muted small">Source: {str(item.source)}</div>}
            {item.title !== undefined && <strong>{str(item.title)}</strong>}
            {typeof item.url === 'string' && /^https?:\/\//i.test(item.url) ? (
              <a href={item.url} target="_blank" rel="noopener noreferrer">{item.url}</a>
            ) : item.url !== undefined ? (
              <span className="muted">{str(item.url)}</span>
            ) : null}
            {item.snippet !== undefined && item.content === undefined && <div className="bc-text">{str(item.snippet)}</div>}
          </li>
        ),
      )}
    </ul>
  );
}
