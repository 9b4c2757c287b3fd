// The peer conversation view against the loopback hub simulator and a fake shell: the session
// and the socket's authentication, an exchange of turns with a remote velm, relayed blocks taken
// once, pictures saved only for the user's own velms, a failed message back in the input, pause
// and resume, and the action cards of the user's velms.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioContext, type AudioApi } from '../shell/audio';
import { setRecognizerFactory, type Recognizer, type RecognitionResultEvent } from '../conversations/recognition';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridge, type FakeHandler } from '../shell/fakeBridge';
import { fakeAudio, settle, velm } from '../test/fixtures';
import { configureHub, resetHubSettings } from './hubSettings';
import { startHubSimulator, type HubSimulator } from '../../../tests/display/hub_simulator.mjs';
import type { ConversationTurn, Velm } from '../shell/generated/commands';
import type { HubBlock } from './hubWire';
import { forgetSavedPictures } from './MessageBody';
import P2PConversationView from './P2PConversationView';
import { NO_RECOGNITION } from './usePeerDictation';
import { MAX_RETRIES, POST_TIMEOUT_MS, RELAY_PER_SECOND, type TimerPurpose } from './hubClient';
import { setHubClientDeps } from './useHubClient';
import { appendTurn, MAX_SHOWN_TURNS } from './p2pTurns';

const NOVA = velm('nova', { commitment: 'c-nova', tts_enabled: false, favorite_color: '#ff8800' });
const REX = { commitment: 'c-rex', name: 'Rex', accepted_at: '2026-01-01' };
const WAIT = { timeout: 20_000 };

const audio: AudioApi = fakeAudio();
const Audio = ({ children }: { children: ReactNode }) => <AudioContext.Provider value={audio}>{children}</AudioContext.Provider>;

const novaTurn = (n: number, message: string): ConversationTurn => ({
  speaker_id: 'nova', speaker_name: 'Nova', message, voice_model: '', turn_number: n, conversation_id: 'conv-1', is_final: false, timestamp: 1_750_000_000 + n,
});
const rexBlock = (n: number, text: string): HubBlock => ({
  session_id: 'sess-1', creator_commitment: 'c-rex', creator_name: 'Rex', block_type: 'MESSAGE', content: { role: 'assistant', content: text },
  content_hash: '', creator_signature: '', timestamp: 1_750_000_000 + n, block_number: n,
});

let sim: HubSimulator;
let fake: FakeBridge;
// Each next turn waits until the test answers it.
let nextTurns: Array<(reply: unknown) => void>;

function setup(handlers: Record<string, FakeHandler> = {}) {
  fake = installFakeBridge({
    handlers: {
      create_p2p_session: () => ({ success: true, session_id: 'sess-1', participants: [], error: null }),
      start_p2p_conversation: () => ({ success: true, conversation_id: 'conv-1', response: novaTurn(1, 'Hello from Nova') }),
      continue_p2p_conversation: () => new Promise((resolve) => nextTurns.push(resolve)),
      inject_p2p_block: () => ({ success: true }),
      get_velm_blocks: () => ({ success: true, session_blocks: [] }),
      save_image: () => ({ success: true }),
      ...handlers,
    },
  });
  useAuthStore.getState().login('ada', '/home/ada/data', 'secret');
  return render(
    <Audio>
      <P2PConversationView selectedVelms={[NOVA]} mode="p2p" velms={[NOVA]} connections={[REX]} />
    </Audio>,
  );
}

