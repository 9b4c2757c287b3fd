// What the wallet scenarios share about the development build's scripted wallet (fakeWallet.ts),
// which stands in for WalletConnect: its key, the project id typed to pair it, Nova's wallet it
// owns, an address to pay, and a transaction as the backend prepares it for the wallet to sign.
import { createECDH, createHash } from 'node:crypto';

// The scripted wallet's key: its public key is the owner's key of Nova's wallet.
const ecdh = createECDH('secp256k1');
ecdh.setPrivateKey(Buffer.from('11'.repeat(32), 'hex'));
export const OWNER_PUBKEY = ecdh.getPublicKey('hex', 'compressed');
export const PROJECT_ID = '3f2a9c1b7d8e4f60a1b2c3d4e5f60718';
// A destination: an address that decodes, as the shell sends no other.
export const DEST = 'bitcoincash:qp5huqm8qe5lfhuvvtw8gqkxls33zj6nsqjv5jhrcn';
export const NOVA_ADDRESS = 'bitcoincash:pvqx8eeqsfd3xvdsu3y6lp7n4njc8nj7ev5xq3zjqe';

const b = (hex) => `<Uint8Array: 0x${hex}>`;
const n = (v) => `<bigint: ${v}n>`;
/**
 * The transaction as the backend prepares it, as its JSON text: the contract's coin with its
 * unlocking code, the owner's coin for the wallet to sign; the payment of `paymentSats` and the
 * change. `userPrompt` is what the wallet shows.
 */
export const preparedTransaction = (paymentSats, userPrompt) =>
  JSON.stringify({
    transaction: {
      version: 2,
      locktime: 0,
      inputs: [
        { outpointIndex: 0, outpointTransactionHash: b('01'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('51') },
        { outpointIndex: 1, outpointTransactionHash: b('02'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('') },
      ],
      outputs: [
        { lockingBytecode: b('76a914' + '22'.repeat(20) + '88ac'), valueSatoshis: n(paymentSats) },
        { lockingBytecode: b('a914' + '11'.repeat(20) + '87'), valueSatoshis: n(94456000) },
      ],
    },
    sourceOutputs: [],
    broadcast: false,
    userPrompt,
  });

// The fields of a prepared transaction's text: "<Uint8Array: 0x..>" bytes and "<bigint: ..n>" numbers.
const bytesOf = (v) => Buffer.from(/^<Uint8Array: 0x([0-9a-f]*)>$/.exec(v)[1], 'hex');
const bigOf = (v) => BigInt(/^<bigint: (\d+)n>$/.exec(v)[1]);
const u32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n);
  return b;
};
const varint = (n) => (n < 0xfd ? Buffer.from([n]) : Buffer.concat([Buffer.from([0xfd]), Buffer.from([n & 0xff, n >> 8])]));
const withLength = (b) => Buffer.concat([varint(b.length), b]);

/**
 * The id of the transaction the scripted wallet signs from a prepared transaction's text: it keeps
 * the contract's unlocking code and fills each of its own inputs with 98 bytes of 0x41 + index.
 * A scripted Electrum server may answer another id: the program keeps this one.
 */
export function scriptedTxid(prepared) {
  const { transaction: tx } = JSON.parse(prepared);
  const parts = [u32(tx.version), varint(tx.inputs.length)];
  tx.inputs.forEach((input, i) => {
    const unlocking = bytesOf(input.unlockingBytecode);
    const code = i > 0 || unlocking.length === 0 ? Buffer.alloc(98, 0x41 + i) : unlocking;
    parts.push(Buffer.from(bytesOf(input.outpointTransactionHash)).reverse(), u32(input.outpointIndex), withLength(code), u32(input.sequenceNumber));
  });
  parts.push(varint(tx.outputs.length));
  for (const output of tx.outputs) {
    const value = Buffer.alloc(8);
    value.writeBigUInt64LE(bigOf(output.valueSatoshis));
    parts.push(value, withLength(bytesOf(output.lockingBytecode)));
  }
  parts.push(u32(tx.locktime));
  return txidOf(Buffer.concat(parts).toString('hex'));
}

/** A transaction's id: the double SHA-256 of its bytes (hex), reversed. */
export function txidOf(hex) {
  const once = createHash('sha256').update(Buffer.from(hex, 'hex')).digest();
  return Buffer.from(createHash('sha256').update(once).digest()).reverse().toString('hex');
}

/**
 * A page script: the scripted Electrum server, which answers the version and closes the socket at
 * any other request (so a broadcast's answer is lost); no explorer reachable. Every request is kept
 * in `window.__electrum`.
 */
export const ELECTRUM_CLOSES = `
    window.__electrum = [];
    window.fetch = () => Promise.reject(new TypeError('Failed to fetch'));
    window.WebSocket = class {
      constructor(url) { this.url = url; setTimeout(() => this.onopen && this.onopen(), 10); }
      send(text) {
        const msg = JSON.parse(text);
        window.__electrum.push({ url: this.url, method: msg.method, params: msg.params });
        if (msg.method === 'server.version') setTimeout(() => this.onmessage && this.onmessage({ data: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: ['Fake', '1.4'] }) }), 10);
        else setTimeout(() => this.onclose && this.onclose(), 10);
      }
      close() {}
    };`;
