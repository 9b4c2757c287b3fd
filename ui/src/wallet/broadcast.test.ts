// Broadcasting against Electrum-protocol simulators and a REST push simulator on the loopback
// address: the order of the routes, the rules that stop them, and what each failure tells (nothing
// handed over, handed over without an answer, refused) with the transaction's own id.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import { BroadcastError, broadcastTransaction, broadcastViaElectrumServer, transactionId } from './broadcast';

const HEX = '0200000001' + '00'.repeat(40);
const TXID = 'ab'.repeat(32);

type Behaviour =
  | 'accept'
  | 'script-error'
  | 'reject'
  | 'silent'
  | 'short-result'
  | 'garbage'
  // Answers the version, then takes the broadcast and never answers it, or closes the socket.
  | 'taken-silent'
  | 'taken-close'
  | 'known';

interface Sim {
  url: string;
  seen: string[];
  close: () => Promise<void>;
}

async function electrum(behaviour: Behaviour): Promise<Sim> {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((ok) => server.once('listening', () => ok()));
  const seen: string[] = [];
  server.on('connection', (socket) => {
    socket.on('message', (data) => {
      const msg = JSON.parse(String(data)) as { id: number; method: string; params: unknown[] };
      seen.push(msg.method);
      if (behaviour === 'silent') return;
      if (behaviour === 'garbage') return socket.send('not json');
      if (msg.id === 2 && behaviour === 'taken-silent') return;
      if (msg.id === 2 && behaviour === 'taken-close') return socket.close();
      if (msg.id === 1) {
        // Something of another id first: ignored by the client.
        socket.send(JSON.stringify({ jsonrpc: '2.0', id: 7, result: 'noise' }));
        return socket.send(JSON.stringify({ jsonrpc: '2.0', id: 1, result: ['Fulcrum 1.9', '1.4'] }));
      }
      const reply =
        behaviour === 'accept'
          ? { result: TXID }
          : behaviour === 'short-result'
            ? { result: TXID.slice(1) }
            : behaviour === 'script-error'
              ? { error: { code: 1, message: 'the transaction was rejected by network rules.\n\nmandatory-script-verify-flag-failed' } }
              : behaviour === 'known'
                ? { error: { code: 1, message: 'the transaction was rejected by network rules.\n\ntxn-already-known' } }
                : { error: { code: 1, message: 'txn-mempool-conflict' } };
      socket.send(JSON.stringify({ jsonrpc: '2.0', id: 2, ...reply }));
    });
  });
  const port = (server.address() as AddressInfo).port;
  return {
    url: `ws://127.0.0.1:${port}`,
    seen,
    close: () =>
      new Promise<void>((ok) => {
        for (const c of server.clients) c.terminate();
        server.close(() => ok());
      }),
  };
}

interface Rest {
  base: string;
  bodies: unknown[];
  close: () => Promise<void>;
}

async function restPush(status: number, reply: unknown): Promise<Rest> {
  const bodies: unknown[] = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      // The reach check before the post hands nothing over.
      if (req.method === 'HEAD') return res.writeHead(405).end();
      bodies.push({ path: req.url, type: req.headers['content-type'], body: JSON.parse(body) });
      res.writeHead(status, { 'Content-Type': 'application/json' }).end(typeof reply === 'string' ? reply : JSON.stringify(reply));
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  return {
    base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    bodies,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

const deps = { WebSocket: WebSocket as unknown as typeof globalThis.WebSocket };
let open: Array<{ close: () => Promise<void> }> = [];

async function servers(...behaviours: Behaviour[]) {
  const sims = await Promise.all(behaviours.map(electrum));
  open.push(...sims);
  return sims;
}

async function rest(status: number, reply: unknown) {
  const r = await restPush(status, reply);
  open.push(r);
  return r;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await Promise.all(open.map((s) => s.close()));
  open = [];
});

/**
 * Runs a broadcast whose Electrum servers all stay silent with its time limits on the test's clock:
 * each server's limit passes at once, and the clock stops once every server has failed, so that the
 * REST push that follows has all the time a busy machine needs to answer (its own limit never ends).
 */
async function pastSilentServers<T>(servers: number, run: () => Promise<T>): Promise<T> {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    const failed = () => vi.mocked(console.error).mock.calls.filter(([line]) => String(line).startsWith('[WC] Broadcast via ws:')).length;
    const result = run();
    result.catch(() => undefined);
    while (failed() < servers) {
      await vi.advanceTimersByTimeAsync(1000);
      await new Promise((ok) => setImmediate(ok)); // the sockets' own events
    }
    return await result;
  } finally {
    vi.useRealTimers();
  }
}