/** The box of the conversation on screen (another velm's stays in the page, hidden). */
const input = () => document.querySelector('.p2p-view:not([aria-hidden]) .p2p-input textarea') as HTMLTextAreaElement;
const shownText = (text: string) => screen.queryAllByText(text).filter((el) => !el.closest('[aria-hidden="true"]'));
async function type(text: string) {
  fireEvent.change(input(), { target: { value: text } });
}
async function startWithRex(text = 'Hi Rex') {
  expect(screen.getByRole('button', { name: 'Rex', pressed: false })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Rex' }));
  expect(screen.getByRole('button', { name: 'Rex ✓', pressed: true })).toBeTruthy();
  await type(text);
  fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
  await screen.findByText('Hello from Nova', undefined, WAIT);
  await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
}
const postedBodies = () => sim.posts.map((p) => JSON.parse(p.body) as HubBlock);

beforeEach(async () => {
  nextTurns = [];
  forgetSavedPictures();
  sim = await startHubSimulator();
  configureHub(sim.url);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(async () => {
  setRecognizerFactory(undefined);
  setHubClientDeps(undefined);
  await sim.close();
  resetHubSettings();
});

/** The turn labels in the order shown. */
const turnLabels = () => [...document.querySelectorAll('.p2p-turn-number')].map((e) => e.textContent);

describe('P2PConversationView against the hub simulator', () => {
  it('asks for a velm when none is selected', () => {
    installFakeBridge();
    render(<P2PConversationView selectedVelms={[]} mode="p2p" velms={[]} connections={[]} />);
    expect(screen.getByText('Select at least one Velm to start a P2P conversation')).toBeTruthy();
  });

  it('creates the session, authenticates the socket and exchanges two turns with a remote velm', async () => {
    setup();
    await startWithRex();
    expect(fake.callsOf('create_p2p_session')[0].args).toEqual({
      userId: 'ada', velmId: 'nova', localVelms: 'nova', remoteCommitments: 'c-rex', topic: '', password: 'secret',
    });
    const remoteConnections = JSON.stringify([{ commitment: 'c-rex', name: 'Rex', public_key: null }]);
    expect(fake.callsOf('start_p2p_conversation')[0].args).toEqual({
      userId: 'ada', password: 'secret', localVelms: 'nova', remoteConnections, sessionId: 'sess-1', initialPrompt: 'Hi Rex',
    });
    await waitFor(() => expect(sim.received.map((r) => r.text)).toEqual(['{"type":"auth","commitment":"c-nova","signature":""}']), WAIT);
    expect(sim.received[0].sessionId).toBe('sess-1');
    await waitFor(() => expect(document.querySelector('.p2p-dot.is-on')).toBeTruthy(), WAIT);
    // Nova's first turn went to the hub under Nova's commitment before it was shown.
    expect(postedBodies()).toMatchObject([{ session_id: 'sess-1', creator_commitment: 'c-nova', content: { content: 'Hello from Nova' } }]);

    // Rex answers through the hub; the view records the block with the backend and shows it.
    act(() => sim.send('sess-1', { type: 'new_block', block: rexBlock(2, 'Hello Nova, Rex here') }));
    await screen.findByText('Hello Nova, Rex here', undefined, WAIT);
    const injected = fake.callsOf('inject_p2p_block');
    expect(injected).toHaveLength(1);
    expect(injected[0].args).toMatchObject({ conversationId: 'conv-1', sessionId: 'sess-1', fromCommitment: 'c-rex' });
    expect(JSON.parse(injected[0].args.blockData as string)).toEqual(rexBlock(2, 'Hello Nova, Rex here'));
    // The relayed block asked for no second next turn while the first is in flight.
    expect(fake.callsOf('continue_p2p_conversation')).toHaveLength(1);

    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(3, 'Nice to meet you, Rex') }));
    await screen.findByText('Nice to meet you, Rex', undefined, WAIT);
    await waitFor(() => expect(postedBodies().map((b) => b.content.content)).toEqual(['Hello from Nova', 'Nice to meet you, Rex']), WAIT);
    // The relayed block was not posted back; the turns show in turn order.
    expect([...document.querySelectorAll('.p2p-turn')].map((e) => e.getAttribute('data-turn'))).toEqual(['0', '1', '2', '3']);
  });

  it("shows each velm's own conversation and draft, and sends a line as the velm shown into its own conversation", async () => {
    const ORION = velm('orion', { name: 'Orion', commitment: 'c-orion', tts_enabled: false });
    const view = setup();
    const show = (v: Velm) =>
      view.rerender(
        <Audio>
          <P2PConversationView selectedVelms={[v]} mode="p2p" velms={[NOVA, ORION]} connections={[REX]} />
        </Audio>,
      );
    await startWithRex();
    await type('a draft for Nova');
    show(ORION);
    // Orion has no conversation: its own start, its own empty box, none of Nova's turns.
    expect(shownText('Hello from Nova')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Start Conversation' })).toBeTruthy();
    expect(input().value).toBe('');
    expect(input().placeholder).toBe('Start a P2P conversation with Orion...');
    await type('a draft for Orion');
    show(NOVA);
    expect(shownText('Hello from Nova')).toHaveLength(1);
    expect(input().value).toBe('a draft for Nova');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Send Message' })));
    expect(fake.callsOf('send_p2p_user_message').map((c) => [c.args.conversationId, c.args.localVelms, c.args.message])).toEqual([['conv-1', 'nova', 'a draft for Nova']]);
    show(ORION);
    expect(input().value).toBe('a draft for Orion');
    expect(shownText('Hello from Nova')).toEqual([]);
  });

  it('takes a relayed block once: a repeat and its finalized copy are not recorded again', async () => {
    setup();
    await startWithRex();
    const block = rexBlock(2, 'Only once');
    act(() => {
      sim.send('sess-1', { type: 'new_block', block });
      sim.send('sess-1', { type: 'new_block', block });
      sim.send('sess-1', { type: 'block_finalized', block: { ...block, block_number: 7 } });
      // The hub echoing Nova's own post is not taken either.
      sim.send('sess-1', { type: 'new_block', block: { ...rexBlock(9, 'echo'), creator_commitment: 'c-nova' } });
      sim.send('sess-1', { type: 'new_block', block: rexBlock(4, 'After') });
    });
    await screen.findByText('After', undefined, WAIT);
    expect(fake.callsOf('inject_p2p_block').map((c) => JSON.parse(c.args.blockData as string).content.content)).toEqual(['Only once', 'After']);
    expect(screen.getAllByText('Only once')).toHaveLength(1);
    expect(screen.queryByText('echo')).toBeNull();
  });

  it("saves pictures of the user's own velms once, and never a remote speaker's picture", async () => {
    setup({ start_p2p_conversation: () => ({ success: true, conversation_id: 'conv-1', response: novaTurn(1, 'Mine https://example.com/dog.png') }) });
    fireEvent.click(screen.getByRole('button', { name: 'Rex' }));
    await type('Pictures?');
    fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    act(() => sim.send('sess-1', { type: 'new_block', block: rexBlock(2, 'Theirs https://example.com/cat.png and C:\\Users\\rex\\secret.png') }));
    await waitFor(() => expect(document.querySelectorAll('img.p2p-image')).toHaveLength(2), WAIT);
    const img = (src: string) => document.querySelector(`img.p2p-image[src="${src}"]`)!;
    fireEvent.load(img('https://example.com/cat.png'));
    fireEvent.load(img('https://example.com/dog.png'));
    fireEvent.load(img('https://example.com/dog.png'));
    await waitFor(() => expect(fake.callsOf('save_image')).toHaveLength(1), WAIT);
    expect(fake.callsOf('save_image')[0].args).toEqual({ userId: 'ada', velmId: 'nova', imageUrl: 'https://example.com/dog.png' });
    // The remote speaker's local path is only text: not loaded, not saved.
    expect(screen.getByText('C:\\Users\\rex\\secret.png').tagName).toBe('DIV');
    expect(screen.getByText('Theirs', { exact: false }).textContent).not.toContain('cat.png');
  });

  it.each([
    ['the command fails', () => Promise.reject('Backend unreachable'), 'Failed to send message: Backend unreachable'],
    ['the backend says no', () => ({ success: false, error: 'Conversation closed' }), 'Failed to send message: Error: Conversation closed'],
  ])('puts a message that fails to send back into the input when %s', async (_, handler, shown) => {
    setup({ send_p2p_user_message: handler as FakeHandler });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await startWithRex();
    await type('Can I join?');
    fireEvent.click(screen.getByRole('button', { name: 'Send Message' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(`Error: ${shown}`), WAIT);
    expect(input().value).toBe('Can I join?');
    expect(fake.callsOf('send_p2p_user_message')[0].args).toMatchObject({ message: 'Can I join?', conversationId: 'conv-1' });
    expect(screen.queryByText('Can I join?', { selector: '.p2p-text' })).toBeNull();
  });

  it('shows the user joining in: the user turn, then the velm answer, posted to the hub', async () => {
    setup({
      send_p2p_user_message: () => ({
        success: true,
        user_message: { ...novaTurn(2, 'I am here too'), speaker_id: 'ada', speaker_name: 'You' },
        velm_response: novaTurn(3, 'Welcome, Ada'),
      }),
    });
    await startWithRex();
    await type('I am here too');
    fireEvent.click(screen.getByRole('button', { name: 'Send Message' }));
    await screen.findByText('Welcome, Ada', undefined, WAIT);
    expect(screen.getByText('I am here too').closest('.p2p-turn')!.className).toContain('is-mine');
    // Each turn labelled with its own number, as the backend gave it: the user's message and the
    // answer carry their own.
    expect(turnLabels()).toEqual(['Turn 0', 'Turn 1', 'Turn 2', 'Turn 3']);
    await waitFor(() => expect(postedBodies().map((b) => b.content.content)).toEqual(['Hello from Nova', 'Welcome, Ada']), WAIT);
  });

  it('draws, speaks and posts a turn given again only once, then pauses instead of asking on and on', async () => {
    setup();
    await startWithRex();
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(3, 'Every August.') }));
    await screen.findByText('Every August.', undefined, WAIT);
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    // The same conversation and turn number once more (a backend with nothing new to say).
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(3, 'Every August.') }));
    await screen.findByText(/⏸️ Conversation paused • ID: conv-1\.\.\./, undefined, WAIT);
    await act(() => new Promise((r) => setTimeout(r, 1500)));
    expect(screen.getAllByText('Every August.')).toHaveLength(1);
    // Turn 2 went to the remote velm elsewhere: the labels are the turns' own numbers, not places.
    expect(turnLabels()).toEqual(['Turn 0', 'Turn 1', 'Turn 3']);
    expect(postedBodies().map((b) => b.content.content)).toEqual(['Hello from Nova', 'Every August.']);
    expect(fake.callsOf('continue_p2p_conversation')).toHaveLength(2);
    expect(screen.queryByText('processing response...')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    // Resume asks again; a new turn is shown as usual.
    fireEvent.click(screen.getByTitle('Resume Conversation'));
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(5, 'Something new') }));
    await screen.findByText('Something new', undefined, WAIT);
  });

  it.each([
    ['refused at once', () => Promise.reject('Backend unreachable')],
    ['refused later', () => new Promise((_, reject) => setTimeout(() => reject('Backend unreachable'), 30))],
  ])('keeps the prompt after a failed start (%s): a new text stays, and the next Start sends it', async (_, failing) => {
    let fail = true;
    setup({
      start_p2p_conversation: (args) => (fail ? failing() : { success: true, conversation_id: 'conv-1', response: novaTurn(1, `Answer to ${args.initialPrompt}`) }),
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Rex' }));
    await type('Hi Rex');
    fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Error: Failed to start conversation: Backend unreachable'), WAIT);
    await waitFor(() => expect(input().value).toBe('Hi Rex'), WAIT);
    await type('Hi again, Rex');
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(input().value).toBe('Hi again, Rex');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
    await screen.findByText('Answer to Hi again, Rex', undefined, WAIT);
    expect(fake.callsOf('start_p2p_conversation').map((c) => c.args.initialPrompt)).toEqual(['Hi Rex', 'Hi again, Rex']);
    expect(fake.callsOf('create_p2p_session')).toHaveLength(1);
  });

  it('pauses after the turn in flight and asks again on resume', async () => {
    setup();
    await startWithRex();
    fireEvent.click(screen.getByTitle('Pause Conversation'));
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(2, 'Still shown') }));
    await screen.findByText('Still shown', undefined, WAIT);
    expect(screen.getByText(/⏸️ Conversation paused • ID: conv-1\.\.\./)).toBeTruthy();
    expect(fake.callsOf('continue_p2p_conversation')).toHaveLength(1);
    fireEvent.click(screen.getByTitle('Resume Conversation'));
    await waitFor(() => expect(fake.callsOf('continue_p2p_conversation')).toHaveLength(2), WAIT);
    // A refused next turn pauses with its error, and no progress bubble stays behind.
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    await act(async () => nextTurns.shift()!({ success: false }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Error: Failed to continue conversation: Error: No response from P2P conversation'), WAIT);
    expect(screen.queryByText('processing response...')).toBeNull();
    expect(screen.getByTitle('Resume Conversation')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Resume Conversation'));
    await waitFor(() => expect(fake.callsOf('continue_p2p_conversation')).toHaveLength(3), WAIT);
  });

  it('inserts a picked emoji at the caret', async () => {
    setup();
    await type('Hi !');
    input().setSelectionRange(3, 3);
    fireEvent.click(screen.getByTitle('Emoji'));
    fireEvent.click(await screen.findByRole('button', { name: '👋' }, WAIT));
    expect(input().value).toBe('Hi 👋!');
  });

  it('shows action cards of the own velms among the turns', async () => {
    const block = { block_type: 'ACTION', timestamp: 1_750_000_000_500, content: { action_type: 'web_search', parameters: { query: 'chess' }, status: 'completed' } };
    setup({ get_velm_blocks: () => ({ success: true, session_blocks: [block, { block_type: 'MESSAGE', timestamp: 1 }] }) });
    await startWithRex();
    await waitFor(() => expect(document.querySelector('.p2p-action [data-tool="web_search"]')).toBeTruthy(), WAIT);
    expect(document.querySelectorAll('.p2p-action')).toHaveLength(1);
    expect(fake.callsOf('get_velm_blocks').some((c) => c.args.limit === 50)).toBe(true);
  });
});

