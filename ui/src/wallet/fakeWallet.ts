// A scripted owner's wallet in place of the WalletConnect sign client, for tests and development
// builds only (nothing in the program imports it). It approves or rejects pairings, names or
// withholds its public key, signs messages with its own test key, and signs prepared transactions
// faithfully, or with an alteration, or without a signature, or not at all.
import { encodeCashAddress } from '@bitauth/libauth/build/lib/address/cash-address.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import type { TransactionCommon } from '@bitauth/libauth';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { bitcoinMessageHash } from './walletMessage';
import { parseWcTransaction } from './txCompare';
import { decodeTransaction, hexToBin as maybeBin } from './txDecode';
import type { SignClientLike, WcReason, WcSession } from './walletConnectService';

export interface FakeWalletScript {
  /** The wallet's cash address, with its "bitcoincash:" prefix (that of its key when not given). */
  address?: string;
  /** The pairing: approved, declined by the user, or approved without a usable account. */
  pairing?: 'approve' | 'reject' | 'no-address' | 'no-uri';
  /** Whether "bch_getAddresses" names the public key. */
  namesKey?: boolean;
  /** The wallet's secret key (32 bytes, hex); its public key is what the wallet names or signs with. */
  secretKeyHex?: string;
  /** How "bch_signMessage" answers. */
  messageSigning?: 'approve' | 'reject';
  /** How "bch_signTransaction" answers. */
  signing?: 'approve' | 'reject' | 'no-signature';
  /** Changes the transaction before it is signed (outputs altered, a signature dropped, ...). */
  alter?: (tx: TransactionCommon) => void;
  /** Sessions the client has stored from an earlier run, and which of them answer the ping. */
  stored?: Array<{ session: WcSession; alive: boolean }>;
}

export const TEST_SECRET_KEY = '1111111111111111111111111111111111111111111111111111111111111111';

export interface FakeWallet extends SignClientLike {
  script: FakeWalletScript;
  calls: Array<{ method: string; topic: string; params: unknown }>;
  disconnected: Array<{ topic: string; reason: WcReason }>;
  deleted: string[];
  /** Sends a session event or a deletion, as the relay would. */
  emit(event: 'session_delete' | 'session_event', payload: unknown): void;
  publicKeyHex(): string;
}

function hexToBin(hex: string): Uint8Array {
  const bin = maybeBin(hex);
  if (!bin) throw new Error(`not hex: ${hex}`);
  return bin;
}

export function publicKeyOf(secretKeyHex: string): string {
  return bytesToHex(secp256k1.getPublicKey(hexToBin(secretKeyHex), true));
}

/** The pay-to-public-key-hash cash address of a secret key. */
export function addressOf(secretKeyHex: string): string {
  const payload = ripemd160(sha256(hexToBin(publicKeyOf(secretKeyHex))));
  return encodeCashAddress({ prefix: 'bitcoincash', type: 'p2pkh', payload }).address;
}

/** A Base64 message signature as wallets give it: flag byte (compressed key), r, s. */
export function signMessageWith(secretKeyHex: string, message: string): string {
  const sig = secp256k1.sign(bitcoinMessageHash(message), hexToBin(secretKeyHex), { prehash: false, format: 'recovered' });
  // 'recovered' is the recovery bit followed by r and s.
  const out = new Uint8Array(65);
  out[0] = 27 + 4 + sig[0];
  out.set(sig.slice(1), 1);
  return btoa(String.fromCharCode(...out));
}

let pairingCounter = 0;

export function createFakeWallet(script: FakeWalletScript = {}): FakeWallet {
  const handlers: Record<string, Array<(e: unknown) => void>> = {};
  const stored = [...(script.stored ?? [])];
  const secret = () => script.secretKeyHex ?? TEST_SECRET_KEY;
  const address = () => script.address ?? addressOf(secret());
  const wallet: FakeWallet = {
    script,
    calls: [],
    disconnected: [],
    deleted: [],
    session: {
      getAll: () => stored.map((s) => s.session),
      delete: (topic: string) => {
        wallet.deleted.push(topic);
      },
    },
    async ping({ topic }) {
      const s = stored.find((x) => x.session.topic === topic);
      if (!s?.alive) throw new Error('ping timeout');
    },
    async disconnect({ topic, reason }) {
      wallet.disconnected.push({ topic, reason });
      const s = stored.find((x) => x.session.topic === topic);
      if (s && !s.alive) throw new Error('no such session on the relay');
    },
    on(event, handler) {
      (handlers[event] ??= []).push(handler);
    },
    async connect() {
      const pairing = script.pairing ?? 'approve';
      if (pairing === 'no-uri') return { uri: undefined, approval: async () => ({ topic: 'x', namespaces: {} }) };
      pairingCounter += 1;
      const topic = `fake${String(pairingCounter).padStart(4, '0')}topic${'0'.repeat(52)}`;
      const uri = `wc:${topic}@2?relay-protocol=irn&symKey=${'ab'.repeat(32)}`;
      return {
        uri,
        approval: async () => {
          if (pairing === 'reject') throw new Error('User rejected the request.');
          const accounts = pairing === 'no-address' ? ['bch'] : [`bch:${address()}`];
          return { topic, namespaces: { bch: { accounts } } };
        },
      };
    },
    async request({ topic, request: { method, params } }) {
      wallet.calls.push({ method, topic, params });
      switch (method) {
        case 'bch_getAddresses':
          return [script.namesKey ? { address: address(), publicKey: publicKeyOf(secret()) } : { address: address() }];
        case 'bch_signMessage':
          if (script.messageSigning === 'reject') throw new Error('User rejected the request.');
          return signMessageWith(secret(), (params as { message: string }).message);
        case 'bch_getBalance_V0':
          return { confirmed: 1000 };
        case 'bch_getTokens_V0':
          return [];
        case 'bch_signTransaction': {
          const signing = script.signing ?? 'approve';
          if (signing === 'reject') throw new Error('User rejected the request.');
          if (signing === 'no-signature') return { signedTransactionHash: 'ff'.repeat(32) };
          const prepared = parseWcTransaction(JSON.stringify(params)) as { transaction: TransactionCommon };
          const tx = structuredClone(prepared.transaction);
          tx.inputs.forEach((input, i) => {
            // The wallet signs its own inputs; the covenant input keeps its prepared unlocking code.
            if (i > 0 || input.unlockingBytecode.length === 0) {
              input.unlockingBytecode = new Uint8Array(98).fill(0x41 + i);
            }
          });
          script.alter?.(tx);
          // The encoder (with its WebAssembly) loads only where a test signs transactions.
          const { encodeTransaction } = await import('@bitauth/libauth');
          const signed = bytesToHex(encodeTransaction(tx));
          const check = decodeTransaction(hexToBin(signed));
          if (typeof check === 'string') throw new Error(`fake wallet built a broken tx: ${check}`);
          return { signedTransaction: signed, signedTransactionHash: 'ee'.repeat(32) };
        }
        default:
          throw new Error(`Unsupported method ${method}`);
      }
    },
    emit(event, payload) {
      for (const h of handlers[event] ?? []) h(payload);
    },
    publicKeyHex: () => publicKeyOf(secret()),
  };
  return wallet;
}
