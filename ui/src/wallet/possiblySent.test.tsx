// An approval and a withdrawal on the Wallets tab through the real signing and broadcast code: the
// scripted wallet signs, an Electrum-protocol stand-in on the loopback address answers the
// broadcast in each of the ways a flaky network does. For each: what the screen says, what it
// offers, what the record of approvals holds, and what a second press sends.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { WebSocketServer } from 'ws';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import { useWalletStore } from '../shell/WalletStore';
import { velm } from '../test/fixtures';
import { transactionId } from './broadcast';
import { createFakeWallet } from './fakeWallet';
import { forgetApprovals } from './security/approval';
import { fakeApprovalMarks, type FakeMarks } from './security/fakeApprovalMarks';
import * as wc from './walletConnectService';
import { configureWallet, resetWalletSettings } from './walletSettings';
import { WalletsTab } from './WalletsTab';

let topic = '';
vi.mock('./WalletConnectProvider', () => ({
  useWalletConnect: () => ({
    getSessionForVelm: (key: string) => (key === 'owner-pub' ? { topic, address: 'bitcoincash:qowner0123456789abcdefgh' } : null),
    signTransactionWith: (t: string, tx: string, before?: wc.BeforeBroadcast) => wc.signTransaction(tx, t, before),
  }),
}));

const b = (hex: string) => `<Uint8Array: 0x${hex}>`;
const n = (v: number) => `<bigint: ${v}n>`;
let coin = 0;
/** A spend as the backend prepares it, of a coin of its own each time (so each signed transaction has its own id). */
function prepared(): string {
  coin += 1;
  return JSON.stringify({
    transaction: {
      version: 2,
      locktime: 0,
      inputs: [
        { outpointIndex: coin, outpointTransactionHash: b('01'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('51') },
        { outpointIndex: 1, outpointTransactionHash: b('02'.repeat(32)), sequenceNumber: 0, unlockingBytecode: b('') },
      ],
      outputs: [
        { lockingBytecode: b('76a914' + '22'.repeat(20) + '88ac'), valueSatoshis: n(7000) },
        { lockingBytecode: b('76a914' + '33'.repeat(20) + '88ac'), valueSatoshis: n(90000) },
      ],
    },
    sourceOutputs: [],
    broadcast: false,
    userPrompt: 'Approve the spend',
  });
}

type Answer = 'silence' | 'close' | 'known' | 'refuse' | 'daemon' | 'spent' | 'conflict' | 'unknown' | 'other-id' | 'early' | 'other-tx' | 'result-error';
/** The stand-in: answers the version, then the broadcast as told; keeps every transaction handed to it. */
const electrum = { answer: 'silence' as Answer, broadcasts: [] as string[], url: '' };
const ELECTRUM_WORDS: Partial<Record<Answer, string>> = {
  known: 'txn-already-known',
  refuse: 'the transaction was rejected by network rules.\n\nmin relay fee not met, 100 < 226 (code 66)',
  daemon: 'daemon error: request timed out',
  spent: 'the transaction was rejected by network rules.\n\nbad-txns-inputs-missingorspent',
  conflict: 'the transaction was rejected by network rules.\n\ntxn-mempool-conflict',
  unknown: 'the server had a bad day',
  'other-tx': `the transaction ${'cd'.repeat(32)} was rejected by network rules.\n\nmin relay fee not met, 100 < 226 (code 66)`,
  'result-error': 'the transaction was rejected by network rules.\n\nmin relay fee not met, 100 < 226 (code 66)',
};
/** Another id than the transaction's own, as a server may answer. */
const OTHER_ID = 'ab'.repeat(32);
/** The explorer's stand-in: the status and body of its answer to a push, or its reach check refused. */
type Push = { status: number; body: string } | 'preflight-refused';
const explorer = { answer: { status: 400, body: '{"error":"dust"}' } as Push, posts: [] as string[], base: '' };
let restServer: Server;
// The limit of a route's exchange: the silent stand-in waits it out; the version exchange before the
// hand-over must fit in it even on a busy machine.
const LIMIT_MS = 1500;
let server: WebSocketServer;
beforeAll(async () => {
  server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((ok) => server.once('listening', () => ok()));
  electrum.url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}`;
  server.on('connection', (socket) => {
    socket.on('message', (data) => {
      const msg = JSON.parse(String(data)) as { id: number; method: string; params: string[] };
      if (msg.method === 'server.version') {
        // A "success" of the broadcast before it was asked for.
        if (electrum.answer === 'early') socket.send(JSON.stringify({ jsonrpc: '2.0', id: 2, result: OTHER_ID }));
        return socket.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: ['Fulcrum 1.9', '1.4'] }));
      }
      electrum.broadcasts.push(msg.params[0]);
      if (electrum.answer === 'silence') return;
      if (electrum.answer === 'close') return socket.close();
      if (electrum.answer === 'other-id') return socket.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: OTHER_ID }));
      // The transaction's own id and a refusal in one answer.
      const result = electrum.answer === 'result-error' ? { result: transactionId(msg.params[0]) } : {};
      socket.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, ...result, error: { code: 1, message: ELECTRUM_WORDS[electrum.answer] } }));
    });
  });
  restServer = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const answer = explorer.answer;
      if (req.method === 'HEAD') return answer === 'preflight-refused' ? req.socket.destroy() : res.writeHead(405).end();
      explorer.posts.push((JSON.parse(body) as { data: string }).data);
      if (answer === 'preflight-refused') return req.socket.destroy();
      res.writeHead(answer.status, { 'Content-Type': answer.body.startsWith('{') ? 'application/json' : 'text/plain' }).end(answer.body);
    });
  });
  await new Promise<void>((ok) => restServer.listen(0, '127.0.0.1', () => ok()));
  explorer.base = `http://127.0.0.1:${(restServer.address() as AddressInfo).port}`;
});
afterAll(async () => {
  await new Promise<void>((ok) => server.close(() => ok()));
  restServer.closeAllConnections();
  await new Promise<void>((ok) => restServer.close(() => ok()));
});

