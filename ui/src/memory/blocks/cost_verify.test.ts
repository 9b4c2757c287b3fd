import { ed25519 } from '@noble/curves/ed25519.js';
import { describe, expect, it } from 'vitest';
import { estimateModelCost, formatBCH, formatUSD } from './cost';
import { signatureHolds } from './verify';

describe('model cost estimate', () => {
  it.each([
    ['gpt-4o', 1000, 500, '0.00750000', '0.00002143'],
    ['claude-opus-4-6-20260204', 2000, 1000, '0.03500000', '0.00010000'],
    ['gemini-2.0-flash-exp', 5000, 5000, '0.00000000', '0.00000000'],
    ['gpt-4o-mini', 0, 0, '0.00000000', '0.00000000'],
    ['deepseek-reasoner', 1_000_000, 1_000_000, '2.74000000', '0.00782857'],
  ])('%s with %d in and %d out', (model, input, output, usd, bch) => {
    const e = estimateModelCost(model, input, output)!;
    expect(formatUSD(e.usd)).toBe(usd);
    expect(formatBCH(e.bch)).toBe(bch);
  });

  it.each(['GPT-4o', 'claude-opus-4-6', 'toString', ''])('%s has no estimate', (model) => {
    expect(estimateModelCost(model, 1000, 1000)).toBeNull();
  });

  it('keeps the breakdown', () => {
    expect(estimateModelCost('gpt-4o', 1000, 500)!.breakdown).toEqual({ inputCostUSD: 0.0025, outputCostUSD: 0.005 });
  });
});

const hex = (b: Uint8Array) => [...b].map((x) => x.toString(16).padStart(2, '0')).join('');

describe('participant signatures', () => {
  const secret = new Uint8Array(32).fill(7);
  const publicKey = hex(ed25519.getPublicKey(secret));
  const contentHash = 'a3f1c2d4e5b6978812345678900abcdef0123456789abcdef0123456789abcd';
  const signature = hex(ed25519.sign(new TextEncoder().encode(contentHash), secret));

  it('a signed block verifies', () => {
    expect(signatureHolds(contentHash, publicKey, signature)).toBe(true);
    expect(signatureHolds(contentHash, publicKey.toUpperCase(), signature)).toBe(true);
  });

  it.each([
    ['a tampered content hash', contentHash.replace('a3', 'a4'), publicKey, signature],
    ['a tampered signature', contentHash, publicKey, signature.slice(0, -2) + (signature.endsWith('00') ? '01' : '00')],
    ['another key', contentHash, hex(ed25519.getPublicKey(new Uint8Array(32).fill(8))), signature],
    ['no content hash', '', publicKey, signature],
    ['a short key', contentHash, publicKey.slice(2), signature],
    ['not hex', contentHash, publicKey, 'zz' + signature.slice(2)],
    ['a number', contentHash, 5, signature],
  ])('%s does not verify', (_, hash, key, sig) => {
    expect(signatureHolds(hash, key, sig)).toBe(false);
  });
});
