// What the wallet scenarios share about the development build's scripted wallet (fakeWallet.ts),
// which stands in for WalletConnect: its key, the project id typed to pair it, Nova's wallet it
// owns, an address to pay, and a transaction as the backend prepares it for the wallet to sign.
import { createECDH } from 'node:crypto';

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
