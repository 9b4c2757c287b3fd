// The peer conversation on fake dependencies and a manual clock, without React: the turn loop (a
// pause after a turn is typed, one request at a time), the hub client's post and relay bounds as
// the conversation lives them, a refused turn, speech, the answered user message, and the end of
// the view.
import { openAnswer } from '../shell/commands';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConversationTurn } from '../shell/generated/commands';
import type { CommandArgs } from '../shell/commands';
import { velm } from '../test/fixtures';
import { PeerConversation, LOOP_WAIT_MS, type PeerCommand, type PeerDeps, type PeerDraft, type PeerSpeech } from './conversation';
import { HubClient, POST_TIMEOUT_MS, RELAY_PER_SECOND, type TimerPurpose } from './hubClient';
import type { HubBlock } from './hubWire';

const NOVA = velm('nova', { commitment: 'c-nova', tts_enabled: false });
const REX = { commitment: 'c-rex', name: 'Rex' };

const novaTurn = (n: number, message: string): ConversationTurn => ({
  speaker_id: 'nova', speaker_name: 'Nova', message, voice_model: '', turn_number: n, conversation_id: 'conv-1', is_final: false, timestamp: 1_750_000_000 + n,
});
const rexBlock = (n: number, text: string): HubBlock => ({
  session_id: 'sess-1', creator_commitment: 'c-rex', creator_name: 'Rex', block_type: 'MESSAGE', content: { role: 'assistant', content: text },
  content_hash: '', creator_signature: '', timestamp: 1_750_000_000 + n, block_number: n,
});
const USER_ARGS = { userId: 'ada', password: 'secret', localVelms: 'nova', remoteConnections: JSON.stringify([{ commitment: 'c-rex', name: 'Rex', public_key: null }]) };

/** Lets every promise chain that can go on go on (the clock stays where it is). */
const settle = () => new Promise<void>((r) => setTimeout(r, 0));

/** A clock the test moves: the conversation's and the hub client's pauses all run on it. */
class ManualClock {
  time = 1_750_000_000_000;
  now = () => this.time;
  private timers: Array<{ at: number; fn: () => void; ms: number; purpose?: TimerPurpose }> = [];
  setTimeout = (fn: () => void, ms: number, purpose?: TimerPurpose): unknown => {
    const t = { at: this.time + ms, fn, ms, purpose };
    this.timers.push(t);
    return t;
  };
  clearTimeout = (handle: unknown) => {
    this.timers = this.timers.filter((t) => t !== handle);
  };
  frame = () => new Promise<void>((r) => this.setTimeout(r, 16));
  /** The pauses running for the conversation itself (the hub client names its own). */
  ownPauses() {
    return this.timers.filter((t) => t.purpose === undefined).map((t) => t.ms);
  }
  async advance(ms: number) {
    const end = this.time + ms;
    for (;;) {
      await settle();
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.time = due.at;
      due.fn();
    }
    this.time = end;
    await settle();
  }
}

