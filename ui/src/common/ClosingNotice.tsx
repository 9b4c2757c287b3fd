// Shown by a screen in place of the writes it no longer offers once the program is closing.
import { CLOSING_NOTICE, useProgramClosing } from '../shell/ClosingStore';
import './ClosingNotice.css';

export function ClosingNotice({ className = '' }: { className?: string }) {
  const closing = useProgramClosing();
  if (!closing) return null;
  return (
    <p className={`closing-notice ${className}`.trim()} role="status">
      {CLOSING_NOTICE}
    </p>
  );
}