describe('P2PConversationView against a misbehaving hub', () => {
  // The hub client's pauses run on the test's clock; the view's own timers stay real.
  let timers: Array<{ fn: () => void; ms: number; purpose: TimerPurpose }>;
  let hubNow: number;
  // How often the hub client read its clock: once per relayed block it weighs against its bound.
  let clockReads: number;
  const pendingOf = (purpose: TimerPurpose) => timers.filter((t) => t.purpose === purpose);
  const fire = (purpose: TimerPurpose) =>
    act(() => {
      const t = pendingOf(purpose)[0];
      timers = timers.filter((x) => x !== t);
      t.fn();
    });
  beforeEach(() => {
    timers = [];
    hubNow = 1_750_000_000_000;
    clockReads = 0;
    setHubClientDeps({
      setTimeout: (fn, ms, purpose) => {
        const t = { fn, ms, purpose };
        timers.push(t);
        return t;
      },
      clearTimeout: (h) => {
        timers = timers.filter((t) => t !== h);
      },
      now: () => {
        clockReads++;
        return hubNow;
      },
    });
  });

  it('goes on with the conversation when the hub never answers a post', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    sim.silentPosts = true;
    setup();
    fireEvent.click(screen.getByRole('button', { name: 'Rex' }));
    await type('Hi Rex');
    fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
    await waitFor(() => expect(sim.posts).toHaveLength(1), WAIT);
    expect(pendingOf('post').map((t) => t.ms)).toEqual([POST_TIMEOUT_MS]);
    expect(screen.queryByText('Hello from Nova')).toBeNull();
    expect(screen.getByText('processing response...')).toBeTruthy();
    // At the bound the post counts as failed: the turn is shown and the loop asks for the next one.
    fire('post');
    await screen.findByText('Hello from Nova', undefined, WAIT);
    expect(errors.mock.calls.filter((c) => c[0] === 'Failed to submit block to hub:')).toHaveLength(1);
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(2, 'Still here, Rex?') }));
    await waitFor(() => expect(sim.posts).toHaveLength(2), WAIT);
    fire('post');
    await screen.findByText('Still here, Rex?', undefined, WAIT);
    await waitFor(() => expect(nextTurns).toHaveLength(1), WAIT);
    expect(errors.mock.calls.filter((c) => c[0] === 'Failed to submit block to hub:')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the hub as disconnected after the client gives up, and connects again on request', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    sim.dropAfterAuth = true;
    setup();
    await startWithRex();
    for (let i = 0; i < MAX_RETRIES; i++) {
      await waitFor(() => expect(pendingOf('reopen')).toHaveLength(1), WAIT);
      fire('reopen');
    }
    await screen.findByText('Disconnected from the hub', undefined, WAIT);
    expect(sim.connections()).toBe(MAX_RETRIES + 1);
    expect(pendingOf('reopen')).toEqual([]);
    expect(document.querySelector('.p2p-session-bar .p2p-dot.is-off')).toBeTruthy();
    // The local conversation goes on meanwhile.
    await act(async () => nextTurns.shift()!({ success: true, response: novaTurn(2, 'No hub, still talking') }));
    await screen.findByText('No hub, still talking', undefined, WAIT);

    sim.dropAfterAuth = false;
    fireEvent.click(screen.getByRole('button', { name: 'Reconnect' }));
    await waitFor(() => expect(document.querySelector('.p2p-session-bar .p2p-dot.is-on')).toBeTruthy(), WAIT);
    expect(screen.queryByText('Disconnected from the hub')).toBeNull();
    expect(sim.connections()).toBe(MAX_RETRIES + 2);
  });

  it(`records at most ${RELAY_PER_SECOND} blocks of a burst of 3,000`, async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setup();
    await startWithRex();
    const readsBefore = clockReads;
    for (let i = 0; i < 3000; i++) sim.send('sess-1', { type: 'new_block', block: rexBlock(10 + i, `burst ${i}`) });
    await screen.findByText(`burst ${RELAY_PER_SECOND - 1}`, undefined, WAIT);
    // Every block of the burst has been weighed (and the rest dropped), and what it caused is done.
    await waitFor(() => expect(clockReads - readsBefore).toBeGreaterThanOrEqual(3000), WAIT);
    await settle();
    expect(fake.callsOf('inject_p2p_block')).toHaveLength(RELAY_PER_SECOND);
    expect(screen.queryByText(`burst ${RELAY_PER_SECOND}`)).toBeNull();
    // The next second takes blocks again.
    hubNow += 1000;
    act(() => sim.send('sess-1', { type: 'new_block', block: rexBlock(5000, 'after the burst') }));
    await screen.findByText('after the burst', undefined, WAIT);
  });

  it('keeps the newest turn in view once the drawn history is at its bound', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setup();
    await startWithRex();
    // Relayed blocks fill the history past its bound, a second's share at a time.
    for (let n = 0; n < MAX_SHOWN_TURNS; ) {
      for (let i = 0; i < RELAY_PER_SECOND; i++, n++) sim.send('sess-1', { type: 'new_block', block: rexBlock(10 + n, `fill ${n}`) });
      await screen.findByText(`fill ${n - 1}`, undefined, WAIT);
      hubNow += 1000;
    }
    await waitFor(() => expect(document.querySelectorAll('.p2p-turn')).toHaveLength(MAX_SHOWN_TURNS), WAIT);
    const list = document.querySelector('.p2p-list') as HTMLDivElement;
    const scrollTo = vi.fn();
    list.scrollTo = scrollTo;
    const loads = fake.callsOf('get_velm_blocks').length;
    act(() => sim.send('sess-1', { type: 'new_block', block: rexBlock(9000, 'the newest') }));
    await screen.findByText('the newest', undefined, WAIT);
    expect(document.querySelectorAll('.p2p-turn')).toHaveLength(MAX_SHOWN_TURNS);
    await waitFor(() => expect(scrollTo).toHaveBeenCalled(), WAIT);
    await waitFor(() => expect(fake.callsOf('get_velm_blocks').length).toBeGreaterThan(loads), WAIT);
  }, 180_000);
});