/** The socket the hub client opens, driven by the test. */
class FakeSocket {
  static made: FakeSocket[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  readonly sent: string[] = [];
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {}
  hub(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
}

type Handler = (args: Record<string, unknown>) => unknown;
let clock: ManualClock;
let calls: Array<{ name: PeerCommand; args: Record<string, unknown> }>;
let handlers: Partial<Record<PeerCommand, Handler>>;
let nextTurns: Array<(reply: unknown) => void>;
// Every block posted; a post is answered at once unless answerPosts is off.
let posted: HubBlock[];
let answerPosts: boolean;
let hubLog: unknown[][];
let errors: unknown[][];
let draft: PeerDraft;
let speech: PeerSpeech;
let velms: typeof NOVA[];
let conversation: PeerConversation;

const callsOf = (name: PeerCommand) => calls.filter((c) => c.name === name).map((c) => c.args);
const state = () => conversation.getState();
const shown = () => state().history.map((t) => t.message);

beforeEach(() => {
  FakeSocket.made = [];
  clock = new ManualClock();
  calls = [];
  nextTurns = [];
  posted = [];
  answerPosts = true;
  hubLog = [];
  errors = [];
  velms = [NOVA];
  speech = { playTTS: vi.fn().mockResolvedValue(undefined), audioElement: null };
  handlers = {
    create_p2p_session: () => ({ success: true, session_id: 'sess-1', participants: [], error: null }),
    start_p2p_conversation: () => ({ success: true, conversation_id: 'conv-1', response: novaTurn(1, 'Hello from Nova') }),
    continue_p2p_conversation: () => new Promise((resolve) => nextTurns.push(resolve)),
    inject_p2p_block: () => ({ success: true }),
  };
  draft = {
    input: '',
    files: [],
    setInput: (text) => (draft.input = text),
    restoreInput: (text) => (draft.input ||= text),
    setFiles: (files) => (draft.files = files),
  };
  const hub = new HubClient({
    WebSocket: FakeSocket as unknown as typeof globalThis.WebSocket,
    fetch: (async (_url: string, init: RequestInit) => {
      posted.push(JSON.parse(String(init.body)) as HubBlock);
      return answerPosts ? ({ status: 200 } as Response) : new Promise<Response>(() => undefined);
    }) as typeof globalThis.fetch,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    now: clock.now,
    log: (...a) => hubLog.push(a),
  });
  conversation = new PeerConversation({
    call: async <K extends PeerCommand>(name: K, args: CommandArgs<K>) => {
      calls.push({ name, args: { ...args } });
      return (await handlers[name]?.({ ...args })) as never;
    },
    hub,
    clock,
    log: { info: () => undefined, error: (...a) => errors.push(a) },
    speech: () => speech,
    spoken: (message) => `spoken: ${message}`,
    credentials: () => ({ userId: 'ada', password: 'secret' }),
    velms: () => ({ selected: velms, all: velms, connections: [REX] }),
    draft: () => draft,
  });
});

/** Starts with Rex invited (the start goes on as far as it can); the socket authenticates. */
async function startWithRex(text = 'Hi Rex') {
  conversation.toggleRemote('c-rex');
  draft.input = text;
  void conversation.start();
  await settle();
  const socket = FakeSocket.made[0];
  socket?.onopen?.();
  socket?.hub({ type: 'auth_success' });
  return socket;
}

describe('the turn loop', () => {
  it('asks for the next turn a pause after the last is typed, one request at a time, and records relayed blocks meanwhile', async () => {
    const socket = await startWithRex();
    expect(callsOf('create_p2p_session')).toEqual([{ userId: 'ada', velmId: 'nova', localVelms: 'nova', remoteCommitments: 'c-rex', topic: '', password: 'secret' }]);
    expect(socket.url).toMatch(/\/ws\/sess-1$/);
    expect(socket.sent).toEqual(['{"type":"auth","commitment":"c-nova","signature":""}']);
    expect(callsOf('start_p2p_conversation')).toEqual([{ ...USER_ARGS, sessionId: 'sess-1', initialPrompt: 'Hi Rex' }]);
    expect(Object.keys(callsOf('start_p2p_conversation')[0])).toEqual(['userId', 'password', 'localVelms', 'remoteConnections', 'sessionId', 'initialPrompt']);
    expect(draft.input).toBe('');
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(state()).toMatchObject({ typingKey: 'conv-1-1', processing: false, running: true, conversationId: 'conv-1', sessionId: 'sess-1' });

    // While the turn is typed nothing is asked for.
    await clock.advance(10 * LOOP_WAIT_MS);
    expect(callsOf('continue_p2p_conversation')).toEqual([]);
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await settle();
    expect(clock.ownPauses()).toEqual([LOOP_WAIT_MS]);
    await clock.advance(LOOP_WAIT_MS - 1);
    expect(callsOf('continue_p2p_conversation')).toEqual([]);
    await clock.advance(1);
    expect(callsOf('continue_p2p_conversation')).toEqual([{ ...USER_ARGS, conversationId: 'conv-1', sessionId: 'sess-1' }]);

    // Rex's block is recorded and shown; the turn in flight is not asked for twice.
    socket.hub({ type: 'new_block', block: rexBlock(2, 'Hello Nova, Rex here') });
    await clock.advance(10 * LOOP_WAIT_MS);
    const injected = callsOf('inject_p2p_block');
    expect(injected).toEqual([{ ...USER_ARGS, conversationId: 'conv-1', sessionId: 'sess-1', blockData: JSON.stringify(rexBlock(2, 'Hello Nova, Rex here')), fromCommitment: 'c-rex' }]);
    expect(Object.keys(injected[0])).toEqual(['userId', 'password', 'localVelms', 'remoteConnections', 'conversationId', 'sessionId', 'blockData', 'fromCommitment']);
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova', 'Hello Nova, Rex here']);
    expect(callsOf('continue_p2p_conversation')).toHaveLength(1);

    nextTurns.shift()!({ success: true, response: novaTurn(3, 'Nice to meet you, Rex') });
    await settle();
    expect(shown().at(-1)).toBe('Nice to meet you, Rex');
    expect(state().typingKey).toBe('conv-1-3');
    expect(clock.ownPauses()).toEqual([]);
    // The user's velm's turns went to the hub under its commitment; the relayed block did not go back.
    expect(posted.map((b) => [b.creator_commitment, b.content.content])).toEqual([['c-nova', 'Hello from Nova'], ['c-nova', 'Nice to meet you, Rex']]);
  });

  it.each([
    ['the session is refused', { create_p2p_session: () => ({ success: false, error: 'No room' }) }, 'Failed to start conversation: Error: No room'],
    ['the start command fails', { start_p2p_conversation: () => Promise.reject('Backend unreachable') }, 'Failed to start conversation: Backend unreachable'],
  ])('gives the opening message back to the input when %s', async (_, failing: Partial<Record<PeerCommand, Handler>>, error) => {
    Object.assign(handlers, failing);
    await startWithRex('Hi Rex');
    expect(state()).toMatchObject({ error, running: false, processing: false, stage: { kind: 'idle' }, history: [], conversationId: null });
    expect(draft.input).toBe('Hi Rex');
    await clock.advance(10 * LOOP_WAIT_MS);
    expect(callsOf('continue_p2p_conversation')).toEqual([]);
  });

  it.each([
    ['a fractional time', { timestamp: 1_750_000_003.25 }, 'Nice to meet you, Rex', []],
    ['a mistyped optional member', { is_final: 'yes' }, 'Nice to meet you, Rex', ['is_final: "yes" (expected true or false)']],
  ])('shows a next turn with %s; what did not read is logged', async (_, odd, last, logged) => {
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    nextTurns.shift()!({ success: true, response: { ...novaTurn(3, 'Nice to meet you, Rex'), ...odd } });
    await settle();
    expect(shown().at(-1)).toBe(last);
    expect(state().error).toBeNull();
    expect(errors.filter((e) => e[0] === 'Part of a turn could not be read:').map((e) => e[1])).toEqual(logged);
  });

  it.each([
    ['a text', { message: 5 }, 'message: 5', false],
    ['an array', { message: ['Nice', 'to meet you'] }, 'message: ["Nice","to meet you"]', false],
    ['a turn number as a text', { turn_number: 'three' }, 'turn_number: "three"', false],
    ['an array, read as the command reads it', { message: ['Nice', 'to meet you'] }, 'message: ["Nice","to meet you"]', true],
    ['a turn number as a text, read as the command reads it', { turn_number: 'three' }, 'turn_number: "three"', true],
  ])('tells a reply whose turn does not read (%s) in the conversation as one that came and could not be read, and pauses', async (_, odd, detail, opened) => {
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    const raw = { success: true, response: { ...novaTurn(3, 'x'), ...odd } };
    nextTurns.shift()!(opened ? openAnswer('continue_p2p_conversation', raw) : raw);
    await settle();
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(state()).toMatchObject({ running: false, processing: false, error: null, unreadable: { sentence: 'A reply came but could not be read.' } });
    expect(state().unreadable?.details).toContain(detail);
    conversation.resume();
    await clock.advance(LOOP_WAIT_MS);
    expect(callsOf('continue_p2p_conversation')).toHaveLength(2);
    expect(state().unreadable).toBeNull();
  });

  it.each([
    ['a reply that says success: false beside a turn', { success: false, response: novaTurn(3, 'Nice to meet you, Rex') }],
    ['a reply whose success is a text', { success: 'true', response: novaTurn(3, 'Nice to meet you, Rex') }],
  ])('shows no turn from %s and pauses with the error', async (_, reply) => {
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    nextTurns.shift()!(reply);
    await settle();
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(state()).toMatchObject({ running: false, error: 'Failed to continue conversation: Error: No response from P2P conversation' });
  });

  it('pauses with the error when the next turn is refused, and asks again on resume', async () => {
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    nextTurns.shift()!({ success: false });
    await settle();
    expect(state()).toMatchObject({ running: false, processing: false, stage: { kind: 'idle' }, error: 'Failed to continue conversation: Error: No response from P2P conversation' });
    expect(errors.map((e) => e[0])).toEqual(['Failed to continue conversation:']);
    await clock.advance(10 * LOOP_WAIT_MS);
    expect(callsOf('continue_p2p_conversation')).toHaveLength(1);
    conversation.resume();
    await clock.advance(LOOP_WAIT_MS);
    expect(callsOf('continue_p2p_conversation')).toHaveLength(2);
  });

  it('stops presenting and asking once the view goes away', async () => {
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    conversation.detach();
    nextTurns.shift()!({ success: true, response: novaTurn(2, 'Nobody listens') });
    await clock.advance(10 * LOOP_WAIT_MS);
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(clock.ownPauses()).toEqual([]);
    expect(callsOf('continue_p2p_conversation')).toHaveLength(1);
  });
});

describe('the hub bounds as the conversation lives them', () => {
  it(`shows a turn whose post the hub never answers after ${POST_TIMEOUT_MS / 1000} s, and goes on`, async () => {
    answerPosts = false;
    await startWithRex();
    expect(posted.map((b) => [b.creator_commitment, b.content.content])).toEqual([['c-nova', 'Hello from Nova']]);
    expect(shown()).toEqual(['Hi Rex']);
    expect(state().processing).toBe(true);
    await clock.advance(POST_TIMEOUT_MS - 1);
    expect(shown()).toEqual(['Hi Rex']);
    await clock.advance(1);
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(hubLog.filter((l) => l[0] === 'Failed to submit block to hub:')).toHaveLength(1);
    expect(state().error).toBeNull();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await clock.advance(LOOP_WAIT_MS);
    // The next turn too waits for its post.
    nextTurns.shift()!({ success: true, response: novaTurn(2, 'Still here, Rex?') });
    await settle();
    expect(posted.map((b) => b.content.content)).toEqual(['Hello from Nova', 'Still here, Rex?']);
    await clock.advance(POST_TIMEOUT_MS - 1);
    expect(shown().at(-1)).toBe('Hello from Nova');
    await clock.advance(1);
    expect(shown().at(-1)).toBe('Still here, Rex?');
    expect(hubLog.filter((l) => l[0] === 'Failed to submit block to hub:')).toHaveLength(2);
  });

  it(`records at most ${RELAY_PER_SECOND} blocks of a burst in a second, and more the next second`, async () => {
    const socket = await startWithRex();
    for (let i = 0; i < 3000; i++) socket.hub({ type: 'new_block', block: rexBlock(10 + i, `burst ${i}`) });
    await settle();
    expect(callsOf('inject_p2p_block')).toHaveLength(RELAY_PER_SECOND);
    expect(shown().filter((m) => m.startsWith('burst'))).toHaveLength(RELAY_PER_SECOND);
    // Each recorded block asks for the next turn, but only one request is in flight.
    expect(callsOf('continue_p2p_conversation')).toHaveLength(1);
    clock.time += 1000;
    socket.hub({ type: 'new_block', block: rexBlock(5000, 'after the burst') });
    await settle();
    expect(shown().at(-1)).toBe('after the burst');
    expect(callsOf('inject_p2p_block')).toHaveLength(RELAY_PER_SECOND + 1);
  });
});

describe('presenting', () => {
  it.each([
    ['plays', () => Promise.resolve(), null],
    ['fails', () => Promise.reject(new Error('no voice')), 'TTS error: Error: no voice'],
    ['is skipped', () => Promise.reject('TTS skipped: muted'), null],
  ])('speaks the turn of a speaking velm before it is shown when speech %s', async (_, play, error) => {
    velms = [{ ...NOVA, tts_enabled: true, voice_model: 'en-1' }];
    let finish: () => void = () => undefined;
    speech.playTTS = vi.fn(() => new Promise<void>((resolve, reject) => (finish = () => play().then(resolve, reject))));
    await startWithRex();
    expect(speech.playTTS).toHaveBeenCalledWith('ada', 'nova', 'spoken: Hello from Nova', 'secret');
    expect(state().stage).toEqual({ kind: 'generating_tts', velmId: 'nova', name: 'Nova' });
    expect(shown()).toEqual(['Hi Rex']);
    finish();
    await settle();
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova']);
    expect(state()).toMatchObject({ stage: { kind: 'idle' }, error, typingKey: 'conv-1-1' });
  });

  it("shows an answered user message: the user's turn, then after the pauses the velm's answer, posted", async () => {
    handlers.send_p2p_user_message = () => ({
      success: true,
      user_message: { ...novaTurn(2, 'I am here too'), speaker_id: 'ada', speaker_name: 'You' },
      velm_response: novaTurn(3, 'Welcome, Ada'),
    });
    await startWithRex();
    conversation.typingDone(novaTurn(1, 'Hello from Nova'));
    await settle();
    draft.input = 'I am here too';
    await conversation.sendUserMessage();
    await settle();
    expect(callsOf('send_p2p_user_message')).toEqual([{ ...USER_ARGS, conversationId: 'conv-1', sessionId: 'sess-1', message: 'I am here too' }]);
    expect(shown()).toEqual(['Hi Rex', 'Hello from Nova', 'I am here too']);
    expect(state().stage).toEqual({ kind: 'processing', velmId: 'ada', name: 'You' });
    // Three frames, then the progress clears; 100 ms after the release the answer is presented.
    await clock.advance(3 * 16);
    expect(state().stage).toEqual({ kind: 'idle' });
    await clock.advance(50 + 99);
    expect(shown().at(-1)).toBe('I am here too');
    await clock.advance(1);
    expect(shown().at(-1)).toBe('Welcome, Ada');
    expect(state().typingKey).toBe('conv-1-3');
    expect(clock.ownPauses()).toEqual([]);
    expect(posted.map((b) => [b.creator_commitment, b.content.content])).toEqual([['c-nova', 'Hello from Nova'], ['c-nova', 'Welcome, Ada']]);
  });
});

describe('the calls', () => {
  it("take the command table's arguments: a misspelt or missing one fails the type check", () => {
    const call: PeerDeps['call'] = () => new Promise(() => undefined);
    const args = { userId: 'ada', password: 'secret', localVelms: 'nova', remoteConnections: '[]', conversationId: 'conv-1', sessionId: 'sess-1' };
    void call('continue_p2p_conversation', args);
    // @ts-expect-error sessionId misspelt
    void call('continue_p2p_conversation', { userId: 'ada', password: 'secret', localVelms: 'nova', remoteConnections: '[]', conversationId: 'conv-1', sesionId: 'sess-1' });
    // @ts-expect-error the message is missing
    void call('send_p2p_user_message', args);
    // @ts-expect-error not a command of the peer conversation
    void call('continue_multi_velm_conversation', args);
  });
});
