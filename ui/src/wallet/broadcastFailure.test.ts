// A broadcast that no route took: one plain sentence saying whether money can have left, the
// diagnostics (with the signed transaction's hex) only under Details.
import { describe, expect, it } from 'vitest';
import { BroadcastFailure, broadcastFailure } from './broadcastFailure';

const HEX = 'ab'.repeat(300);
const diagnostics = (reason: string) =>
  [`Broadcast error: ${reason}`, '', 'Transaction validation:', 'Out0: OK', '', `Full signed tx hex (300 bytes):`, HEX].join('\n');

describe('broadcastFailure', () => {
  it.each([
    ['Timeout connecting to wss://electrum.example:50004', 'no broadcast server could be reached', 'most likely not left the wallet'],
    ['WebSocket error connecting to wss://bch.example', 'no broadcast server could be reached', 'most likely not left the wallet'],
    ['Failed to fetch', 'no broadcast server could be reached', 'most likely not left the wallet'],
    ['mandatory-script-verify-flag-failed (Signature must be zero)', 'the network did not accept it (mandatory-script-verify-flag-failed', 'no money has left the wallet'],
    ['', 'the network did not accept it (no reason given)', 'no money has left the wallet'],
  ])('%j', (reason, plain, money) => {
    const failure = new BroadcastFailure(reason, diagnostics(reason));
    // The message stays the full text the wallet service has always given.
    expect(failure.message.startsWith('Transaction signed but broadcast failed:\nBroadcast error: ')).toBe(true);
    const shown = broadcastFailure(failure);
    expect(shown.sentence.startsWith(`Transaction signed but broadcast failed: ${plain}`)).toBe(true);
    expect(shown.sentence).toContain(money);
    expect(shown.sentence).not.toContain(HEX.slice(0, 20));
    expect(shown.sentence.length).toBeLessThan(300);
    expect(shown.details).toContain(HEX);
  });
});
