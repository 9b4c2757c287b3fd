// Error texts in plain words. A reply that the shell could not read carries the reader's technical
// message (and often the reply itself); the screens show one plain sentence in its place and keep
// the technical text for a "Details" disclosure.

export interface PlainError {
  /** What the screen says. */
  sentence: string;
  /** The technical text behind "Details", or null when the sentence is all there is. */
  details: string | null;
}

export const UNREADABLE_REPLY = 'The companion backend sent a reply that Velms could not read.';

// The shell's wordings of a reply it could not read.
const UNREADABLE = /(Failed to parse [^:]*response:|Sidecar parse error:|Invalid JSON|Unexpected token|is not valid JSON)/;

export function plainError(text: string): PlainError {
  const at = text.search(UNREADABLE);
  if (at < 0) return { sentence: text, details: null };
  const before = text.slice(0, at).replace(/[\s:]+$/, '');
  return { sentence: before ? `${before}: ${UNREADABLE_REPLY}` : UNREADABLE_REPLY, details: text.slice(at) };
}

/** The chat's line for a turn that failed, with the backend's reason when there is one. */
export function chatFailureText(reason: string): string {
  const r = reason.trim().replace(/[.\s]+$/, '');
  if (!r) return 'Backend failed. Please try again or check the logs for details.';
  return `Backend failed: ${r}. Please try again or check the logs for details.`;
}

/** What stands in for the reason of a failure whose reply gave none. */
export const NO_REASON = 'no reason given';

// The text of a failure's reason: an error's message, a text as it is; nothing for a missing one or
// an object that carries no message.
function reasonText(reason: unknown): string {
  if (reason === null || reason === undefined) return '';
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'object') {
    return 'message' in reason ? String((reason as { message: unknown }).message ?? '') : '';
  }
  return String(reason);
}

/**
 * A failure's reason in plain words: "no reason given" when the reply or the error carries none
 * (an empty or missing `error`), an unreadable reply as one plain sentence with the reader's text
 * as its details.
 */
export function plainReason(reason: unknown): PlainError {
  const raw = reasonText(reason).trim();
  const plain = raw ? plainError(raw) : { sentence: NO_REASON, details: null };
  return plain.sentence.trim() ? plain : { sentence: NO_REASON, details: plain.details };
}

/** A failure's line: the screen's fixed text, then its plain reason. */
export function failureText(fixed: string, reason: unknown): string {
  return `${fixed}: ${plainReason(reason).sentence.trim()}`;
}
