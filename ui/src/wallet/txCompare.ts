// The comparison of a wallet-signed transaction with the one the backend prepared, as a report of
// lines and a verdict. The transaction decoder is loaded on the first comparison.
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import type { DecodedTransaction } from './txDecode';

const BYTES = /^<Uint8Array: 0x([0-9a-f]*)>$/;
const BIGINT = /^<bigint: ([0-9]+)n>$/;

/**
 * Parses a prepared transaction's JSON text, turning "<Uint8Array: 0x…>" texts into byte arrays
 * and "<bigint: …n>" texts into big integers. Throws the JSON parser's error.
 */
export function parseWcTransaction(text: string): unknown {
  return JSON.parse(text, (_key, value: unknown) => {
    if (typeof value !== 'string') return value;
    const bytes = BYTES.exec(value);
    if (bytes && bytes[1].length % 2 === 0) return hexToBytes(bytes[1]);
    const big = BIGINT.exec(value);
    if (big) return BigInt(big[1]);
    return value;
  });
}

export interface ValidationResult {
  valid: boolean;
  report: string;
}

type Decoder = (hex: string) => DecodedTransaction | string;
let decoderPromise: Promise<Decoder> | null = null;

/** The transaction decoder, loaded on first use. */
export function loadDecoder(): Promise<Decoder> {
  decoderPromise ??= import('./txDecode').then((lib) => (hex: string) => {
    const bin = lib.hexToBin(hex);
    return bin ? lib.decodeTransaction(bin) : 'invalid hexadecimal text';
  });
  return decoderPromise;
}

function asHex(v: unknown): string {
  if (v instanceof Uint8Array) return bytesToHex(v);
  return String(v ?? '');
}

function asBig(v: unknown): bigint {
  if (typeof v === 'bigint') return v;
  if (typeof v === 'number' || typeof v === 'string' || typeof v === 'boolean') return BigInt(v);
  throw new Error(`Cannot convert ${String(v)} to a BigInt`);
}

function record(v: unknown): Record<string, unknown> | undefined {
  return v && typeof v === 'object' ? (v as Record<string, unknown>) : undefined;
}

/**
 * Compares the signed transaction (hex) with the comparison copy of the prepared one (the value
 * `parseWcTransaction` gave, or null when the prepared text could not be read). Valid exactly when
 * no line names a MISMATCH, something MISSING or an EMPTY! input. Without a prepared transaction
 * to compare with, nothing is valid.
 */
