// Broadcasting against Electrum-protocol stand-ins and a REST push stand-in on the loopback
// address: the order of the routes, the rules that stop them, and the one verdict of every route's
// answer (nothing handed over; handed over and no answer, or an answer that does not say it was
// refused: may have been sent; refused in the node's own words: not sent) in either route order,
// always under the transaction's own id.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import { BroadcastError, broadcastTransaction, broadcastViaElectrumServer, transactionId, walletBroadcastVerdict, type BroadcastOutcome } from './broadcast';

const HEX = '0200000001' + '00'.repeat(40);
const OWN = transactionId(HEX);
const OTHER = 'ab'.repeat(32);

/** How an Electrum stand-in answers the broadcast (after the version exchange). */
type Electrum = { error: string; result?: string } | { result: string } | 'silent' | 'taken-silent' | 'taken-close' | 'garbage' | 'early';

interface Sim {
  url: string;
  seen: string[];
  close: () => Promise<void>;
}

async function electrum(behaviour: Electrum): Promise<Sim> {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((ok) => server.once('listening', () => ok()));
  const seen: string[] = [];
  server.on('connection', (socket) => {
    socket.on('message', (data) => {
      const msg = JSON.parse(String(data)) as { id: number; method: string; params: unknown[] };
      seen.push(msg.method);
      if (behaviour === 'silent') return;
      if (behaviour === 'garbage') return socket.send('not json');
      if (msg.id === 1) {
        // An answer to the broadcast before it was asked for.
        if (behaviour === 'early') socket.send(JSON.stringify({ jsonrpc: '2.0', id: 2, result: OWN }));
        // Something of another id first: ignored by the client.
        socket.send(JSON.stringify({ jsonrpc: '2.0', id: 7, result: 'noise' }));
        return socket.send(JSON.stringify({ jsonrpc: '2.0', id: 1, result: ['Fulcrum 1.9', '1.4'] }));
      }
      if (behaviour === 'taken-silent') return;
      if (behaviour === 'taken-close') return socket.close();
      if (behaviour === 'early') return socket.send(JSON.stringify({ jsonrpc: '2.0', id: 2, result: OWN }));
      const reply = 'error' in behaviour ? { error: { code: 1, message: behaviour.error }, ...(behaviour.result ? { result: behaviour.result } : {}) } : { result: behaviour.result };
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

/** How the REST stand-in answers the push: a status and a body, silence, or its reach check refused. */
type Push = { status: number; body: unknown } | 'hang' | 'preflight-refused';

interface Rest {
  base: string;
  bodies: unknown[];
  close: () => Promise<void>;
}

async function restPush(behaviour: Push): Promise<Rest> {
  const bodies: unknown[] = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      // The reach check before the post hands nothing over; refused, no post may follow.
      if (req.method === 'HEAD') {
        if (behaviour === 'preflight-refused') return req.socket.destroy();
        return res.writeHead(405).end();
      }
      bodies.push({ path: req.url, type: req.headers['content-type'], body: JSON.parse(body) });
      if (behaviour === 'hang' || behaviour === 'preflight-refused') return;
      const text = typeof behaviour.body === 'string' ? behaviour.body : JSON.stringify(behaviour.body);
      res.writeHead(behaviour.status, { 'Content-Type': typeof behaviour.body === 'string' ? 'text/plain' : 'application/json' }).end(text);
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  return {
    base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    bodies,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

const deps = { WebSocket: WebSocket as unknown as typeof globalThis.WebSocket };
let open: Array<{ close: () => Promise<void> }> = [];

async function servers(...behaviours: Electrum[]) {
  const sims = await Promise.all(behaviours.map(electrum));
  open.push(...sims);
  return sims;
}

async function rest(behaviour: Push) {
  const r = await restPush(behaviour);
  open.push(r);
  return r;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  await Promise.all(open.map((s) => s.close()));
  open = [];
  vi.restoreAllMocks();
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

// The node's own rejections of the transaction itself, one of each listed kind.
const REJECTIONS = [
  'min relay fee not met, 100 < 226 (code 66)',
  'insufficient fee',
  'dust',
  'scriptsig-not-pushonly',
  'non-standard transaction',
  'mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)',
  'TX decode failed',
  'Invalid transaction format',
  'bad-txns-in-belowout',
  'tx-size',
  'absurdly-high-fee',
  'non-final',
  'bad-txns-premature-spend-of-coinbase',
  'too-long-mempool-chain',
];

describe('the verdict of every route', () => {
  const MAYBE: BroadcastOutcome[] = ['no-answer', 'unclear'];
  // One answer given by one route, the other route refusing in the node's words ("min relay fee
  // not met" from Electrum, which does not stop the broadcast; "dust" as a 400 from the explorer).
  // Either route may give the answer, and a maybe-sent outweighs the refusal in both orders.
  interface Case {
    name: string;
    electrum?: Electrum;
    rest?: Push;
    /** The verdict of this answer alone. */
    alone: BroadcastOutcome | 'taken';
  }
  const cases: Case[] = [
    ...REJECTIONS.map<Case>((reason) => ({ name: `refused: ${reason}`, electrum: { error: `the transaction was rejected by network rules.\n\n${reason}` }, rest: { status: 400, body: { context: { error: reason } } }, alone: 'refused' })),
    { name: 'a 5xx with a listed reason in JSON', rest: { status: 500, body: { error: 'min relay fee not met' } }, alone: 'unclear' },
    { name: 'a 504 in plain text', rest: { status: 504, body: 'upstream request timeout' }, alone: 'unclear' },
    { name: 'a 504 with a JSON error', rest: { status: 504, body: { error: 'upstream request timeout' } }, alone: 'unclear' },
    { name: 'a rate limit with a listed reason', rest: { status: 429, body: { error: 'dust' } }, alone: 'unclear' },
    { name: 'a rate limit in words', electrum: { error: 'rate limited' }, rest: { status: 200, body: { error: 'Rate limited' } }, alone: 'unclear' },
    { name: 'a relayed daemon error', electrum: { error: 'daemon error: request timed out' }, alone: 'unclear' },
    { name: 'a 4xx in words not on the list', electrum: { error: 'the server had a bad day' }, rest: { status: 400, body: { error: 'the server had a bad day' } }, alone: 'unclear' },
    { name: 'inputs missing or spent, which the taken transaction also causes', electrum: { error: 'bad-txns-inputs-missingorspent' }, rest: { status: 400, body: { error: 'bad-txns-inputs-missingorspent' } }, alone: 'unclear' },
    { name: 'a mempool conflict', electrum: { error: 'txn-mempool-conflict' }, alone: 'unclear' },
    { name: 'an answer that is no id', electrum: { result: OTHER.slice(1) }, rest: { status: 200, body: {} }, alone: 'unclear' },
    { name: 'silence after the hand-over', electrum: 'taken-silent', rest: 'hang', alone: 'no-answer' },
    { name: 'the socket closed after the hand-over', electrum: 'taken-close', alone: 'no-answer' },
    { name: 'an unreadable answer', electrum: 'garbage', alone: 'not-handed-over' },
    { name: 'the reach check refused: no post made', rest: 'preflight-refused', alone: 'not-handed-over' },
    { name: "an answer under another id than the transaction's own", electrum: { result: OTHER }, rest: { status: 200, body: { data: { transaction_hash: OTHER } } }, alone: 'unclear' },
    { name: 'an id 2 before the hand-over', electrum: 'early', alone: 'not-handed-over' },
    {
      name: 'a listed refusal naming another transaction',
      electrum: { error: `the transaction ${OTHER} was rejected by network rules.\n\nmin relay fee not met` },
      rest: { status: 400, body: { context: { error: `transaction ${OTHER.toUpperCase()}: min relay fee not met` } } },
      alone: 'unclear',
    },
    { name: 'a listed refusal naming the transaction itself', electrum: { error: `the transaction ${OWN} was rejected by network rules.\n\nmin relay fee not met` }, alone: 'refused' },
    { name: "the transaction's own id with a refusal", electrum: { result: OWN, error: 'min relay fee not met' }, rest: { status: 200, body: { data: { transaction_hash: OWN }, context: { error: 'dust' } } }, alone: 'unclear' },
    { name: 'a refusal with an id', rest: { status: 400, body: { data: { transaction_hash: OWN }, error: 'dust' } }, alone: 'unclear' },
    { name: 'already known', electrum: { error: 'txn-already-known' }, rest: { status: 400, body: { error: 'Transaction already in block chain' } }, alone: 'taken' },
  ];
  const ELECTRUM_REFUSES: Electrum = { error: 'the transaction was rejected by network rules.\n\nmin relay fee not met' };
  const REST_REFUSES: Push = { status: 400, body: { error: 'dust' } };
  const together = (alone: Case['alone']): BroadcastOutcome | 'taken' => (alone === 'not-handed-over' ? 'refused' : alone);

  const routes = (electrumUrls: string[], base: string) => ({ electrumServers: electrumUrls, explorerBase: base, timeoutMs: 1500 });
  const settle = (p: Promise<string>) => p.then((txid) => ({ taken: txid }), (e: unknown) => e);
  const expectVerdict = (got: unknown, want: BroadcastOutcome | 'taken') => {
    if (want === 'taken') return expect(got).toEqual({ taken: OWN });
    expect(got).toBeInstanceOf(BroadcastError);
    const outcome = (got as BroadcastError).outcome;
    // The two kinds of "may have been sent" are told alike by what they leave: kept, never offered again.
    if (MAYBE.includes(want)) expect(MAYBE).toContain(outcome);
    else expect(outcome).toBe(want);
    expect((got as BroadcastError).txid).toBe(OWN);
  };

  for (const c of cases) {
    if (c.electrum) {
      const answer = c.electrum;
      it(`Electrum: ${c.name}; alone, then before the explorer's refusal`, async () => {
        const [sim] = await servers(answer);
        expectVerdict(await settle(broadcastTransaction(HEX, routes([sim.url], 'http://127.0.0.1:1'), deps)), c.alone);
        const refusing = await rest(REST_REFUSES);
        const got = await settle(broadcastTransaction(HEX, routes([sim.url], refusing.base), deps));
        expectVerdict(got, together(c.alone));
        // Nothing more is handed over once a server took it, or refused it as every server would.
        expect(refusing.bodies).toHaveLength(c.alone === 'taken' || c.name.includes('mandatory-script') ? 0 : 1);
        // And after another server's refusal.
        const [first] = await servers(ELECTRUM_REFUSES);
        expectVerdict(await settle(broadcastTransaction(HEX, routes([first.url, sim.url], 'http://127.0.0.1:1'), deps)), together(c.alone));
      });
    }
    if (c.rest) {
      const answer = c.rest;
      it(`REST: ${c.name}; alone, then after a server's refusal`, async () => {
        const push = await rest(answer);
        expectVerdict(await settle(broadcastTransaction(HEX, routes([], push.base), deps)), c.alone);
        // Nothing is posted after a refused reach check.
        expect(push.bodies).toHaveLength(answer === 'preflight-refused' ? 0 : 1);
        const [first] = await servers(ELECTRUM_REFUSES);
        expectVerdict(await settle(broadcastTransaction(HEX, routes([first.url], push.base), deps)), together(c.alone));
      });
    }
  }

  it("never takes another id than the transaction's own for a success, and names the other", async () => {
    const [sim] = await servers({ result: OTHER });
    const failure = (await settle(broadcastTransaction(HEX, routes([sim.url], 'http://127.0.0.1:1'), deps))) as BroadcastError;
    expect(failure).toMatchObject({ outcome: 'unclear', txid: OWN });
    expect(failure.reason).toBe(`the server answered with the id ${OTHER}, not the transaction's own`);
    // A later server's own id is the success.
    const [first, second] = await servers({ result: OTHER }, { result: OWN });
    expect(await broadcastTransaction(HEX, routes([first.url, second.url], 'http://127.0.0.1:1'), deps)).toBe(OWN);
  });

  it('an id 2 before the hand-over is no success, and the broadcast goes on to the next server', async () => {
    const [early, next] = await servers('early', { result: OWN });
    expect(await broadcastTransaction(HEX, routes([early.url, next.url], 'http://127.0.0.1:1'), deps)).toBe(OWN);
    expect(early.seen).toEqual(['server.version']);
    expect(next.seen).toEqual(['server.version', 'blockchain.transaction.broadcast']);
  });

  it.each([
    ['a node\'s refusal relayed', 'Broadcast failed: the transaction was rejected by network rules. min relay fee not met', 'refused'],
    ['a relayed mempool conflict', 'Broadcast failed: the transaction was rejected by network rules. txn-mempool-conflict', 'unclear'],
    ['relayed words naming a transaction', `Broadcast failed: the transaction ${OTHER} was rejected by network rules. min relay fee not met`, 'unclear'],
    ['"already known" without an id to name', 'txn-already-known', 'unclear'],
    ['a relay lost', 'Relay connection lost', 'unclear'],
  ])("a wallet's relayed words: %s", (_name, words, outcome) => {
    expect(walletBroadcastVerdict(words)).toMatchObject({ kind: 'failed', outcome });
  });

  it.each([
    ['its preflight refused', 'Preflight response is not successful. Status code: 403', 'not-handed-over'],
    ['its method refused at the preflight', 'Method POST is not allowed by Access-Control-Allow-Methods.', 'not-handed-over'],
    ['its header refused at the preflight', 'Request header field Content-Type is not allowed by Access-Control-Allow-Headers.', 'not-handed-over'],
    ['the answer refused to this page, after the post', 'Origin null is not allowed by Access-Control-Allow-Origin. Status code: 200', 'no-answer'],
    ['the connection lost', 'Load failed', 'no-answer'],
  ])('a post that fails with %s, its reach check allowed', async (_name, words, outcome) => {
    const calls: string[] = [];
    const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
      calls.push(init?.method ?? 'GET');
      if (init?.method === 'HEAD') return new Response(null, { status: 405 });
      throw new TypeError(words);
    }) as unknown as typeof globalThis.fetch;
    const failure = (await settle(broadcastTransaction(HEX, routes([], 'http://127.0.0.1:9'), { fetch }))) as BroadcastError;
    expect(failure).toMatchObject({ outcome, txid: OWN });
    expect(failure.reason).toContain(words);
    if (outcome === 'not-handed-over') expect(failure.reason).not.toContain('was handed the transaction');
    expect(calls).toEqual(['HEAD', 'POST']);
  });

  it('tells a refused reach check as nothing handed over, never as an answer lost', async () => {
    const push = await rest('preflight-refused');
    const failure = (await settle(broadcastTransaction(HEX, routes(['ws://127.0.0.1:1'], push.base), deps))) as BroadcastError;
    expect(failure.outcome).toBe('not-handed-over');
    expect(failure.reason).toContain('Could not connect to');
    expect(failure.reason).not.toContain('was handed the transaction');
    expect(push.bodies).toEqual([]);
  });
});

describe('broadcastTransaction', () => {
  it('takes the first server that accepts, after the version exchange', async () => {
    const [first, second] = await servers({ result: OWN }, { result: OWN });
    const push = await rest({ status: 200, body: { data: { transaction_hash: OWN } } });
    const txid = await broadcastTransaction(HEX, { electrumServers: [first.url, second.url], explorerBase: push.base }, deps);
    expect(txid).toBe(OWN);
    expect(first.seen).toEqual(['server.version', 'blockchain.transaction.broadcast']);
    expect(second.seen).toEqual([]);
    expect(push.bodies).toEqual([]);
  });

  it('stops at a script error: no further server, no REST push', async () => {
    const [first, second] = await servers({ error: 'the transaction was rejected by network rules.\n\nmandatory-script-verify-flag-failed' }, { result: OWN });
    const push = await rest({ status: 200, body: { data: { transaction_hash: OWN } } });
    await expect(
      broadcastTransaction(HEX, { electrumServers: [first.url, second.url], explorerBase: push.base }, deps),
    ).rejects.toMatchObject({ outcome: 'refused', reason: expect.stringContaining('mandatory-script-verify-flag-failed') });
    expect(second.seen).toEqual([]);
    expect(push.bodies).toEqual([]);
  });

  it('goes on after a script error when an earlier server may have taken it', async () => {
    const [first, second, third] = await servers('taken-close', { error: 'mandatory-script-verify-flag-failed' }, { result: OWN });
    expect(await broadcastTransaction(HEX, { electrumServers: [first.url, second.url, third.url], explorerBase: 'http://127.0.0.1:1' }, deps)).toBe(OWN);
    expect(third.seen).toEqual(['server.version', 'blockchain.transaction.broadcast']);
  });

  it('pushes through REST when every server stays silent', async () => {
    const sims = await servers('silent', 'silent', 'silent', 'silent');
    const push = await rest({ status: 200, body: { data: { transaction_hash: OWN } } });
    const routes = { electrumServers: sims.map((s) => s.url), explorerBase: push.base, timeoutMs: 1000 };
    expect(await pastSilentServers(sims.length, () => broadcastTransaction(HEX, routes, deps))).toBe(OWN);
    expect(push.bodies).toEqual([{ path: '/bitcoin-cash/push/transaction', type: 'application/json', body: { data: HEX } }]);
    expect(console.error).toHaveBeenCalledWith(`[WC] Broadcast via ${sims[3].url} failed:`, `Timeout connecting to ${sims[3].url}`);
  });

  it('after time-outs before any hand-over, a refused push is refused', async () => {
    const sims = await servers('silent', 'silent', 'silent', 'silent');
    const push = await rest({ status: 400, body: { context: { error: 'Invalid transaction format' } } });
    const routes = { electrumServers: sims.map((s) => s.url), explorerBase: push.base, timeoutMs: 1000 };
    await expect(pastSilentServers(sims.length, () => broadcastTransaction(HEX, routes, deps))).rejects.toMatchObject({
      outcome: 'refused',
      reason: 'Invalid transaction format',
    });
  });

  it('connect refused everywhere, and no explorer: nothing handed over', async () => {
    const failure = await broadcastTransaction(HEX, { electrumServers: ['ws://127.0.0.1:1'], explorerBase: 'http://127.0.0.1:1', timeoutMs: 1500 }, deps).catch((e: unknown) => e);
    expect(failure).toMatchObject({ outcome: 'not-handed-over', txid: OWN });
    expect((failure as BroadcastError).reason).toContain('Could not connect to');
    // No route at all.
    await expect(broadcastTransaction(HEX, { electrumServers: [], explorerBase: 'ftp://nowhere' }, deps)).rejects.toMatchObject({ outcome: 'not-handed-over' });
  });

  it("names a transaction by its double SHA-256, reversed", () => {
    // The genesis block's coinbase transaction.
    const coinbase =
      '01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff001d0104455468652054696d65732030332f4a616e2f32303039204368616e63656c6c6f72206f6e206272696e6b206f66207365636f6e64206261696c6f757420666f722062616e6b73ffffffff0100f2052a01000000434104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f35504e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac00000000';
    expect(transactionId(coinbase)).toBe('4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b');
  });

  it('names the failure of a single exchange', async () => {
    const [garbage, other] = await servers('garbage', { result: OWN });
    await expect(broadcastViaElectrumServer(HEX, garbage.url, 1000, deps)).rejects.toThrow(`Invalid response from ${garbage.url}`);
    // Nothing listens here.
    await expect(broadcastViaElectrumServer(HEX, 'ws://127.0.0.1:1', 1000, deps)).rejects.toThrow('WebSocket error connecting to ws://127.0.0.1:1');
    expect(await broadcastViaElectrumServer(HEX, other.url, 1000, deps)).toBe(OWN);
  });
});