describe('broadcastTransaction', () => {
  it('takes the first server that accepts, after the version exchange', async () => {
    const [first, second] = await servers('accept', 'accept');
    const push = await rest(200, { data: { transaction_hash: 'rest' } });
    const txid = await broadcastTransaction(HEX, { electrumServers: [first.url, second.url], explorerBase: push.base }, deps);
    expect(txid).toBe(TXID);
    expect(first.seen).toEqual(['server.version', 'blockchain.transaction.broadcast']);
    expect(second.seen).toEqual([]);
    expect(push.bodies).toEqual([]);
  });

  it('stops at a script error: no further server, no REST push', async () => {
    const [first, second] = await servers('script-error', 'accept');
    const push = await rest(200, { data: { transaction_hash: 'rest' } });
    await expect(
      broadcastTransaction(HEX, { electrumServers: [first.url, second.url], explorerBase: push.base }, deps),
    ).rejects.toThrow('mandatory-script-verify-flag-failed');
    expect(second.seen).toEqual([]);
    expect(push.bodies).toEqual([]);
  });

  it('pushes through REST when every server stays silent', async () => {
    const sims = await servers('silent', 'silent', 'silent', 'silent');
    const push = await rest(200, { data: { transaction_hash: 'cd'.repeat(32) } });
    const routes = { electrumServers: sims.map((s) => s.url), explorerBase: push.base, timeoutMs: 1000 };
    expect(await pastSilentServers(sims.length, () => broadcastTransaction(HEX, routes, deps))).toBe('cd'.repeat(32));
    expect(push.bodies).toEqual([{ path: '/bitcoin-cash/push/transaction', type: 'application/json', body: { data: HEX } }]);
    expect(console.error).toHaveBeenCalledWith(`[WC] Broadcast via ${sims[3].url} failed:`, `Timeout connecting to ${sims[3].url}`);
  });

  it('refuses a 63-character result and tries the next server', async () => {
    const [first, second] = await servers('short-result', 'accept');
    const push = await rest(500, {});
    expect(await broadcastTransaction(HEX, { electrumServers: [first.url, second.url], explorerBase: push.base }, deps)).toBe(TXID);
    expect(console.error).toHaveBeenCalledWith(`[WC] Broadcast via ${first.url} failed:`, TXID.slice(1));
  });

  it('after time-outs and a refused push, fails with the push refusal: nothing was handed over but to the refusing server', async () => {
    const sims = await servers('silent', 'silent', 'silent', 'silent');
    const push = await rest(400, { context: { error: 'Invalid transaction format' } });
    const routes = { electrumServers: sims.map((s) => s.url), explorerBase: push.base, timeoutMs: 1000 };
    await expect(pastSilentServers(sims.length, () => broadcastTransaction(HEX, routes, deps))).rejects.toMatchObject({
      outcome: 'refused',
      reason: 'Invalid transaction format',
    });
  });

  it('after a plain rejection, a push that answers nothing readable may have sent it', async () => {
    const sims = await servers('silent', 'garbage', 'reject');
    const push = await rest(500, 'not json');
    // The silent server waits the limit out; the others must answer within it, even on a busy machine.
    const routes = { electrumServers: sims.map((s) => s.url), explorerBase: push.base, timeoutMs: 1500 };
    const failure = await broadcastTransaction(HEX, routes, deps).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(BroadcastError);
    expect(failure).toMatchObject({ outcome: 'no-answer', txid: transactionId(HEX) });
    expect((failure as BroadcastError).reason).toContain('answered 500 without a transaction id');
  });

  it.each<[string, Behaviour[], number | null, string, string]>([
    ['the broadcast taken, then silence', ['taken-silent'], 500, 'no-answer', 'No answer from'],
    ['the broadcast taken, then the socket closed', ['taken-close'], 500, 'no-answer', 'closed the connection after it was handed the transaction'],
    ['silence after the hand-over outweighs a later refusal', ['taken-silent', 'reject'], 500, 'no-answer', 'No answer from'],
    ['a refusal, the push refused too', ['reject'], 400, 'refused', 'Invalid transaction format'],
    ['connect refused, and no explorer', [], null, 'not-handed-over', 'Could not connect to'],
  ])('%s', async (_name, behaviours, restStatus, outcome, reason) => {
    const sims = await servers(...behaviours);
    // A closed port for every refused connection: the first server, and the explorer when there is none.
    const push = restStatus === null ? null : await rest(restStatus, { context: { error: 'Invalid transaction format' } });
    const routes = {
      electrumServers: ['ws://127.0.0.1:1', ...sims.map((s) => s.url)],
      explorerBase: push?.base ?? 'http://127.0.0.1:1',
      timeoutMs: 1500,
    };
    const failure = await broadcastTransaction(HEX, routes, deps).catch((e: unknown) => e);
    expect(failure).toMatchObject({ outcome, txid: transactionId(HEX) });
    expect((failure as BroadcastError).reason).toContain(reason);
    for (const sim of sims) expect(sim.seen).toEqual(['server.version', 'blockchain.transaction.broadcast']);
  });

  it('takes "already known" as the network having it: its own id, no other route tried', async () => {
    const [known, later] = await servers('known', 'accept');
    const push = await rest(200, { data: { transaction_hash: 'rest' } });
    expect(await broadcastTransaction(HEX, { electrumServers: [known.url, later.url], explorerBase: push.base }, deps)).toBe(transactionId(HEX));
    expect(later.seen).toEqual([]);
    expect(push.bodies).toEqual([]);
    // The same word from the explorer.
    const restKnown = await rest(400, { error: 'Transaction already in block chain' });
    expect(await broadcastTransaction(HEX, { electrumServers: [], explorerBase: restKnown.base }, deps)).toBe(transactionId(HEX));
  });

  it("names a transaction by its double SHA-256, reversed", () => {
    // The genesis block's coinbase transaction.
    const coinbase =
      '01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff001d0104455468652054696d65732030332f4a616e2f32303039204368616e63656c6c6f72206f6e206272696e6b206f66207365636f6e64206261696c6f757420666f722062616e6b73ffffffff0100f2052a01000000434104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f35504e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac00000000';
    expect(transactionId(coinbase)).toBe('4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b');
  });

  it('names the failure of a single exchange', async () => {
    const [garbage] = await servers('garbage');
    await expect(broadcastViaElectrumServer(HEX, garbage.url, 1000, deps)).rejects.toThrow(`Invalid response from ${garbage.url}`);
    // Nothing listens here.
    await expect(broadcastViaElectrumServer(HEX, 'ws://127.0.0.1:1', 1000, deps)).rejects.toThrow(
      'WebSocket error connecting to ws://127.0.0.1:1',
    );
    const push = await rest(200, { error: 'Rate limited' });
    await expect(broadcastTransaction(HEX, { electrumServers: [], explorerBase: push.base }, deps)).rejects.toMatchObject({
      outcome: 'refused',
      reason: 'Rate limited',
    });
    // A post answered without a transaction id says neither yes nor no.
    const empty = await rest(200, {});
    await expect(broadcastTransaction(HEX, { electrumServers: [], explorerBase: empty.base }, deps)).rejects.toMatchObject({
      outcome: 'no-answer',
    });
  });
});