export async function validateSignedTransaction(signedHex: string, copy: unknown): Promise<ValidationResult> {
  try {
    const decode = await loadDecoder();
    const signed = decode(signedHex);
    if (typeof signed === 'string') return { valid: false, report: `Failed to decode signed tx: ${signed}` };
    const lines: string[] = [];
    lines.push(`Signed tx: ${signedHex.length / 2} bytes, ${signed.inputs.length} inputs, ${signed.outputs.length} outputs`);
    const orig = record(record(copy)?.transaction);
    const origOutputs = Array.isArray(orig?.outputs) ? (orig.outputs as unknown[]) : undefined;
    if (!orig || !origOutputs || origOutputs.length === 0) {
      lines.push('WARNING: No original transaction for comparison');
      signed.outputs.forEach((o, p) => {
        lines.push(`Out${p}: lock=${bytesToHex(o.lockingBytecode).slice(0, 40)}... val=${o.valueSatoshis}`);
        if (o.token) {
          lines.push(`  token: cat=${bytesToHex(o.token.category).slice(0, 16)}... cap=${o.token.nft ? o.token.nft.capability : 'ft'}`);
        }
      });
      // Nothing was compared: the wallet's transaction is not broadcast.
      lines.push('Original transaction MISSING: nothing to compare the signed tx with');
      return { valid: false, report: lines.join('\n') };
    }
    const n = signed.outputs.length;
    const m = origOutputs.length;
    if (n !== m) lines.push(`OUTPUT COUNT MISMATCH: signed=${n} orig=${m}`);
    for (let p = 0; p < Math.max(n, m); p++) {
      const s = signed.outputs[p];
      const o = record(origOutputs[p]);
      if (!s) {
        lines.push(`Out${p}: MISSING in signed tx`);
        continue;
      }
      if (!o) {
        lines.push(`Out${p}: EXTRA in signed tx`);
        continue;
      }
      const sLock = bytesToHex(s.lockingBytecode);
      const oLock = asHex(o.lockingBytecode).toLowerCase();
      const lockOk = sLock === oLock;
      if (!lockOk) lines.push(`Out${p} LOCK MISMATCH: signed=${sLock.slice(0, 40)} orig=${oLock.slice(0, 40)}`);
      const oValue = asBig(o.valueSatoshis);
      const valueOk = s.valueSatoshis === oValue;
      if (!valueOk) lines.push(`Out${p} VALUE MISMATCH: signed=${s.valueSatoshis} orig=${oValue}`);
      const oToken = record(o.token);
      if (s.token && oToken) {
        const sCat = bytesToHex(s.token.category);
        const oCat = asHex(oToken.category).toLowerCase();
        if (sCat !== oCat) lines.push(`Out${p} TOKEN CAT MISMATCH: signed=${sCat} orig=${oCat}`);
        const oNft = record(oToken.nft);
        const sCap = s.token.nft ? s.token.nft.capability : 'none';
        const oCap = oNft ? String(oNft.capability ?? 'none') : 'none';
        if (sCap !== oCap) lines.push(`Out${p} NFT CAP MISMATCH: signed=${sCap} orig=${oCap}`);
        if (s.token.nft && oNft) {
          // A commitment that the signed token dropped or added counts as changed.
          const sCom = bytesToHex(s.token.nft.commitment);
          const oCom = oNft.commitment === undefined ? '' : asHex(oNft.commitment).toLowerCase();
          if (sCom !== oCom) lines.push(`Out${p} COMMITMENT MISMATCH: signed=${sCom} orig=${oCom}`);
        }
        const oAmount = oToken.amount === undefined ? 0n : asBig(oToken.amount);
        if (s.token.amount !== oAmount) lines.push(`Out${p} TOKEN AMOUNT MISMATCH: signed=${s.token.amount} orig=${oAmount}`);
      } else if (s.token) {
        lines.push(`Out${p}: signed has token, orig does not`);
        lines.push(`Out${p} TOKEN MISMATCH: token added by the wallet`);
      } else if (oToken) {
        lines.push(`Out${p}: signed MISSING token (orig has one)`);
      }
      if (lockOk && valueOk) lines.push(`Out${p}: OK (lock=${sLock.slice(0, 20)}... val=${s.valueSatoshis})`);
    }
    const origInputs = Array.isArray(orig.inputs) ? (orig.inputs as unknown[]) : [];
    if (signed.inputs.length !== origInputs.length) {
      lines.push(`INPUT COUNT MISMATCH: signed=${signed.inputs.length} orig=${origInputs.length}`);
    }
    if (signed.inputs.length > 0 && origInputs.length > 0) {
      const sUnlock = bytesToHex(signed.inputs[0].unlockingBytecode);
      const oUnlock = asHex(record(origInputs[0])?.unlockingBytecode).toLowerCase();
      if (sUnlock === oUnlock) {
        lines.push(`In0 (covenant): OK (${sUnlock.length / 2} bytes)`);
      } else {
        lines.push(`In0 UNLOCK MISMATCH: signed=${sUnlock.length / 2}B orig=${oUnlock.length / 2}B`);
        lines.push(`  signed: ${sUnlock.slice(0, 60)}...`);
        lines.push(`  orig:   ${oUnlock.slice(0, 60)}...`);
      }
    }
    for (let p = 1; p < signed.inputs.length; p++) {
      const bytes = signed.inputs[p].unlockingBytecode.length;
      lines.push(`In${p} (P2PKH): ${bytes} bytes ${bytes === 0 ? 'EMPTY!' : 'signed'}`);
    }
    const valid = !lines.some((l) => l.includes('MISMATCH') || l.includes('MISSING') || l.includes('EMPTY!'));
    return { valid, report: lines.join('\n') };
  } catch (error) {
    return { valid: false, report: `Validation error: ${error instanceof Error ? error.message : String(error)}` };
  }
}
