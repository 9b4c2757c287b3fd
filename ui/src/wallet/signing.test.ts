// Signing a prepared transaction through the scripted wallet: the comparison report and verdict
// for every kind of change, the diagnostic copies, and the refusal before any broadcast.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TransactionCommon } from '@bitauth/libauth';
import { createFakeBridge } from '../shell/fakeBridge';
import { createFakeWallet } from './fakeWallet';
import type { FakeWalletScript } from './fakeWallet';
import { parseWcTransaction, validateSignedTransaction } from './txCompare';
import * as wc from './walletConnectService';
import { BroadcastFailure } from './broadcastFailure';
import { transactionId, type BroadcastOutcome } from './broadcast';
import { configureWallet, resetWalletSettings } from './walletSettings';

const b = (hex: string) => `<Uint8Array: 0x${hex}>`;
const n = (v: number | bigint) => `<bigint: ${v}n>`;
const CATEGORY = 'ab'.repeat(32);
const COVENANT_LOCK = 'a914' + '11'.repeat(20) + '87';
const OWNER_LOCK = '76a914' + '22'.repeat(20) + '88ac';
const CHANGE_LOCK = '76a914' + '33'.repeat(20) + '88ac';

/** A mint as the backend prepares it: the covenant input and one wallet input; NFT, fee, change. */
function prepared(): string {
  return JSON.stringify({
    transaction: {
      version: 2,
      locktime: 0,
      inputs: [
        { outpointIndex: 0, outpointTransactionHash: b('01'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('51') },
        { outpointIndex: 1, outpointTransactionHash: b('02'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('') },
      ],
      outputs: [
        {
          lockingBytecode: b(OWNER_LOCK),
          valueSatoshis: n(1000),
          token: { category: b(CATEGORY), amount: n(0), nft: { capability: 'none', commitment: b('0a0b') } },
        },
        { lockingBytecode: b(COVENANT_LOCK), valueSatoshis: n(5000) },
        { lockingBytecode: b(CHANGE_LOCK), valueSatoshis: n(90000) },
      ],
    },
    sourceOutputs: [],
    broadcast: false,
    userPrompt: 'Mint your velm',
  });
}

async function signWith(alter?: (tx: TransactionCommon) => void, text = prepared()) {
  const wallet = createFakeWallet({ alter });
  const answer = (await wallet.request({
    topic: 't',
    chainId: wc.BCH_CHAIN,
    request: { method: 'bch_signTransaction', params: JSON.parse(text) },
  })) as { signedTransaction: string };
  return answer.signedTransaction;
}

describe('validateSignedTransaction', () => {
  const cases: Array<{ name: string; alter?: (tx: TransactionCommon) => void; valid: boolean; lines: string[] }> = [
    {
      name: 'unchanged',
      valid: true,
      lines: [
        'Out0: OK (lock=76a91422222222222222... val=1000)',
        'Out1: OK (lock=a9141111111111111111... val=5000)',
        'Out2: OK (lock=76a91433333333333333... val=90000)',
        'In0 (covenant): OK (1 bytes)',
        'In1 (P2PKH): 98 bytes signed',
      ],
    },
    {
      name: 'an extra output',
      alter: (tx) => tx.outputs.push({ lockingBytecode: Uint8Array.of(0x6a), valueSatoshis: 1n }),
      valid: false,
      lines: ['OUTPUT COUNT MISMATCH: signed=4 orig=3', 'Out3: EXTRA in signed tx'],
    },
    {
      name: 'a changed amount',
      alter: (tx) => {
        tx.outputs[2].valueSatoshis = 80000n;
      },
      valid: false,
      lines: ['Out2 VALUE MISMATCH: signed=80000 orig=90000'],
    },
    {
      name: 'a token added',
      alter: (tx) => {
        tx.outputs[2].token = { category: new Uint8Array(32).fill(0xcd), amount: 10n };
      },
      valid: false,
      lines: ['Out2: signed has token, orig does not', 'Out2 TOKEN MISMATCH: token added by the wallet', 'Out2: OK (lock=76a91433333333333333... val=90000)'],
    },
    {
      name: 'a token removed',
      alter: (tx) => {
        delete tx.outputs[0].token;
      },
      valid: false,
      lines: ['Out0: signed MISSING token (orig has one)'],
    },
    {
      name: 'a commitment changed',
      alter: (tx) => {
        tx.outputs[0].token!.nft!.commitment = Uint8Array.of(0xff);
      },
      valid: false,
      lines: ['Out0 COMMITMENT MISMATCH: signed=ff orig=0a0b'],
    },
    {
      name: 'a commitment removed',
      alter: (tx) => {
        tx.outputs[0].token!.nft!.commitment = new Uint8Array();
      },
      valid: false,
      lines: ['Out0 COMMITMENT MISMATCH: signed= orig=0a0b'],
    },
    {
      name: 'a capability raised',
      alter: (tx) => {
        tx.outputs[0].token!.nft!.capability = 'minting';
      },
      valid: false,
      lines: ['Out0 NFT CAP MISMATCH: signed=minting orig=none'],
    },
    {
      name: 'another fungible amount',
      alter: (tx) => {
        tx.outputs[0].token!.amount = 5n;
      },
      valid: false,
      lines: ['Out0 TOKEN AMOUNT MISMATCH: signed=5 orig=0'],
    },
    {
      name: 'another number of inputs',
      alter: (tx) =>
        tx.inputs.push({ outpointIndex: 3, outpointTransactionHash: new Uint8Array(32).fill(3), sequenceNumber: 0, unlockingBytecode: Uint8Array.of(1) }),
      valid: false,
      lines: ['INPUT COUNT MISMATCH: signed=3 orig=2', 'In2 (P2PKH): 1 bytes signed'],
    },
    {
      name: 'a dropped signature',
      alter: (tx) => {
        tx.inputs[1].unlockingBytecode = new Uint8Array();
      },
      valid: false,
      lines: ['In1 (P2PKH): 0 bytes EMPTY!'],
    },
    {
      name: 'a changed covenant unlock',
      alter: (tx) => {
        tx.inputs[0].unlockingBytecode = Uint8Array.of(0x52, 0x53);
      },
      valid: false,
      lines: ['In0 UNLOCK MISMATCH: signed=2B orig=1B', '  signed: 5253...', '  orig:   51...'],
    },
  ];

  it.each(cases)('$name', async ({ alter, valid, lines }) => {
    const hex = await signWith(alter);
    const result = await validateSignedTransaction(hex, parseWcTransaction(prepared()));
    const report = result.report.split('\n');
    expect(report[0]).toMatch(/^Signed tx: \d+ bytes, \d+ inputs, \d+ outputs$/);
    for (const line of lines) expect(report).toContain(line);
    expect(result.valid).toBe(valid);
  });

  it('refuses when there is nothing to compare with, listing what the wallet signed', async () => {
    const hex = await signWith();
    for (const copy of [null, {}, { transaction: { outputs: [] } }]) {
      const result = await validateSignedTransaction(hex, copy);
      expect(result.valid).toBe(false);
      const report = result.report.split('\n');
      expect(report).toContain('WARNING: No original transaction for comparison');
      expect(report).toContain(`  token: cat=${CATEGORY.slice(0, 16)}... cap=none`);
      expect(report[2]).toBe(`Out0: lock=${OWNER_LOCK.slice(0, 40)}... val=1000`);
    }
  });

  it('refuses a signed text that is no transaction', async () => {
    const result = await validateSignedTransaction('00ff', parseWcTransaction(prepared()));
    expect(result.valid).toBe(false);
    expect(result.report).toMatch(/^Failed to decode signed tx: /);
  });

  it('reads byte arrays and big integers of the prepared text', () => {
    const copy = parseWcTransaction('{"a":"<Uint8Array: 0x0aff>","b":"<bigint: 12345678901234567890n>","c":"<bigint: 1.5n>"}') as Record<string, unknown>;
    expect(copy.a).toEqual(Uint8Array.of(10, 255));
    expect(copy.b).toBe(12345678901234567890n);
    expect(copy.c).toBe('<bigint: 1.5n>');
  });
});

describe('signTransaction', () => {
  let written: Array<{ path: string; contents: string }>;
  let wallet: ReturnType<typeof createFakeWallet>;

  async function pair(script: FakeWalletScript) {
    wallet = createFakeWallet(script);
    wc.setSignClientFactory(async () => wallet);
    return wc.connect(() => {});
  }

  beforeEach(() => {
    written = [];
    window.__VELMS__ = createFakeBridge({
      handlers: {
        'plugin:path|resolve_directory': (args) => `/data/local/${(args as { path: string }).path}`,
        'plugin:fs|write_text_file': (args) => {
          written.push(args as { path: string; contents: string });
          return null;
        },
      },
    });
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    wc.setSignClientFactory(null);
    resetWalletSettings();
  });

  it('refuses a modified transaction: the copy in local storage stays, nothing is written or broadcast', async () => {
    const entry = await pair({ alter: (tx) => void (tx.outputs[2].valueSatoshis = 1n) });
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    configureWallet({ electrumServers: [], explorerBase: 'http://127.0.0.1:9' });
    const error = await wc.signTransaction(prepared(), entry.topic).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    const text = (error as Error).message;
    expect(text.startsWith('Wallet returned a modified transaction — refusing to broadcast.\n\nValidation report:\nSigned tx: ')).toBe(true);
    expect(text).toContain('Out2 VALUE MISMATCH: signed=1 orig=90000');
    expect(localStorage.getItem('debug_signed_tx_hex')).toMatch(/^[0-9a-f]+$/);
    expect(written).toEqual([]);
    expect(fetchSpy).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("sends the prepared parameters unchanged and returns the transaction's own id, not the wallet's hash", async () => {
    await pair({});
    // The explorer answers the push with the id of the transaction it was handed.
    const pushed = (init?: RequestInit) => (init?.body ? transactionId((JSON.parse(String(init.body)) as { data: string }).data) : '');
    vi.stubGlobal('fetch', vi.fn(async (_url: string, init?: RequestInit) => new Response(JSON.stringify({ data: { transaction_hash: pushed(init) } }), { status: 200 })));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    configureWallet({ electrumServers: [], explorerBase: 'http://127.0.0.1:9' });
    const result = await wc.signTransaction(prepared());
    expect(result.signedTransactionHash).toBe(transactionId(result.signedTransaction));
    expect(wallet.calls.at(-1)).toEqual({ method: 'bch_signTransaction', topic: expect.any(String), params: JSON.parse(prepared()) });
    expect(written).toEqual([{ path: '/data/local/signed-mint-tx.hex', contents: result.signedTransaction }]);
    vi.unstubAllGlobals();
    vi.mocked(console.warn).mockRestore();
  });

  // What a wallet asked to broadcast itself tells: its user's own refusal is thrown as it came; any
  // other words are the one verdict of broadcasts, the wallet counted as a server handed the
  // transaction (null: thrown as it came).
  it.each<[string, string, BroadcastOutcome | null]>([
    ['a lost relay', 'Relay connection lost', 'unclear'],
    ['its refusal to sign', 'User rejected the request.', null],
    ['its refusal to sign, by its code', 'USER_REJECTED', null],
    ["a node's mempool conflict relayed", 'Broadcast failed: the transaction was rejected by network rules. txn-mempool-conflict', 'unclear'],
    ["a node's refusal relayed", 'Broadcast failed: the transaction was rejected by network rules. min relay fee not met', 'refused'],
    ['a refusal naming another transaction', `Broadcast failed: the transaction ${'cd'.repeat(32)} was rejected by network rules. min relay fee not met`, 'unclear'],
  ])('a wallet asked to broadcast itself that fails with %s', async (_name, reason, outcome) => {
    const maybe = outcome !== null;
    await pair({});
    const real = wallet.request.bind(wallet);
    wallet.request = async (args) => {
      if (args.request.method === 'bch_signTransaction') throw new Error(reason);
      return real(args);
    };
    const before = vi.fn(async () => undefined);
    const text = JSON.stringify({ ...JSON.parse(prepared()), broadcast: true });
    const error = await wc.signTransaction(text, undefined, before).catch((e: unknown) => e);
    expect(error instanceof BroadcastFailure).toBe(maybe);
    if (maybe) expect(error).toMatchObject({ outcome, txid: '', reason });
    else expect((error as Error).message).toBe(reason);
    expect(before).not.toHaveBeenCalled();
  });

  it('calls the hook with the signed transaction\'s id before anything is handed to a server; a throw there broadcasts nothing', async () => {
    await pair({});
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    configureWallet({ electrumServers: [], explorerBase: 'http://127.0.0.1:9' });
    const seen: string[] = [];
    const error = await wc
      .signTransaction(prepared(), undefined, async (txid) => {
        seen.push(txid);
        throw new Error('the mark could not be written');
      })
      .catch((e: Error) => e);
    expect((error as Error).message).toBe('the mark could not be written');
    expect(seen).toEqual([transactionId(localStorage.getItem('debug_signed_tx_hex') ?? '')]);
    expect(fetchSpy).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('reports a failed broadcast with its diagnostics', async () => {
    await pair({});
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ context: { error: 'Invalid transaction' } }), { status: 400 })));
    configureWallet({ electrumServers: [], explorerBase: 'http://127.0.0.1:9' });
    const error = (await wc.signTransaction(prepared()).catch((e: Error) => e)) as Error;
    const lines = error.message.split('\n');
    expect(lines[0]).toBe('Transaction signed but broadcast failed:');
    expect(lines[1]).toBe('Broadcast error: Invalid transaction');
    expect(lines[3]).toBe('Transaction validation:');
    expect(lines.at(-2)).toMatch(/^Full signed tx hex \(\d+ bytes\):$/);
    expect(lines.at(-1)).toBe(localStorage.getItem('debug_signed_tx_hex'));
    vi.unstubAllGlobals();
  });

  it('fails without a session, with an unknown topic, and on a wallet that returns no transaction', async () => {
    await expect(wc.signTransaction(prepared())).rejects.toThrow('No wallet connected');
    await pair({ signing: 'no-signature' });
    await expect(wc.signTransaction(prepared(), 'other')).rejects.toThrow('No session with topic other');
    await expect(wc.signTransaction(prepared())).rejects.toThrow('Wallet did not return a signed transaction');
    wallet.script.signing = 'reject';
    await expect(wc.signTransaction(prepared())).rejects.toThrow('User rejected');
    await expect(wc.signTransaction('{not json')).rejects.toThrow(SyntaxError);
    expect(wallet.calls.filter((c) => c.method === 'bch_signTransaction')).toHaveLength(2);
  });
});
