// Whether a participant's signature holds: an Ed25519 signature (hex) by the participant's public
// key (hex) over the block's content hash as UTF-8 text. Anything malformed does not verify.
import { ed25519 } from '@noble/curves/ed25519.js';

const HEX = /^(?:[0-9a-fA-F]{2})+$/;

function hexBytes(text: string): Uint8Array | null {
  if (!HEX.test(text)) return null;
  const out = new Uint8Array(text.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.slice(i * 2, i * 2 + 2), 16);
  return out;
}

export function signatureHolds(contentHash: unknown, publicKey: unknown, signature: unknown): boolean {
  if (typeof contentHash !== 'string' || !contentHash || typeof publicKey !== 'string' || typeof signature !== 'string') {
    return false;
  }
  const key = hexBytes(publicKey);
  const sig = hexBytes(signature);
  if (!key || key.length !== 32 || !sig || sig.length !== 64) return false;
  try {
    return ed25519.verify(sig, new TextEncoder().encode(contentHash), key);
  } catch {
    return false;
  }
}
