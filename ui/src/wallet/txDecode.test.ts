// The transaction decoder on hand-made bytes: token prefixes, categories in display order, and
// the texts for bytes that are no transaction.
import { describe, expect, it } from 'vitest';
import { decodeTransaction, hexToBin } from './txDecode';

const le32 = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff];
const le64 = (n: number) => [...le32(n), 0, 0, 0, 0];
const hash = Array.from({ length: 32 }, (_, i) => i);

function tx(outputScript: number[], extra: number[] = []): Uint8Array {
  return Uint8Array.from([
    ...le32(2),
    1, ...hash, ...le32(5), 1, 0x51, ...le32(0xffffffff),
    1, ...le64(1000), outputScript.length, ...outputScript,
    ...le32(0),
    ...extra,
  ]);
}

describe('decodeTransaction', () => {
  it('reads inputs, outputs and an NFT with commitment and amount', () => {
    const category = Array.from({ length: 32 }, (_, i) => 0xa0 + (i % 16));
    const script = [0xef, ...category, 0x70 | 0x02, 2, 0x0a, 0x0b, 7, 0x76, 0xa9];
    const decoded = decodeTransaction(tx(script));
    if (typeof decoded === 'string') throw new Error(decoded);
    expect(decoded.version).toBe(2);
    expect(decoded.inputs[0].outpointTransactionHash).toEqual(Uint8Array.from(hash).reverse());
    expect(decoded.inputs[0].outpointIndex).toBe(5);
    expect(decoded.inputs[0].sequenceNumber).toBe(0xffffffff);
    expect(decoded.outputs[0]).toEqual({
      valueSatoshis: 1000n,
      lockingBytecode: Uint8Array.of(0x76, 0xa9),
      token: { category: Uint8Array.from(category).reverse(), amount: 7n, nft: { capability: 'minting', commitment: Uint8Array.of(10, 11) } },
    });
  });

  it('gives a text for bytes that are no transaction', () => {
    const cases: Array<[Uint8Array, RegExp]> = [
      [tx([0x51]).slice(0, 20), /^Transaction decoding error: Not enough bytes for outpoint hash$/],
      [tx([0x51], [0]), /1 unexpected bytes after the transaction/],
      [tx([0xef, ...hash, 0x80]), /reserved bit/],
      [tx([0xef, ...hash, 0x00]), /no tokens/],
      [tx([0xef, ...hash, 0x03]), /unknown capability/],
      [tx([0xef, ...hash, 0x60, 0]), /empty commitment/],
      [Uint8Array.from([...le32(2), 0xfd, 1, 0]), /Non-minimal length for input count/],
    ];
    for (const [bin, text] of cases) expect(decodeTransaction(bin)).toMatch(text);
    expect(hexToBin('abc')).toBeNull();
    expect(hexToBin('zz')).toBeNull();
  });
});