const nova = velm('nova', { wallet_address: 'bitcoincash:pnova', wallet_owner_pubkey: 'owner-pub' });
const SPEND = { tx_id: 'sp-1', total_amount: 7000, outputs: [{ address: 'bitcoincash:qdest' }] };
const info = { result: { success: true, balance_sats: 500_000, owner_pubkey: 'owner-pub', velm_pubkey: 'velm-pub', pending_transactions: [SPEND] } };
// Nothing listens on port 1: a connection there is refused.
const CLOSED = 'ws://127.0.0.1:1';

let marks: FakeMarks;
function show() {
  const fake = installFakeBridge({
    handlers: {
      ...marks.handlers,
      'plugin:path|resolve_directory': (a) => `/data/local/${(a as { path: string }).path}`,
      'plugin:fs|write_text_file': () => null,
      'plugin:fs|read_text_file': () => {
        throw 'No such file or directory (os error 2)';
      },
      check_disk_room: () => ({ full: false }),
      prepare_approve_tx_wc: () => ({ success: true, wc_transaction: prepared() }),
      prepare_owner_withdraw_wc: () => ({ success: true, wc_transaction: prepared() }),
    },
    replies: { get_wallet_info: info, get_wallet_transactions: { result: { success: true, transactions: [] } }, record_wallet_broadcast: { result: { success: true } } },
  });
  render(<WalletsTab velms={[nova]} selectedVelmIds={['nova']} onSelectVelm={() => undefined} />);
  return fake;
}

const field = (name: string) => document.querySelector(`[data-field="${name}"]`)?.textContent ?? null;
const row = () => document.querySelector('[data-tx-id="sp-1"]');
/** Polls until `check` holds (a generous bound: the loopback exchange and the page's reloads). */
async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 400 && !check(); i++) await act(() => new Promise((r) => setTimeout(r, 25)));
  if (!check()) throw new Error(`never: ${what}`);
}

beforeEach(async () => {
  marks = fakeApprovalMarks();
  electrum.broadcasts = [];
  explorer.posts = [];
  useWalletStore.setState({ wallets: {} });
  useAuthStore.getState().login('ada', '/d', 'pw');
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const wallet = createFakeWallet({});
  wc.setSignClientFactory(async () => wallet);
  topic = (await wc.connect(() => {})).topic;
});
afterEach(() => {
  vi.restoreAllMocks();
  wc.setSignClientFactory(null);
  resetWalletSettings();
  forgetApprovals();
});

const MAY_HAVE = 'may have been sent';
const NOT_LEFT = /not left|nothing was sent|no money/;

