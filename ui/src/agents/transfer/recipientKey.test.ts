import { describe, expect, it } from 'vitest';
import { encodeCashAddress } from '@bitauth/libauth/build/lib/address/cash-address.js';
import { addressOf, publicKeyOf, TEST_SECRET_KEY } from '../../wallet/fakeWallet';
import { KEY_ADDRESS_REFUSAL, KEY_FORMAT_REFUSAL, p2pkhHash, recipientKeyProblem } from './recipientKey';

const key = publicKeyOf(TEST_SECRET_KEY);
const address = addressOf(TEST_SECRET_KEY);
const otherKey = publicKeyOf('22'.repeat(32));
const hash = p2pkhHash(address)!;
const tokenAddress = encodeCashAddress({ prefix: 'bitcoincash', type: 'p2pkhWithTokens', payload: Uint8Array.from(Buffer.from(hash, 'hex')) }).address;
const scriptAddress = encodeCashAddress({ prefix: 'bitcoincash', type: 'p2sh', payload: new Uint8Array(20).fill(7) }).address;

describe('recipient key', () => {
  it.each([
    ['the key of the address', address, key, null],
    ['upper-case hex of the key', address, key.toUpperCase(), null],
    ['the address without its prefix', address.slice('bitcoincash:'.length), key, null],
    ['the token-aware address of the key', tokenAddress, key, null],
    ['another key for the address', address, otherKey, KEY_ADDRESS_REFUSAL],
    ['another key for the token-aware address', tokenAddress, otherKey, KEY_ADDRESS_REFUSAL],
    ['a script address: no hash to compare', scriptAddress, otherKey, null],
    ['an address that does not decode is left to the backend', 'bitcoincash:qnot-an-address', otherKey, null],
    ['an uncompressed prefix', address, '04' + key.slice(2), KEY_FORMAT_REFUSAL],
    ['one digit short', address, key.slice(0, 65), KEY_FORMAT_REFUSAL],
    ['a blank around it', address, ` ${key}`, KEY_FORMAT_REFUSAL],
    ['not hex', address, key.slice(0, 65) + 'g', KEY_FORMAT_REFUSAL],
    ['empty', address, '', KEY_FORMAT_REFUSAL],
  ])('%s', (_name, addr, k, expected) => {
    expect(recipientKeyProblem(addr, k)).toBe(expected);
  });
});
