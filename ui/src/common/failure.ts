// What a screen says after a failure: a fixed text, then a plain reason (or "no reason given"), with
// the technical text folded under "Details". And the one case a screen must tell apart: an act
// that moves money or hands something over, whose answer was lost because the backend ended while
// it ran. The bridge does not send such a call again, so the act may or may not have been done.
import { errorText } from '../shell/bridge';
import { isUnsureAnswer } from '../shell/commands';
import { plainReason, type PlainError } from './plainError';

export type Failure = PlainError;

export const BACKEND_STOPPED = 'the companion backend stopped before it answered';
export const ANSWER_UNREADABLE = 'its answer could not be read';

// The bridge's texts for a call whose line reached the backend but whose answer never came back.
const LOST_ANSWER = [/^Sidecar process terminated$/, /^Sidecar connection lost$/, /^Sidecar command '[^']*' timed out after \d+s$/];

/**
 * Whether a failure is the bridge's "the backend ended (or went silent) while it ran this call", or
 * an answer of a call never sent twice that could not be read: either way it may have been done.
 */
export function isLostAnswer(failure: unknown): boolean {
  if (isUnsureAnswer(failure)) return failure.mayHaveBeenCarriedOut;
  const text = errorText(failure).trim();
  return LOST_ANSWER.some((pattern) => pattern.test(text));
}

const sentenceEnd = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);

/**
 * "<fixed>: <reason>." with the reason in plain words: an empty reason reads "no reason given", a
 * reply the shell could not read one plain sentence with the reader's text under Details.
 */
export function failureWith(fixed: string, reason: unknown, extraDetails: string | null = null): Failure {
  const plain = plainReason(reason);
  const lead = fixed.replace(/[\s:.]+$/, '');
  const details = [plain.details, extraDetails].filter((d): d is string => !!d).join('\n\n') || null;
  return { sentence: sentenceEnd(lead ? `${lead}: ${plain.sentence}` : plain.sentence), details };
}

/**
 * The text for an act whose answer was lost: it may have been carried out, and where to look
 * before trying again. The bridge's own text goes under Details. It takes the failure itself, never
 * its text: only the failure tells an answer that came and could not be read from one that never came.
 */
export function lostAnswer(act: string, lookAt: string, failure: unknown): Failure {
  return {
    sentence: `${act} may have been carried out: ${isUnsureAnswer(failure) ? ANSWER_UNREADABLE : BACKEND_STOPPED}. Look at ${lookAt} before trying again.`,
    details: errorText(failure),
  };
}

export const WALLET_HISTORY = "the wallet's history";

/**
 * The failure of a call that moves money: the lost-answer text when the backend ended while it
 * ran, otherwise the fixed text and its plain reason.
 */
export function moneyMoveFailure(fixed: string, act: string, failure: unknown, lookAt = WALLET_HISTORY): Failure {
  return isLostAnswer(failure) ? lostAnswer(act, lookAt, failure) : failureWith(fixed, failure);
}

/** A failure as one text (for a browser alert, which cannot fold): the details on their own lines. */
export function failureAsText(failure: Failure): string {
  return failure.details ? `${failure.sentence}\n\nDetails: ${failure.details}` : failure.sentence;
}

/** A failure that is only a sentence. */
export const plainFailure = (sentence: string): Failure => ({ sentence, details: null });

/**
 * An error object's message as a failure: its first paragraph is the sentence, what follows it (a
 * report, a transaction's hex) goes under Details.
 */
export function messageFailure(message: string): Failure {
  const at = message.search(/\n/);
  if (at < 0) return plainFailure(message);
  const sentence = message.slice(0, at).replace(/[\s:]+$/, '');
  const details = message.slice(at).trim();
  return { sentence: sentence || message.trim(), details: details || null };
}
