// A decoder of serialized Bitcoin Cash transactions with CashTokens outputs, enough for comparing
// a signed transaction with a prepared one. Byte arrays in the result are in the order wallets and
// the backend write them: transaction hashes and token categories reversed from the wire.
// Pure code: the page's security policy runs no WebAssembly.

export interface DecodedToken {
  category: Uint8Array;
  amount: bigint;
  nft?: { capability: 'none' | 'mutable' | 'minting'; commitment: Uint8Array };
}
export interface DecodedInput {
  outpointTransactionHash: Uint8Array;
  outpointIndex: number;
  unlockingBytecode: Uint8Array;
  sequenceNumber: number;
}
export interface DecodedOutput {
  valueSatoshis: bigint;
  lockingBytecode: Uint8Array;
  token?: DecodedToken;
}
export interface DecodedTransaction {
  version: number;
  inputs: DecodedInput[];
  outputs: DecodedOutput[];
  locktime: number;
}

class Reader {
  index = 0;
  constructor(private readonly bin: Uint8Array) {}
  bytes(n: number, what: string): Uint8Array {
    if (n < 0 || this.index + n > this.bin.length) throw new Error(`Not enough bytes for ${what}`);
    const out = this.bin.slice(this.index, this.index + n);
    this.index += n;
    return out;
  }
  uint32(what: string): number {
    const b = this.bytes(4, what);
    return (b[0] | (b[1] << 8) | (b[2] << 16)) + b[3] * 0x1000000;
  }
  uint64(what: string): bigint {
    const b = this.bytes(8, what);
    let v = 0n;
    for (let i = 7; i >= 0; i--) v = (v << 8n) | BigInt(b[i]);
    return v;
  }
  compact(what: string): bigint {
    const first = this.bytes(1, what)[0];
    if (first < 0xfd) return BigInt(first);
    const size = first === 0xfd ? 2 : first === 0xfe ? 4 : 8;
    const b = this.bytes(size, what);
    let v = 0n;
    for (let i = size - 1; i >= 0; i--) v = (v << 8n) | BigInt(b[i]);
    // The shortest form only.
    const min = size === 2 ? 0xfdn : size === 4 ? 0x10000n : 0x100000000n;
    if (v < min) throw new Error(`Non-minimal length for ${what}`);
    return v;
  }
  count(what: string): number {
    const v = this.compact(what);
    if (v > BigInt(this.remaining())) throw new Error(`Not enough bytes for ${what}`);
    return Number(v);
  }
  remaining(): number {
    return this.bin.length - this.index;
  }
}

const CAPABILITIES = ['none', 'mutable', 'minting'] as const;

function readToken(r: Reader): DecodedToken {
  const category = r.bytes(32, 'token category').reverse();
  const bits = r.bytes(1, 'token bitfield')[0];
  if (bits & 0x80) throw new Error('Invalid token prefix: reserved bit set');
  const capabilityInt = bits & 0x0f;
  if (capabilityInt > 2) throw new Error('Invalid token prefix: unknown capability');
  const hasNft = (bits & 0x20) !== 0;
  const hasCommitment = (bits & 0x40) !== 0;
  const hasAmount = (bits & 0x10) !== 0;
  if (hasCommitment && !hasNft) throw new Error('Invalid token prefix: commitment without NFT');
  if (!hasNft && capabilityInt !== 0) throw new Error('Invalid token prefix: capability without NFT');
  if (!hasNft && !hasAmount) throw new Error('Invalid token prefix: no tokens');
  let commitment: Uint8Array = new Uint8Array();
  if (hasCommitment) {
    commitment = r.bytes(r.count('token commitment'), 'token commitment');
    if (commitment.length === 0) throw new Error('Invalid token prefix: empty commitment');
  }
  const amount = hasAmount ? r.compact('token amount') : 0n;
  if (hasAmount && (amount < 1n || amount > 0x7fffffffffffffffn)) throw new Error('Invalid token prefix: amount out of range');
  return hasNft ? { category, amount, nft: { capability: CAPABILITIES[capabilityInt], commitment } } : { category, amount };
}

function readOutput(r: Reader): DecodedOutput {
  const valueSatoshis = r.uint64('output value');
  const length = r.count('output locking bytecode');
  const script = new Reader(r.bytes(length, 'output locking bytecode'));
  let token: DecodedToken | undefined;
  if (length > 0 && script.bytes(1, 'token prefix')[0] === 0xef) {
    token = readToken(script);
  } else {
    script.index = 0;
  }
  const lockingBytecode = script.bytes(script.remaining(), 'locking bytecode');
  return token ? { valueSatoshis, lockingBytecode, token } : { valueSatoshis, lockingBytecode };
}

/** The transaction in `bin`, or a text naming why it is none. */
export function decodeTransaction(bin: Uint8Array): DecodedTransaction | string {
  try {
    const r = new Reader(bin);
    const version = r.uint32('version');
    const inputs: DecodedInput[] = [];
    for (let i = 0, n = r.count('input count'); i < n; i++) {
      const outpointTransactionHash = r.bytes(32, 'outpoint hash').reverse();
      const outpointIndex = r.uint32('outpoint index');
      const unlockingBytecode = r.bytes(r.count('unlocking bytecode'), 'unlocking bytecode');
      const sequenceNumber = r.uint32('sequence number');
      inputs.push({ outpointTransactionHash, outpointIndex, unlockingBytecode, sequenceNumber });
    }
    const outputs: DecodedOutput[] = [];
    for (let i = 0, n = r.count('output count'); i < n; i++) outputs.push(readOutput(r));
    const locktime = r.uint32('locktime');
    if (r.remaining() !== 0) return `Transaction decoding error: ${r.remaining()} unexpected bytes after the transaction`;
    return { version, inputs, outputs, locktime };
  } catch (e) {
    return `Transaction decoding error: ${e instanceof Error ? e.message : String(e)}`;
  }
}

export function hexToBin(hex: string): Uint8Array | null {
  if (hex.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(hex)) return null;
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return out;
}
