import { describe, expect, it } from 'vitest';
import { chatFailureText, failureText, plainError, UNREADABLE_REPLY } from './plainError';

describe('plainError', () => {
  it.each([
    ['Sidecar not running', 'Sidecar not running', null],
    ['Failed to parse list-velms response: expected value at line 1', UNREADABLE_REPLY, 'Failed to parse list-velms response: expected value at line 1'],
    ['Sidecar parse error: missing field `success`', UNREADABLE_REPLY, 'Sidecar parse error: missing field `success`'],
    ['Failed to load: Failed to parse response: eof', `Failed to load: ${UNREADABLE_REPLY}`, 'Failed to parse response: eof'],
  ])('%j', (text, sentence, details) => {
    expect(plainError(text)).toEqual({ sentence, details });
  });
});

describe('chatFailureText', () => {
  it.each([
    ['Sidecar process terminated', 'Backend failed: Sidecar process terminated. Please try again or check the logs for details.'],
    ['Rate limit exceeded. ', 'Backend failed: Rate limit exceeded. Please try again or check the logs for details.'],
    ['', 'Backend failed. Please try again or check the logs for details.'],
  ])('%j', (reason, text) => {
    expect(chatFailureText(reason)).toBe(text);
  });
});

describe('failureText', () => {
  it.each([
    ['quota exceeded', 'IPFS backup failed: quota exceeded'],
    ['', 'IPFS backup failed: no reason given'],
    ['  ', 'IPFS backup failed: no reason given'],
    [null, 'IPFS backup failed: no reason given'],
    [undefined, 'IPFS backup failed: no reason given'],
    [new Error(''), 'IPFS backup failed: no reason given'],
    [new Error('Pinata refused the key'), 'IPFS backup failed: Pinata refused the key'],
    ['Failed to parse export-account-backup-ipfs response: missing field `success`', `IPFS backup failed: ${UNREADABLE_REPLY}`],
  ])('%j', (reason, text) => {
    expect(failureText('IPFS backup failed', reason)).toBe(text);
  });
});
