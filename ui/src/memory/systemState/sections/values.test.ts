import { describe, expect, it } from 'vitest';
import { readRecord, type Unread } from '../../../shell/readers';
import { num, shownNum, sumOf, type ReadNumber } from './values';

// Counts as the reader gives them: a number, absent, or an Unread for one that did not read.
const read = (v: unknown): ReadNumber => readRecord('ContextChain', { total_blocks: v }).value.total_blocks;
const readAgain = (v: Unread): ReadNumber => readRecord('ContextChain', { total_blocks: v }).value.total_blocks;

describe('the one reading of a count', () => {
  it.each([
    [3, '3'],
    [0, '0'],
    [undefined, '0'],
    ['lots', 'unknown'],
    [{}, 'unknown'],
    [-1.5, 'unknown'],
  ])('%j shows as %s', (raw, shown) => expect(shownNum(read(raw))).toBe(shown));

  it('a value read again keeps what did not read, for its first reason', () => {
    const first = read('lots') as Unread;
    const again = readAgain(first) as Unread;
    expect(shownNum(again)).toBe('unknown');
    expect(again.reason).toBe(first.reason);
  });

  it('keeps an Unread as it is, and a sum with one is unknown', () => {
    const unread = read('lots') as Unread;
    expect(num(unread)).toBe(unread);
    expect(shownNum(sumOf([1, 2, null]))).toBe('3');
    expect(shownNum(sumOf([1, unread, 2]))).toBe('unknown');
    expect(shownNum(1234, (n) => n.toLocaleString('en'))).toBe('1,234');
  });
});
