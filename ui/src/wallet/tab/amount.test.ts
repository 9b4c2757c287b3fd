// The send form's amount: each text the owner might type and the satoshis it sends, or "no amount".
import { describe, expect, it } from 'vitest';
import { formatBch, parseBchAmount } from './amount';

describe('parseBchAmount', () => {
  const cases: Array<[string, number | null]> = [
    // the texts the send form is specified with
    ['0.5', 50_000_000],
    ['1e-3', 100_000],
    ['2 BCH', 200_000_000],
    ['0.000000001', null],
    ['-1', null],
    ['abc', null],
    // exponents, leading white space and sign, rounding down to whole satoshis
    ['1E2 BCH', 10_000_000_000],
    ['2.5e+1', 2_500_000_000],
    ['1.5e-8', 1],
    ['0.123456789', 12_345_678],
    ['5e-9', null],
    ['\t\n 0.5', 50_000_000],
    ['+1', 100_000_000],
    ['-0.5', null],
    ['1e400', null],
    ['1e99999999999999999999', null],
    ['0e5', null],
    ['2BCH', 200_000_000],
    ['  1.25 bch ', 125_000_000],
    ['0.00000001', 1],
    ['.5', 50_000_000],
    ['7.', 700_000_000],
    ['21000000', 2_100_000_000_000_000],
    // exact where a floating-point product rounds down
    ['0.29', 29_000_000],
    ['1.15', 115_000_000],
    ['0.57', 57_000_000],
    // zero, no number
    ['0', null],
    ['0.00000000', null],
    ['', null],
    ['.', null],
    [' BCH', null],
    // text after the number other than the unit: another amount or another unit than meant
    ['1,5', null],
    ['0.5abc', null],
    ['10 USD', null],
    ['1e', null],
    ['1.2.3', null],
    ['0x10', null],
    ['1 000', null],
    ['Infinity', null],
    // more than can travel exactly
    ['99999999999', null],
  ];
  it.each(cases)('%j sends %j satoshis', (text, sats) => {
    expect(parseBchAmount(text)).toBe(sats);
  });
});

describe('formatBch', () => {
  it.each([
    [0, '0.00000000'],
    [1, '0.00000001'],
    [123_456_789, '1.23456789'],
    [-150_000_000, '1.50000000'],
    [2_100_000_000_000_000, '21000000.00000000'],
  ])('%d satoshis are %s BCH', (sats, text) => {
    expect(formatBch(sats)).toBe(text);
  });
});
