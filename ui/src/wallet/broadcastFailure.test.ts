// A broadcast that no route took: one plain sentence that tells what is true of the money (not
// handed over: it has not left; handed over without an answer, or with one that is no refusal: it
// may have been sent, with the txid and where to look; refused: the server's reason, never "no
// money left"), the diagnostics
// (with the signed transaction's hex) only under Details.
import { describe, expect, it } from 'vitest';
import type { BroadcastOutcome } from './broadcast';
import { BroadcastFailure, broadcastFailure, broadcastUnsure, mayHaveBeenSent } from './broadcastFailure';

const HEX = 'ab'.repeat(300);
const TXID = 'c'.repeat(64);
const diagnostics = (reason: string) =>
  [`Broadcast error: ${reason}`, '', 'Transaction validation:', 'Out0: OK', '', `Full signed tx hex (300 bytes):`, HEX].join('\n');

describe('broadcastFailure', () => {
  it.each<[BroadcastOutcome, string, string, boolean]>([
    ['not-handed-over', 'Timeout connecting to wss://electrum.example:50004', 'Transaction signed but broadcast failed: no broadcast server could be reached', false],
    ['not-handed-over', 'Could not connect to https://rest.example: Load failed', 'Transaction signed but broadcast failed: no broadcast server could be reached', false],
    ['no-answer', 'No answer from wss://a.example within 15 s after it was handed the transaction', 'The transaction may have been sent: a server was handed it and gave no answer', true],
    ['no-answer', 'https://rest.example was handed the transaction and gave no answer (Load failed)', 'The transaction may have been sent: a server was handed it', true],
    ['refused', 'mandatory-script-verify-flag-failed (Signature must be zero)', 'Transaction signed but broadcast failed: the server refused it (mandatory-script-verify-flag-failed', false],
    ['refused', '', 'Transaction signed but broadcast failed: the server refused it (no reason given)', false],
    ['unclear', 'bad-txns-inputs-missingorspent', 'The transaction may have been sent: a server was handed it and answered (bad-txns-inputs-missingorspent), which does not say that it refused', true],
    ['unclear', 'upstream request timeout', 'The transaction may have been sent: a server was handed it and answered (upstream request timeout)', true],
  ])('%s: %j', (outcome, reason, plain, maybe) => {
    const failure = new BroadcastFailure(reason, diagnostics(reason), outcome, TXID);
    // The message stays the full text the wallet service has always given.
    expect(failure.message.startsWith('Transaction signed but broadcast failed:\nBroadcast error: ')).toBe(true);
    const shown = broadcastFailure(failure);
    expect(shown.sentence.startsWith(plain)).toBe(true);
    expect(mayHaveBeenSent(failure)).toBe(maybe);
    // Only what reached no server may say the money has not left; the rest name the txid to look for.
    expect(shown.sentence.includes('has not left')).toBe(outcome === 'not-handed-over');
    expect(/no money|not left/.test(shown.sentence)).toBe(outcome === 'not-handed-over');
    expect(shown.sentence.includes(`block explorer for txid ${TXID}`)).toBe(outcome !== 'not-handed-over');
    expect(broadcastUnsure(failure)).toEqual(maybe ? { txid: TXID, sentence: shown.sentence } : null);
    expect(shown.sentence).not.toContain(HEX.slice(0, 20));
    expect(shown.sentence.length).toBeLessThan(400);
    expect(shown.details).toContain(HEX);
  });

  it('takes a failure of unknown kind as one that may have been sent', () => {
    const failure = new BroadcastFailure('something odd', diagnostics('something odd'));
    expect(mayHaveBeenSent(failure)).toBe(true);
    expect(broadcastFailure(failure).sentence).toContain('may have been sent');
    expect(mayHaveBeenSent(new Error('Wallet did not return a signed transaction'))).toBe(false);
  });
});
