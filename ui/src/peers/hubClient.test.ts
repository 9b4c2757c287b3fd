// The hub client against the loopback hub simulator: authentication, posts in their exact shape,
// the block rules (remote participants only, each block once), failed posts, bounded reading, and
// reopening a dropped socket after its pause with one set of listeners.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { HubClient, FIRST_RETRY_MS, MAX_RETRIES, POST_TIMEOUT_MS, RELAY_PER_SECOND, STABLE_MS } from './hubClient';
import type { HubDeps, TimerPurpose } from './hubClient';
import { configureHub, DEFAULT_HUB_URL, hubUrl, postUrl, resetHubSettings, socketUrl } from './hubSettings';
import { startHubSimulator } from '../../../tests/display/hub_simulator.mjs';
import type { HubSimulator } from '../../../tests/display/hub_simulator.mjs';
import type { ConversationTurn } from '../shell/generated/commands';
import type { HubBlock } from './hubWire';

async function until(what: string, ok: () => boolean, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const NOW_MS = 1_750_000_000_123;
const turn = (extra: Partial<ConversationTurn> = {}): ConversationTurn => ({
  speaker_id: 'velm-1',
  speaker_name: 'Ada',
  message: 'Hello "there"\nfriend',
  turn_number: 3,
  conversation_id: 'k1',
  timestamp: 1_700_000_000.75,
  ...extra,
});
const remoteBlock = (extra: Partial<HubBlock> = {}): HubBlock => ({
  session_id: 's1',
  creator_commitment: 'c-remote',
  block_type: 'MESSAGE',
  content: { role: 'assistant', content: 'Hi from afar' },
  content_hash: '',
  creator_signature: '',
  timestamp: 1_700_000_100,
  ...extra,
});

let sim: HubSimulator;
let logs: unknown[][];
let timers: Array<{ fn: () => void; ms: number; purpose: TimerPurpose }>;
let nowMs: number;
let client: HubClient;
let socketsMade: number;

/** The simulator's sockets, counted as the client makes them. */
class CountedSocket extends WebSocket {
  constructor(...args: ConstructorParameters<typeof WebSocket>) {
    super(...args);
    socketsMade++;
  }
}

function makeClient(): HubClient {
  const deps: Partial<HubDeps> = {
    WebSocket: CountedSocket as unknown as typeof globalThis.WebSocket,
    now: () => nowMs,
    log: (...a) => logs.push(a),
    // Every pause runs on the test's own clock: the test fires it.
    setTimeout: (fn, ms, purpose) => {
      const t = { fn, ms, purpose };
      timers.push(t);
      return t;
    },
    clearTimeout: (h) => {
      timers = timers.filter((t) => t !== h);
    },
  };
  return new HubClient(deps);
}

const pending = (purpose: TimerPurpose) => timers.filter((t) => t.purpose === purpose);

/** Fires the first pause of that purpose and returns its length. */
function fireTimer(purpose: TimerPurpose = 'reopen'): number {
  const t = pending(purpose)[0];
  if (!t) throw new Error(`no ${purpose} pause scheduled`);
  timers = timers.filter((x) => x !== t);
  t.fn();
  return t.ms;
}

beforeEach(async () => {
  sim = await startHubSimulator();
  configureHub(sim.url);
  logs = [];
  timers = [];
  nowMs = NOW_MS;
  socketsMade = 0;
  client = makeClient();
});

afterEach(async () => {
  client.close();
  await sim.close();
  resetHubSettings();
});

async function connectAuthed(c = client): Promise<void> {
  c.connect('s1', { commitment: 'c-own', remoteParticipants: ['c-remote'] });
  await until('auth_success', () => c.connected);
}

describe('hub settings', () => {
  it('defaults to the maker hub over https and derives the socket and posting addresses', () => {
    resetHubSettings();
    expect(hubUrl()).toBe(DEFAULT_HUB_URL);
    expect(socketUrl('s1')).toBe('wss://hub.velms.app/api/v2/conversation/ws/s1');
    expect(postUrl('s1')).toBe('https://hub.velms.app/api/v2/conversation/sessions/s1/blocks');
  });

  it('takes plain http only in a test build and refuses other schemes', () => {
    configureHub('http://127.0.0.1:9/');
    expect(socketUrl('s2')).toBe('ws://127.0.0.1:9/api/v2/conversation/ws/s2');
    expect(() => configureHub('ftp://hub.example')).toThrow('Hub address not allowed: ftp://hub.example');
    expect(() => configureHub('not a url')).toThrow('Invalid hub address: not a url');
  });
});

describe('hub client', () => {
  it('authenticates with the owning velm commitment and an empty signature', async () => {
    const seen: string[] = [];
    client.subscribe(() => seen.push(String(client.connected)));
    await connectAuthed();
    expect(sim.received).toEqual([{ sessionId: 's1', text: '{"type":"auth","commitment":"c-own","signature":""}' }]);
    expect(seen).toEqual(['true']);
  });

  it('sends a null commitment for a velm without one, and a refusal leaves it unauthenticated', async () => {
    sim.authAnswer = { ok: false, error: 'unknown velm' };
    const messages: string[] = [];
    client.setHandlers({ onMessage: (m) => messages.push(m.type) });
    client.connect('s1', { commitment: null, remoteParticipants: [] });
    await until('auth_failed', () => messages.length === 1);
    expect(sim.received[0].text).toBe('{"type":"auth","commitment":null,"signature":""}');
    expect(messages).toEqual(['auth_failed']);
    expect(client.connected).toBe(false);
    expect(logs).toContainEqual(['P2P WebSocket auth failed:', 'unknown velm']);
  });

  it('posts a turn as a block in its exact shape, carrying the velm commitment', async () => {
    await connectAuthed();
    await expect(client.post(turn(), 'c-own')).resolves.toEqual({ delivered: true, status: 201 });
    // Without a time of its own the turn takes the current whole second.
    await client.post(turn({ timestamp: null, message: 'again' }), 'c-own');
    expect(sim.posts).toEqual([
      {
        sessionId: 's1',
        contentType: 'application/json',
        body:
          '{"session_id":"s1","creator_commitment":"c-own","block_type":"MESSAGE",' +
          '"content":{"role":"assistant","content":"Hello \\"there\\"\\nfriend"},"content_hash":"","creator_signature":"",' +
          '"timestamp":1700000000}',
      },
      {
        sessionId: 's1',
        contentType: 'application/json',
        body:
          '{"session_id":"s1","creator_commitment":"c-own","block_type":"MESSAGE",' +
          '"content":{"role":"assistant","content":"again"},"content_hash":"","creator_signature":"",' +
          '"timestamp":1750000000}',
      },
    ]);
  });

  it('marks a post the hub does not take with 2xx, or cannot be reached for, as not delivered', async () => {
    await connectAuthed();
    sim.postStatus = 500;
    await expect(client.post(turn(), 'c-own')).resolves.toEqual({
      delivered: false,
      status: 500,
      error: 'The hub answered 500',
    });
    sim.postStatus = 302;
    expect((await client.post(turn(), 'c-own')).delivered).toBe(false);
    await sim.close();
    const outcome = await client.post(turn(), 'c-own');
    expect(outcome.delivered).toBe(false);
    expect(logs.some((l) => l[0] === 'Failed to submit block to hub:')).toBe(true);
  });

  it('takes blocks only from remote participants, and each block once', async () => {
    const taken: Array<[string, string]> = [];
    const messages: string[] = [];
    client.setHandlers({ onBlock: () => taken.push(['stale handler', '']) });
    // The most recent handlers are the ones called.
    client.setHandlers({
      onBlock: (b, type) => taken.push([type, b.content.content as string]),
      onMessage: (m) => messages.push(m.type),
    });
    await connectAuthed();
    // The velm's own block as the hub echoes it, and one of a velm that is not in the session.
    sim.send('s1', { type: 'new_block', block: remoteBlock({ creator_commitment: 'c-own' }) });
    sim.send('s1', { type: 'new_block', block: remoteBlock({ creator_commitment: 'c-stranger' }) });
    sim.send('s1', { type: 'new_block', block: remoteBlock() });
    sim.send('s1', { type: 'new_block', block: remoteBlock() });
    // Finalized, numbered and named by the hub: still the same block.
    sim.send('s1', { type: 'block_finalized', block: remoteBlock({ block_number: 7, creator_name: 'Bo' }) });
    sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: 'second' } }) });
    sim.send('s1', { type: 'something_else' });
    await until('the last message', () => messages.includes('something_else'));
    // Blocks reach only the block handler, and only the taken ones.
    expect(messages).toEqual(['auth_success', 'something_else']);
    expect(taken).toEqual([
      ['new_block', 'Hi from afar'],
      ['new_block', 'second'],
    ]);
  });

  it('drops texts that are not JSON objects or are over its bounds, and logs them', async () => {
    const messages: string[] = [];
    client.setHandlers({ onMessage: (m) => messages.push(m.type) });
    await connectAuthed();
    sim.send('s1', 'not json');
    sim.send('s1', '['.repeat(129) + ']'.repeat(129));
    sim.send('s1', JSON.stringify({ type: 'x', pad: 'p'.repeat(4 * 1024 * 1024) }));
    sim.send('s1', { type: 'last' });
    await until('the last message', () => messages.includes('last'));
    expect(messages).toEqual(['auth_success', 'last']);
    const parseLogs = logs.filter((l) => l[0] === 'Failed to parse WebSocket message:');
    expect(parseLogs).toHaveLength(3);
    expect(parseLogs[1][1]).toBe('nested deeper than 128 levels');
  });

  it('refuses a session id that fails the identifier check and opens nothing', async () => {
    expect(() => client.connect('../s1', { commitment: 'c', remoteParticipants: [] })).toThrow(
      'session_id contains invalid characters (path traversal attempt)',
    );
    expect(() => client.connect('a/b', { commitment: 'c', remoteParticipants: [] })).toThrow(
      'session_id contains invalid characters (path traversal attempt)',
    );
    await expect(client.post(turn(), 'c-own')).resolves.toEqual({ delivered: false, error: 'No hub session' });
    expect(socketsMade).toBe(0);
    expect(sim.connections()).toBe(0);
    expect(sim.posts).toEqual([]);
  });

  it('reopens a dropped socket after its pause, with one set of listeners', async () => {
    const taken: string[] = [];
    client.setHandlers({ onBlock: (b) => taken.push(b.content.content as string) });
    await connectAuthed();
    sim.dropAll();
    await until('the drop', () => !client.connected);
    expect(timers.map((t) => [t.purpose, t.ms])).toEqual([['reopen', FIRST_RETRY_MS]]);
    fireTimer();
    await until('authenticated again', () => client.connected);
    expect(sim.connections()).toBe(2);
    expect(sim.openSockets()).toBe(1);
    // Two auth messages in all, one per socket, and one block handled once.
    expect(sim.received.map((r) => r.text)).toEqual([
      '{"type":"auth","commitment":"c-own","signature":""}',
      '{"type":"auth","commitment":"c-own","signature":""}',
    ]);
    // A second block behind the first: the socket keeps their order, so a second handling of the
    // first would come before it.
    sim.send('s1', { type: 'new_block', block: remoteBlock() });
    sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: 'And again' } }) });
    await until('both blocks', () => taken.length >= 2);
    expect(taken).toEqual(['Hi from afar', 'And again']);
  });

  it('doubles its pause while the hub does not authenticate it, and stops once closed', async () => {
    sim.authAnswer = { ok: false, error: 'busy' };
    client.connect('s1', { commitment: 'c-own', remoteParticipants: [] });
    // Each socket is dropped only once its auth arrived: open on the client's side too, so that no
    // close is a close of a socket still connecting (which the test page's socket reports as
    // uncaught), and each socket sends exactly one auth.
    await until('the first socket and its auth', () => sim.openSockets() === 1 && sim.received.length === 1);
    const pauses: number[] = [];
    for (let i = 0; i < 3; i++) {
      sim.dropAll();
      await until('the pause', () => pending('reopen').length === 1);
      pauses.push(fireTimer());
      await until('the next socket and its auth', () => sim.openSockets() === 1 && sim.received.length === i + 2);
    }
    expect(pauses).toEqual([1000, 2000, 4000]);
    client.close();
    await until('the socket closed', () => sim.openSockets() === 0);
    expect(timers).toEqual([]);
    // Posting needs only the session id.
    await expect(client.post(turn(), 'c-own')).resolves.toMatchObject({ delivered: true });
  });

  it('connecting to another session closes the first without reopening it', async () => {
    await connectAuthed();
    client.connect('s2', { commitment: 'c-own', remoteParticipants: [] });
    await until('the second socket', () => sim.received.length === 2);
    await until('one socket', () => sim.openSockets() === 1);
    expect(sim.received[1].sessionId).toBe('s2');
    expect(pending('reopen')).toEqual([]);
  });
});

