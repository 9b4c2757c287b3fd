// Signed messages of the owner's wallet: the Bitcoin signed-message digest and the recovery of the
// signer's public key from a wallet's Base64 signature. The curve code loads on first use.
import { sha256 } from '@noble/hashes/sha2.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

const PREFIX = new TextEncoder().encode('\x18Bitcoin Signed Message:\n');

function varint(n: number): Uint8Array {
  if (n < 253) return Uint8Array.of(n);
  if (n <= 0xffff) return Uint8Array.of(253, n & 0xff, n >> 8);
  throw new Error(`Varint too large: ${n}`);
}

/** SHA-256 twice over the prefix, the message's length and the UTF-8 message. */
export function bitcoinMessageHash(message: string): Uint8Array {
  const body = new TextEncoder().encode(message);
  const length = varint(body.length);
  const all = new Uint8Array(PREFIX.length + length.length + body.length);
  all.set(PREFIX, 0);
  all.set(length, PREFIX.length);
  all.set(body, PREFIX.length + length.length);
  return sha256(sha256(all));
}

function base64ToBytes(text: string): Uint8Array {
  const raw = atob(text);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

/** The compressed public key (66 lowercase hex digits) that made the signature of `message`. */
export async function recoverMessagePublicKey(message: string, signatureBase64: string): Promise<string> {
  const sig = base64ToBytes(signatureBase64);
  if (sig.length !== 65) throw new Error(`Invalid signature length: expected 65 bytes, got ${sig.length}`);
  const flag = sig[0];
  if (flag < 27 || flag > 34) throw new Error(`Invalid recovery flag: ${flag} (expected 27-34)`);
  const recovery = (flag - 27) % 4;
  const { secp256k1 } = await import('@noble/curves/secp256k1.js');
  const point = secp256k1.Signature.fromBytes(sig.slice(1), 'compact')
    .addRecoveryBit(recovery)
    .recoverPublicKey(bitcoinMessageHash(message));
  return bytesToHex(point.toBytes(true));
}

/**
 * Whether the public key is the one behind a pay-to-public-key-hash cash address: the key's
 * HASH160 is the address's payload. Any other address, or a key that is no hex text, gives false.
 */
export async function keyMatchesAddress(publicKeyHex: string, address: string): Promise<boolean> {
  if (!/^[0-9a-fA-F]+$/.test(publicKeyHex) || publicKeyHex.length % 2 !== 0) return false;
  const { decodeCashAddress } = await import('@bitauth/libauth/build/lib/address/cash-address.js');
  const decoded = decodeCashAddress(address);
  if (typeof decoded === 'string') return false;
  if (decoded.type !== 'p2pkh' && decoded.type !== 'p2pkhWithTokens') return false;
  return bytesToHex(ripemd160(sha256(hexToBytes(publicKeyHex)))) === bytesToHex(decoded.payload);
}
