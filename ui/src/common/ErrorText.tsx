// An error shown in plain words, with the technical text (if any) behind a "Details" disclosure.
import { plainError } from './plainError';
import './ErrorText.css';

export function ErrorText({ text, className = '' }: { text: string; className?: string }) {
  const { sentence, details } = plainError(text);
  if (!details) return <>{sentence}</>;
  return (
    <span className={`error-text ${className}`.trim()}>
      <span className="error-text-sentence">{sentence}</span>
      {details && (
        <details className="error-text-details">
          <summary>Details</summary>
          <pre className="font-mono">{details}</pre>
        </details>
      )}
    </span>
  );
}
