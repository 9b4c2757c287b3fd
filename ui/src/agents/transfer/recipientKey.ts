// The recipient's public key, checked before a transfer is prepared: the velm's data is encrypted
// for this key and the NFT goes to the address, so a key that is malformed, or that is not the
// key of a pay-to-public-key-hash address, would hand the velm to nobody, for good.
import {
  decodeCashAddressFormat,
  decodeCashAddressFormatWithoutPrefix,
} from '@bitauth/libauth/build/lib/address/cash-address.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

export const KEY_FORMAT_REFUSAL = 'Invalid recipient public key: it must be 02 or 03 followed by 64 hex characters.';
export const KEY_ADDRESS_REFUSAL =
  'The recipient public key does not belong to the recipient address. Please check both with the recipient before transferring.';

const KEY = /^0[23][0-9a-fA-F]{64}$/;

/** The public-key hash of a P2PKH cash address (with or without its token support), else null. */
export function p2pkhHash(address: string): string | null {
  const decoded = address.includes(':')
    ? decodeCashAddressFormat(address)
    : decodeCashAddressFormatWithoutPrefix(address, ['bitcoincash', 'bchtest', 'bchreg']);
  if (typeof decoded === 'string') return null;
  const type = decoded.version >> 3;
  if ((type !== 0 && type !== 2) || decoded.payload.length !== 20) return null;
  return bytesToHex(decoded.payload);
}

/** Why the key cannot receive a velm sent to the address, or null when it can. */
export function recipientKeyProblem(address: string, key: string): string | null {
  if (!KEY.test(key)) return KEY_FORMAT_REFUSAL;
  const hash = p2pkhHash(address.trim());
  if (hash !== null && bytesToHex(ripemd160(sha256(hexToBytes(key.toLowerCase())))) !== hash) return KEY_ADDRESS_REFUSAL;
  return null;
}