describe('hub client against a misbehaving hub', () => {
  it('ends a post the hub never answers at the bound, as a failed one', async () => {
    await connectAuthed();
    sim.silentPosts = true;
    const outcome = client.post(turn(), 'c-own');
    await until('the post received', () => sim.posts.length === 1);
    expect(pending('post').map((t) => t.ms)).toEqual([POST_TIMEOUT_MS]);
    fireTimer('post');
    await expect(outcome).resolves.toEqual({ delivered: false, error: 'The hub did not answer within 30 s' });
    const failed = logs.filter((l) => l[0] === 'Failed to submit block to hub:');
    expect(failed).toHaveLength(1);
    expect(String(failed[0][1])).toContain('did not answer within 30 s');
    // An answered post leaves no bound behind.
    sim.silentPosts = false;
    await expect(client.post(turn(), 'c-own')).resolves.toMatchObject({ delivered: true });
    expect(pending('post')).toEqual([]);
  });

  it('gives up after ten failed reopenings of a socket the hub drops after auth, and connects again on request', async () => {
    sim.dropAfterAuth = true;
    const changes: string[] = [];
    client.subscribe(() => changes.push(`${client.connected}/${client.gaveUp}`));
    client.connect('s1', { commitment: 'c-own', remoteParticipants: [] });
    const pauses: number[] = [];
    for (;;) {
      await until('a pause or the end', () => pending('reopen').length === 1 || client.gaveUp);
      if (client.gaveUp) break;
      pauses.push(fireTimer());
      expect(pauses.length).toBeLessThanOrEqual(MAX_RETRIES);
    }
    expect(sim.connections()).toBe(MAX_RETRIES + 1);
    expect(pauses).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000]);
    expect(timers).toEqual([]);
    expect(changes.at(-1)).toBe('false/true');
    expect(logs).toContainEqual(['P2P WebSocket: giving up after', MAX_RETRIES, 'failed attempts in a row']);
    // Posting still works; reconnecting starts afresh.
    await expect(client.post(turn(), 'c-own')).resolves.toMatchObject({ delivered: true });
    sim.dropAfterAuth = false;
    client.reconnect();
    expect(client.gaveUp).toBe(false);
    await until('authenticated again', () => client.connected);
    expect(sim.connections()).toBe(MAX_RETRIES + 2);
  });

  it.each([
    ['stayed authenticated for the whole stable time', true, FIRST_RETRY_MS],
    ['dropped before the stable time was over', false, 8 * FIRST_RETRY_MS],
  ])('resets its pause only for a socket that %s', async (_, stable, expected) => {
    client.connect('s1', { commitment: 'c-own', remoteParticipants: [] });
    sim.authAnswer = { ok: false, error: 'busy' };
    await until('the first socket', () => sim.openSockets() === 1);
    for (let i = 0; i < 2; i++) {
      sim.dropAll();
      await until('the pause', () => pending('reopen').length === 1);
      fireTimer();
      await until('the next socket', () => sim.openSockets() === 1);
    }
    sim.authAnswer = { ok: true };
    sim.dropAll();
    await until('the pause', () => pending('reopen').length === 1);
    fireTimer();
    await until('authenticated', () => client.connected);
    expect(pending('stable').map((t) => t.ms)).toEqual([STABLE_MS]);
    if (stable) fireTimer('stable');
    sim.dropAll();
    await until('the pause', () => pending('reopen').length === 1);
    expect(pending('reopen')[0].ms).toBe(expected);
    expect(pending('stable')).toEqual([]);
  });

  it('drops a socket whose "auth" the hub never answers, and tries again', async () => {
    sim.silentAuth = true;
    client.connect('s1', { commitment: 'c-own', remoteParticipants: [] });
    await until('the auth sent', () => sim.received.length === 1);
    fireTimer('auth');
    await until('the socket dropped', () => sim.openSockets() === 0);
    expect(pending('reopen').map((t) => t.ms)).toEqual([FIRST_RETRY_MS]);
    expect(logs).toContainEqual(['P2P WebSocket error:', 'the hub did not answer the authentication in time']);
  });

  it(`takes at most ${RELAY_PER_SECOND} relayed blocks a second and logs one line per burst`, async () => {
    const taken: string[] = [];
    const messages: string[] = [];
    client.setHandlers({ onBlock: (b) => taken.push(b.content.content as string), onMessage: (m) => messages.push(m.type) });
    await connectAuthed();
    // A repeat costs nothing of the bound.
    sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: 'b0' } }) });
    sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: 'b0' } }) });
    for (let i = 1; i < 3000; i++) {
      sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: `b${i}` } }) });
    }
    sim.send('s1', { type: 'mark' });
    await until('the burst read', () => messages.includes('mark'), 20_000);
    expect(taken).toEqual(Array.from({ length: RELAY_PER_SECOND }, (_, i) => `b${i}`));
    const dropLines = () => logs.filter((l) => String(l[0]).startsWith('Hub relayed more than'));
    expect(dropLines()).toHaveLength(1);
    // A second later the bound is free again; a dropped block may come again and is taken then.
    nowMs += 1000;
    sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: 'b2999' } }) });
    sim.send('s1', { type: 'mark2' });
    await until('the next message', () => messages.includes('mark2'));
    expect(taken.at(-1)).toBe('b2999');
    expect(dropLines()).toHaveLength(1);
    // The bound is per session: another session starts with all of it, in the same second.
    for (let i = 0; i < RELAY_PER_SECOND - 1; i++) {
      sim.send('s1', { type: 'new_block', block: remoteBlock({ content: { role: 'assistant', content: `more ${i}` } }) });
    }
    client.connect('s2', { commitment: 'c-own', remoteParticipants: ['c-remote'] });
    await until('the second session', () => client.connected);
    const before = taken.length;
    for (let i = 0; i < RELAY_PER_SECOND; i++) {
      sim.send('s2', { type: 'new_block', block: remoteBlock({ session_id: 's2', content: { role: 'assistant', content: `s2 ${i}` } }) });
    }
    sim.send('s2', { type: 'mark3' });
    await until('the second burst read', () => messages.includes('mark3'));
    expect(taken.slice(before)).toEqual(Array.from({ length: RELAY_PER_SECOND }, (_, i) => `s2 ${i}`));
  });
});