describe('a broadcast through a flaky network', () => {
  it.each<{ name: string; answer: Answer; servers: () => string[]; push?: Push; handed: number; offer: string; stage: string | null; says: RegExp }>([
    { name: 'the request written, then silence', answer: 'silence', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /^The transaction may have been sent \(No answer from/ },
    { name: 'the request written, then the socket closed', answer: 'close', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /closed the connection after it was handed the transaction/ },
    { name: '"already known": the network has it', answer: 'known', servers: () => [electrum.url], handed: 1, offer: 'sent', stage: 'sent', says: /^✓ Approved and sent 0\.00007000 BCH to bitcoincash:qdest/ },
    { name: 'a definite refusal of that transaction, by both routes', answer: 'refuse', servers: () => [electrum.url], push: { status: 400, body: '{"error":"dust"}' }, handed: 2, offer: 'offered', stage: null, says: /^Transaction signed but broadcast failed: the server refused it \(/ },
    { name: 'connect refused', answer: 'silence', servers: () => [CLOSED], handed: 0, offer: 'offered', stage: null, says: /no broadcast server could be reached.*the money has not left the wallet/ },
    { name: 'a relayed "daemon error", then a refusal', answer: 'daemon', servers: () => [electrum.url], push: { status: 400, body: '{"error":"dust"}' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'inputs spent, then a refusal in the node\'s words', answer: 'spent', servers: () => [electrum.url], push: { status: 400, body: '{"error":"min relay fee not met"}' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'a refusal, then a 504 with a JSON error', answer: 'refuse', servers: () => [electrum.url], push: { status: 504, body: '{"error":"upstream request timeout"}' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'a refusal, then a 504 in text', answer: 'refuse', servers: () => [electrum.url], push: { status: 504, body: 'upstream request timeout' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'a refusal, then a 429', answer: 'refuse', servers: () => [electrum.url], push: { status: 429, body: '{"error":"dust"}' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'a 5xx with a JSON error', answer: 'silence', servers: () => [], push: { status: 500, body: '{"error":"min relay fee not met"}' }, handed: 1, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'words not on the list, then a refusal', answer: 'unknown', servers: () => [electrum.url], push: { status: 400, body: '{"error":"dust"}' }, handed: 2, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'a mempool conflict', answer: 'conflict', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'the reach check refused, no server reached', answer: 'silence', servers: () => [CLOSED], push: 'preflight-refused', handed: 0, offer: 'offered', stage: null, says: /no broadcast server could be reached.*the money has not left the wallet/ },
    { name: "an answer under another id than the transaction's own: may have been sent", answer: 'other-id', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: 'an id 2 before the hand-over: nothing handed over, no success', answer: 'early', servers: () => [electrum.url], handed: 0, offer: 'offered', stage: null, says: /no broadcast server could be reached.*the money has not left the wallet/ },
    { name: 'a listed refusal naming another transaction', answer: 'other-tx', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
    { name: "the transaction's own id with an error", answer: 'result-error', servers: () => [electrum.url], handed: 1, offer: 'maybe', stage: 'broadcasting', says: /may have been sent/ },
  ])('an approval: $name', async ({ answer, servers, push, handed, offer, stage, says }) => {
    electrum.answer = answer;
    if (push) explorer.answer = push;
    configureWallet({ electrumServers: servers(), explorerBase: push ? explorer.base : 'http://127.0.0.1:1', broadcastTimeoutMs: LIMIT_MS });
    const fake = show();
    await until(() => screen.queryByRole('button', { name: '📱 Approve' }) !== null, 'the spend offered');
    fireEvent.click(screen.getByRole('button', { name: '📱 Approve' }));
    await until(() => (field('pending-error') ?? field('pending-done')) !== null, 'the approval ended');
    const told = field('pending-error') ?? field('pending-done') ?? '';
    expect(told).toMatch(says);
    const handedAll = () => [...electrum.broadcasts, ...explorer.posts];
    expect(handedAll()).toHaveLength(handed);
    const txid = handed ? transactionId(handedAll()[0]) : '';
    if (stage === 'broadcasting') {
      // Kept for good with its txid and where to look, never told as not sent.
      expect(told).toContain(MAY_HAVE);
      expect(told).toContain(`block explorer for txid ${txid}`);
      expect(told).not.toMatch(NOT_LEFT);
    }
    await until(() => row()?.getAttribute('data-offer') === offer, `offered as ${offer}`);
    expect(marks.marks.map((m) => [m.stage, m.txid])).toEqual(stage ? [[stage, txid]] : []);
    if (offer === 'maybe') {
      expect(field('approval-state')).toContain(`block explorer for txid ${txid}`);
      // Reject and Dismiss only.
      expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
      expect(screen.getByRole('button', { name: 'Dismiss' })).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Reject' })).toBeTruthy();
    }
    if (offer === 'offered') {
      // Not sent for sure: offered again, and a second press is a new approval of its own.
      fireEvent.click(screen.getByRole('button', { name: '📱 Approve' }));
      await until(() => fake.callsOf('prepare_approve_tx_wc').length === 2 && marks.marks.length === 0 && row()?.getAttribute('data-offer') === 'offered', 'the second approval ended');
      expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(0);
    } else {
      // A second press from any view broadcasts nothing: there is none to press, and the approval itself refuses.
      expect(screen.queryByRole('button', { name: '📱 Approve' })).toBeNull();
      expect(fake.callsOf('prepare_approve_tx_wc')).toHaveLength(1);
      expect(handedAll()).toHaveLength(handed);
    }
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(stage === 'sent' ? 1 : 0);
    // A sent spend is recorded under its own id, whatever id a server answered.
    if (stage === 'sent') expect(fake.callsOf('record_wallet_broadcast')[0].args).toMatchObject({ txid });
    if (push === 'preflight-refused') expect(explorer.posts).toEqual([]);
  });

  it.each<{ name: string; answer: Answer; servers: () => string[]; says: RegExp; left: string }>([
    { name: 'the request written, then silence', answer: 'silence', servers: () => [electrum.url], says: /^The transaction may have been sent: a server was handed it and gave no answer/, left: '' },
    { name: 'the request written, then the socket closed', answer: 'close', servers: () => [electrum.url], says: /^The transaction may have been sent: a server was handed it/, left: '' },
    { name: '"already known"', answer: 'known', servers: () => [electrum.url], says: /^Transaction sent via WalletConnect! TXID: /, left: '' },
    { name: 'a definite refusal', answer: 'refuse', servers: () => [electrum.url], says: /^Transaction signed but broadcast failed: the server refused it/, left: '0.5' },
    { name: 'connect refused', answer: 'silence', servers: () => [CLOSED], says: /the money has not left the wallet/, left: '0.5' },
    { name: 'an id 2 before the hand-over', answer: 'early', servers: () => [electrum.url], says: /^Transaction signed but broadcast failed: .*the money has not left the wallet/, left: '0.5' },
    { name: 'a listed refusal naming another transaction', answer: 'other-tx', servers: () => [electrum.url], says: /^The transaction may have been sent: a server was handed it and answered/, left: '' },
    { name: "the transaction's own id with an error", answer: 'result-error', servers: () => [electrum.url], says: /^The transaction may have been sent: a server was handed it and answered/, left: '' },
  ])('a withdrawal: $name', async ({ answer, servers, says, left }) => {
    electrum.answer = answer;
    configureWallet({ electrumServers: servers(), explorerBase: 'http://127.0.0.1:1', broadcastTimeoutMs: LIMIT_MS });
    const fake = show();
    await until(() => screen.queryByRole('button', { name: /Send/ }) !== null, 'the view');
    fireEvent.click(screen.getByRole('button', { name: /Send/ }));
    fireEvent.change(screen.getByPlaceholderText('bitcoincash:q...'), { target: { value: 'bitcoincash:qdest' } });
    fireEvent.change(screen.getByPlaceholderText('0.00000000'), { target: { value: '0.5' } });
    fireEvent.click(screen.getByRole('button', { name: '📤 Sign with Wallet' }));
    await until(() => (field('send-error') ?? field('send-success')) !== null, 'the send ended');
    const told = field('send-error') ?? field('send-success') ?? '';
    expect(told).toMatch(says);
    expect(told).not.toMatch(left === '' || answer === 'known' ? /^$/ : /Transaction sent/);
    const txid = electrum.broadcasts.length ? transactionId(electrum.broadcasts[0]) : '';
    if (left === '' && answer !== 'known') {
      expect(told).toContain(`block explorer for txid ${txid}`);
      expect(told).not.toMatch(NOT_LEFT);
    }
    // After a possible hand-over the form is not left ready to send the same again.
    expect((screen.getByPlaceholderText('0.00000000') as HTMLInputElement).value).toBe(left);
    const again = screen.getByRole('button', { name: '📤 Sign with Wallet' }) as HTMLButtonElement;
    expect(again.disabled).toBe(left === '');
    expect(fake.callsOf('record_wallet_broadcast')).toHaveLength(answer === 'known' ? 1 : 0);
  });
});
