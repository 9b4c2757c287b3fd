// A failure as a screen shows it: its sentence, and its technical text folded under "Details". The
// field name, when given, marks the sentence.
import type { Failure } from './failure';
import './ErrorText.css';

export function FailureText({ failure, className = '', field }: { failure: Failure; className?: string; field?: string }) {
  return (
    <span className={`error-text ${className}`.trim()}>
      <span className="error-text-sentence" data-field={field}>
        {failure.sentence}
      </span>
      {failure.details && (
        <details className="error-text-details">
          <summary>Details</summary>
          <pre className="font-mono">{failure.details}</pre>
        </details>
      )}
    </span>
  );
}
