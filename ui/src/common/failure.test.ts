// Failure texts: which bridge texts mean "the answer was lost", and the plain sentence of a fixed
// text with its reason, details folded.
import { describe, expect, it } from 'vitest';
import { failureAsText, failureWith, isLostAnswer, messageFailure, moneyMoveFailure } from './failure';

describe('isLostAnswer', () => {
  it.each([
    ['Sidecar process terminated', true],
    ['  Sidecar process terminated\n', true],
    [new Error('Sidecar process terminated'), true],
    ['Sidecar connection lost', true],
    ["Sidecar command 'sweep-velm-wallet' timed out after 60s", true],
    // never reached the backend, or answered: not lost
    ['Sidecar not ready', false],
    ['Sidecar not running', false],
    ['Failed to send to sidecar stdin', false],
    ['Insufficient funds', false],
    ['Backend failed: Sidecar process terminated', false],
    ['', false],
    [null, false],
  ])('%j: %s', (failure, lost) => {
    expect(isLostAnswer(failure)).toBe(lost);
  });
});

describe('failureWith', () => {
  it.each([
    ['Sweep failed', 'dust output', 'Sweep failed: dust output.', null],
    ['Sweep failed:', 'Not enough funds.', 'Sweep failed: Not enough funds.', null],
    ['Sweep failed', '', 'Sweep failed: no reason given.', null],
    ['Sweep failed', null, 'Sweep failed: no reason given.', null],
    ['Sweep failed', '   ', 'Sweep failed: no reason given.', null],
    [
      'Sweep failed',
      'Failed to parse sweep response: expected value at line 1 column 1',
      'Sweep failed: The companion backend sent a reply that Velms could not read.',
      'Failed to parse sweep response: expected value at line 1 column 1',
    ],
    // A write never sent twice whose answer did not read: the shell's lead stays in the sentence.
    [
      'Sweep failed',
      "Not sent again, it may have been carried out. Look at the wallet's history before trying again: Failed to parse sweep-velm-wallet response: expected value at line 1 column 1",
      "Sweep failed: Not sent again, it may have been carried out. Look at the wallet's history before trying again: The companion backend sent a reply that Velms could not read.",
      'Failed to parse sweep-velm-wallet response: expected value at line 1 column 1',
    ],
  ])('%j with %j', (fixed, reason, sentence, details) => {
    expect(failureWith(fixed, reason)).toEqual({ sentence, details });
  });
});

describe('moneyMoveFailure', () => {
  it('says a lost act may have been carried out, where to look, and keeps the bridge text for Details', () => {
    const f = moneyMoveFailure('Sweep failed', 'The sweep', 'Sidecar process terminated');
    expect(f.sentence).toBe(
      "The sweep may have been carried out: the companion backend stopped before it answered. Look at the wallet's history before trying again.",
    );
    expect(f.details).toBe('Sidecar process terminated');
    expect(failureAsText(f)).toBe(`${f.sentence}\n\nDetails: Sidecar process terminated`);
  });

  it('gives any other failure as the fixed text and its reason', () => {
    expect(moneyMoveFailure('Sweep failed', 'The sweep', 'Sidecar not ready')).toEqual({ sentence: 'Sweep failed: Sidecar not ready.', details: null });
  });
});

describe('messageFailure', () => {
  it('keeps the first line and folds the rest', () => {
    expect(messageFailure('Wallet returned a modified transaction — refusing to broadcast.\n\nValidation report:\nOut0 LOCK MISMATCH')).toEqual({
      sentence: 'Wallet returned a modified transaction — refusing to broadcast.',
      details: 'Validation report:\nOut0 LOCK MISMATCH',
    });
    expect(messageFailure('No wallet connected')).toEqual({ sentence: 'No wallet connected', details: null });
  });
});