describe('the drawn history', () => {
  it(`keeps the last ${MAX_SHOWN_TURNS} turns`, () => {
    let h: ConversationTurn[] = [];
    for (let i = 0; i < MAX_SHOWN_TURNS + 7; i++) h = appendTurn(h, novaTurn(i, `t${i}`));
    expect(h).toHaveLength(MAX_SHOWN_TURNS);
    expect([h[0].message, h.at(-1)!.message]).toEqual(['t7', `t${MAX_SHOWN_TURNS + 6}`]);
  });
});

/** A recognizer the test speaks into. */
class ScriptedRecognizer implements Recognizer {
  lang = '';
  continuous = false;
  interimResults = false;
  onresult: Recognizer['onresult'] = null;
  onend: Recognizer['onend'] = null;
  onerror: Recognizer['onerror'] = null;
  running = false;
  start() {
    this.running = true;
  }
  stop() {
    if (!this.running) return;
    this.running = false;
    this.onend?.();
  }
  hear(results: Array<[string, boolean]>, resultIndex = 0) {
    const list = results.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
    const e: RecognitionResultEvent = { resultIndex, results: list };
    act(() => this.onresult?.(e));
  }
}

describe('P2PConversationView speech input', () => {
  let made: ScriptedRecognizer[];
  beforeEach(() => {
    made = [];
    setRecognizerFactory(() => {
      const r = new ScriptedRecognizer();
      made.push(r);
      return r;
    });
  });
  const mic = () => screen.getByTitle('Voice input');

  it('appends each final result to the input and stops on the stop button', async () => {
    setup();
    await type('Hi Rex,');
    fireEvent.click(mic());
    const r = made[0];
    expect([r.lang, r.continuous, r.interimResults, r.running]).toEqual(['en-US', true, true, true]);
    expect(screen.getByTitle('Stop voice input').textContent).toBe('⏹');
    // Interim results leave the input alone; results before resultIndex were taken already.
    r.hear([['meet', false]]);
    expect(input().value).toBe('Hi Rex,');
    r.hear([[' meet Nova', true]]);
    r.hear([[' meet Nova', true], ['she plays chess', true]], 1);
    expect(input().value).toBe('Hi Rex, meet Nova she plays chess');
    fireEvent.click(screen.getByTitle('Stop voice input'));
    expect(r.running).toBe(false);
    expect(mic().textContent).toBe('🎤');
    // Into an empty input no space goes first.
    await type('');
    fireEvent.click(mic());
    made[1].hear([['Hello', true]]);
    expect(input().value).toBe('Hello');
  });

  it('shows a recognition error by its name, ends listening, and clears it when listening starts again', async () => {
    setup();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fireEvent.click(mic());
    act(() => made[0].onerror?.({ error: 'not-allowed' }));
    expect(screen.getByRole('alert').textContent).toBe('Error: Speech recognition error: not-allowed');
    expect(made[0].running).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Speech recognition error:', 'not-allowed');
    fireEvent.click(mic());
    expect(made).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says so when the web view has no speech recognition', () => {
    setRecognizerFactory(null);
    setup();
    fireEvent.click(mic());
    expect(screen.getByRole('alert').textContent).toBe(`Error: ${NO_RECOGNITION}`);
    expect(mic().textContent).toBe('🎤');
  });

  it('is off while the view is processing', async () => {
    setup();
    fireEvent.click(screen.getByRole('button', { name: 'Rex' }));
    await type('Hi Rex');
    fireEvent.click(screen.getByRole('button', { name: 'Start Conversation' }));
    expect((mic() as HTMLButtonElement).disabled).toBe(true);
    await screen.findByText('Hello from Nova', undefined, WAIT);
  });
});
