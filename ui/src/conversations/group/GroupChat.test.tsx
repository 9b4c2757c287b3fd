import { act, fireEvent, render, screen } from '@testing-library/react';
import { Profiler, type ProfilerOnRenderCallback, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioContext, type AudioApi } from '../../shell/audio';
import { toBase64 } from '../../shell/base64';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridge } from '../../shell/fakeBridge';
import { fakeAudio, velm } from '../../test/fixtures';
import { TOOL_EVENTS_BOUND_MS, type GroupDeps } from './conversation';
import { CARD_ESTIMATE, CARD_GAP } from './GroupCards';
import { GroupChat } from './GroupChat';
import type { ConversationTurn } from '../../shell/generated/commands';
import { MISSED_EVENTS_EVENT, watchMissedEvents } from '../../shell/missedEvents';

const NOVA = velm('nova', { tts_enabled: true, voice_model: 'kokoro:af_nova', favorite_color: '#ff0000' });
const ORION = velm('orion', { tts_enabled: true, voice_model: 'am_onyx', favorite_color: '#00ff00' });
const LYRA = velm('lyra', { tts_enabled: true, voice_model: 'bf_emma', favorite_color: '#0000ff' });
const QUIET = velm('quiet', { tts_enabled: false });
const ALL = [NOVA, ORION, LYRA, QUIET];

const turn = (speaker: typeof NOVA, n: number, next: string | null, extra: Partial<ConversationTurn> = {}): ConversationTurn => ({
  speaker_id: speaker.velm_id,
  speaker_name: speaker.name,
  message: `<think>plan</think>${speaker.name} says **hello** ${n}`,
  turn_number: n,
  conversation_id: 'conv1',
  timestamp: 1700000000 + n,
  next_speaker_id: next,
  ...extra,
});

// The speech player: every call is recorded in order; the reveal has no clock, so each message
// is revealed at once and its completion comes right after it is shown.
let spoken: string[];
let audio: AudioApi;
function Speech({ children }: { children: ReactNode }) {
  return <AudioContext.Provider value={audio}>{children}</AudioContext.Provider>;
}

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

function setup(replies: { start?: unknown; continues?: Array<unknown | 'hold'> } = {}, selected = [NOVA, ORION, LYRA], onRender: ProfilerOnRenderCallback = () => undefined) {
  const held: Deferred[] = [];
  const continues = [...(replies.continues ?? [])];
  const fake = installFakeBridge({
    handlers: {
      start_multi_velm_conversation: () => replies.start ?? { conversation_id: 'conv1', first_response: turn(NOVA, 1, 'orion') },
      continue_multi_velm_conversation: () => {
        const next = continues.length > 0 ? continues.shift() : null;
        if (next === 'hold') return new Promise((resolve, reject) => held.push({ resolve, reject }));
        return next;
      },
      inject_multi_velm_user_message: () => ({ user_message: {}, velm_response: {} }),
    },
    fallback: { result: null },
  });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const view = render(
    <Profiler id="group" onRender={onRender}>
      <Speech>
        <GroupChat selectedVelms={selected} velms={ALL} />
      </Speech>
    </Profiler>,
  );
  return { fake, held, view };
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
/** A tool event heard, and the time the view takes it in (the events of a frame come together). */
const toolEvent = async (fake: FakeBridge, payload: unknown) => {
  await act(async () => fake.fire('tool-call-event', payload));
  await advance(TOOL_EVENTS_BOUND_MS);
};
const bubbles = () => [...document.querySelectorAll('.chat-row')].map((r) => r.getAttribute('data-message-id'));
async function send(text: string) {
  fireEvent.change(screen.getByPlaceholderText(/^Message /), { target: { value: text } });
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Send' })));
}
const continueCalls = (fake: FakeBridge) => fake.callsOf('continue_multi_velm_conversation');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  spoken = [];
  audio = fakeAudio({
    playTTS: vi.fn(async (_u: string, velmId: string, text: string) => void spoken.push(`play ${velmId}: ${text}`)),
    prefetchTTS: vi.fn(async (_u: string, velmId: string, text: string) => {
      spoken.push(`synth ${velmId}: ${text}`);
      return `/tmp/${velmId}.wav`;
    }),
    playPrefetchedTTS: vi.fn(async (path: string) => void spoken.push(`play file ${path}`)),
    stopAudio: vi.fn(() => void spoken.push('stop')),
  });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a three-velm conversation', () => {
  it('speaks and shows the turns in order, each next one prefetched while the current one plays', async () => {
    const { fake } = setup({ continues: [turn(ORION, 2, 'lyra'), turn(LYRA, 3, 'nova'), null, null] });
    await send('Talk about stars');
    expect(fake.callsOf('start_multi_velm_conversation')[0].args).toEqual({
      userId: 'ada',
      velmIdsStr: 'nova,orion,lyra',
      initialPrompt: 'Talk about stars',
      password: 'secret',
      conversationMode: 'discussion',
    });
    // The first turn is spoken (thinking and markup removed) and shown at once.
    expect(spoken).toEqual(['play nova: Nova says hello 1']);
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1']);
    expect(continueCalls(fake)).toHaveLength(0);
    // 100 ms later the next speaker's turn is fetched and synthesized while the first one plays.
    await advance(100);
    expect(continueCalls(fake)[0].args).toEqual({ userId: 'ada', conversationId: 'conv1', password: 'secret', skipTools: false, participantIds: '["nova","orion","lyra"]' });
    expect(spoken.at(-1)).toBe('synth orion: Orion says hello 2');
    expect(bubbles()).toHaveLength(2);
    // 500 ms after the last update the prefetched turn plays from its file.
    await advance(499);
    expect(bubbles()).toHaveLength(2);
    await advance(1);
    expect(spoken.at(-1)).toBe('play file /tmp/orion.wav');
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1', 'conv1-2']);
    await advance(600);
    expect(bubbles().at(-1)).toBe('conv1-3');
    expect(spoken).toEqual([
      'play nova: Nova says hello 1',
      'synth orion: Orion says hello 2',
      'play file /tmp/orion.wav',
      'synth lyra: Lyra says hello 3',
      'play file /tmp/lyra.wav',
    ]);
    // The prefetch after Lyra gets null, the sequential continue that follows gets null: the end.
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
    await advance(2000);
    expect(continueCalls(fake)).toHaveLength(4);
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    expect(audio.playTTS).toHaveBeenCalledTimes(1);
    // Each velm message shows its cleaned text; the participants with model and voice.
    expect(screen.getByText('Orion says **hello** 2')).toBeTruthy();
    expect(screen.getByText('🎤 Kokoro: Nova')).toBeTruthy();
    expect(screen.getByText('🎤 Onyx')).toBeTruthy();
  });

  it('a null prefetch does not end the conversation; the null of the continue after it does', async () => {
    const { fake } = setup({ continues: [null, null] });
    await send('hi');
    await advance(100);
    expect(continueCalls(fake)).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy(); // still active
    expect(audio.prefetchTTS).not.toHaveBeenCalled();
    await advance(499);
    expect(continueCalls(fake)).toHaveLength(1);
    await advance(1);
    expect(continueCalls(fake)).toHaveLength(2);
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Pause' })).toBeNull();
    expect(bubbles()).toHaveLength(2);
  });

  it('Stop silences the speech, keeps the messages and drops a turn that comes back late', async () => {
    const { fake, held } = setup({ continues: ['hold', 'hold'] });
    await send('hi');
    await advance(100);
    expect(held).toHaveLength(1);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Stop' })));
    expect(audio.stopAudio).toHaveBeenCalled();
    await act(async () => held[0].resolve(turn(ORION, 2, 'lyra')));
    await advance(2000);
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1']);
    expect(audio.prefetchTTS).not.toHaveBeenCalled();
    expect(audio.playPrefetchedTTS).not.toHaveBeenCalled();
    expect(continueCalls(fake)).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
  });

  it('a reply of the previous conversation is dropped after a new start', async () => {
    const { held } = setup({ continues: ['hold', null, null] });
    await send('first');
    await advance(100);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Stop' })));
    await send('second');
    await act(async () => held[0].resolve(turn(ORION, 2, 'lyra')));
    await advance(50);
    // The second start's message and first turn only.
    expect(bubbles()).toEqual(['user-1772359200100', 'conv1-1']);
    expect(spoken.filter((s) => s.includes('orion'))).toEqual([]);
  });

  it('a duplicate turn is neither spoken nor shown', async () => {
    const { fake } = setup({ continues: [turn(NOVA, 1, 'orion'), turn(NOVA, 1, 'orion'), turn(ORION, 2, null), null] });
    await send('hi');
    // The prefetch gets the first turn again: no synthesis, no second bubble.
    await advance(100);
    expect(audio.prefetchTTS).not.toHaveBeenCalled();
    // The sequential continue gets it once more: not spoken, not shown; the next one is.
    await advance(500);
    await advance(500);
    expect(continueCalls(fake).length).toBeGreaterThanOrEqual(3);
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1', 'conv1-2']);
    expect(spoken).toEqual(['play nova: Nova says hello 1', 'play orion: Orion says hello 2']);
  });

  it('a velm without speech is shown without synthesis; a skipped repeat shows no banner', async () => {
    (audio.playTTS as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('TTS skipped: same text'));
    setup({ start: { conversation_id: 'conv1', first_response: turn(NOVA, 1, 'quiet') }, continues: [turn(QUIET, 2, null), null] }, [NOVA, QUIET]);
    await send('hi');
    expect(screen.queryByRole('alert')).toBeNull();
    await advance(600);
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1', 'conv1-2']);
    expect(audio.prefetchTTS).not.toHaveBeenCalled();
    expect(audio.playPrefetchedTTS).not.toHaveBeenCalled();
  });
});

describe('joining, pausing and failures', () => {
  it('Pause lets the prefetch complete into its pipeline; 500 ms after Resume it plays first', async () => {
    const { fake } = setup({ continues: [turn(ORION, 2, null), null] });
    await send('hi');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Pause' })));
    await advance(2000);
    // Paused before the prefetch's 100 ms: nothing was fetched.
    expect(continueCalls(fake)).toHaveLength(0);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Resume' })));
    await advance(500);
    expect(continueCalls(fake)).toHaveLength(1);
    expect(bubbles().at(-1)).toBe('conv1-2');
  });

  it('the user joins: inject, then a continue on demand with the next speaker named', async () => {
    const { fake } = setup({ start: { conversation_id: 'conv1', first_response: turn(NOVA, 1, null) }, continues: ['hold'] });
    await send('hi');
    await send('me too');
    expect(fake.callsOf('inject_multi_velm_user_message')[0].args).toEqual({ userId: 'ada', conversationId: 'conv1', message: 'me too', password: 'secret' });
    expect(continueCalls(fake)).toHaveLength(1);
    expect(bubbles()).toHaveLength(3);
  });

  it('a start reply with an error is shown and the conversation stays inactive', async () => {
    setup({ start: { conversation_id: 'x', error: 'No such velm', traceback: 'tb' } });
    await send('hi');
    expect(screen.getByRole('alert').textContent).toContain('Failed to start conversation: No such velm');
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    expect(bubbles()).toHaveLength(1);
  });

  it('with one velm selected Send does nothing', async () => {
    const { fake } = setup({}, [NOVA]);
    await send('hi');
    expect(fake.callsOf('start_multi_velm_conversation')).toHaveLength(0);
  });

  it('tool events wait at the end and move in front of their turn once it is shown', async () => {
    const { fake, held } = setup({ continues: ['hold'] });
    await send('hi');
    await advance(100);
    await toolEvent(fake, { action_type: 'web_search', status: 'in_progress', timestamp: 5, speaker_id: 'orion', parameters: { query: 'stars' } });
    const list = screen.getByTestId('group-messages');
    expect(list.lastElementChild?.previousElementSibling?.className).toBe('tool-cards');
    // While a loose call runs, the status line is hidden.
    expect(screen.queryByTestId('group-status')).toBeNull();
    // The same call finishing updates its card; the turn of its velm takes it in front.
    await toolEvent(fake, { action_type: 'web_search', status: 'completed', timestamp: 5, speaker_id: 'orion', result: 'found' });
    expect(document.querySelectorAll('.tool-cards')).toHaveLength(1);
    await act(async () => held[0].resolve(turn(ORION, 2, null)));
    await advance(600);
    const orionTurn = document.querySelector('[data-message-id="conv1-2"]')!.parentElement!;
    expect(orionTurn.firstElementChild?.className).toBe('tool-cards');
    expect(list.lastElementChild?.previousElementSibling?.className).not.toBe('tool-cards');
  });
});

describe('tool events the page missed', () => {
  it('are told at the end while no turn has come, then after the cards of the turn that comes, before its reply', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, held } = setup({ continues: ['hold'] });
    const stop = watchMissedEvents();
    await act(async () => void (await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1))));
    // Before the conversation runs, a notice is no view's.
    await act(async () => fake.fire(MISSED_EVENTS_EVENT, { count: 3 }));
    expect(document.querySelector('[data-field="missed-updates"]')).toBeNull();

    await send('hi');
    await advance(100);
    await toolEvent(fake, { action_type: 'web_search', status: 'in_progress', timestamp: 5, speaker_id: 'orion' });
    await act(async () => fake.fire(MISSED_EVENTS_EVENT, { count: 984 }));
    await act(async () => fake.fire(MISSED_EVENTS_EVENT, { count: 16 }));
    const list = screen.getByTestId('group-messages');
    const told = () => [...list.querySelectorAll('[data-field="missed-updates"]')];
    expect(told().map((e) => e.textContent)).toEqual(['some activity of this reply could not be shown: 1000 updates were missed']);
    expect(told()[0].previousElementSibling?.className).toBe('tool-cards');  // where the missed cards would be
    expect(told()[0].nextElementSibling?.nextElementSibling).toBeNull();  // the last but the end mark

    await act(async () => held[0].resolve(turn(ORION, 2, null, { tool_calls: [{ action_type: 'calculate', timestamp: 4, status: 'completed' }] })));
    await advance(600);
    // With Orion's turn, whose record gives its tool calls again: after its cards, just before its
    // reply, no longer at the end of the list.
    const orionTurn = document.querySelector('[data-message-id="conv1-2"]')!.parentElement!;
    expect(told()).toHaveLength(1);
    expect(told()[0].parentElement).toBe(orionTurn);
    expect(told()[0].previousElementSibling?.className).toBe('tool-cards');
    expect(told()[0].nextElementSibling?.getAttribute('data-message-id')).toBe('conv1-2');
    expect(orionTurn.querySelectorAll('.tool-cards > *')).toHaveLength(2);
    stop();
  });
});

describe('tool events that do not read', () => {
  it.each([
    ['null', null],
    ['a text', 'web_search'],
    ['a number', 5],
    ['a list', [{ action_type: 'web_search', timestamp: 5 }]],
    ['an empty object', {}],
    ['an action that is a number', { action_type: 7, timestamp: 5, status: 'in_progress' }],
    ['a time that is a text', { action_type: 'web_search', timestamp: '5', status: 'in_progress' }],
    ['a time that is an object', { action_type: 'web_search', timestamp: {}, status: 'in_progress' }],
    ['no time', { action_type: 'web_search', status: 'in_progress' }],
  ])('(%s) make no card and leave the conversation going', async (_, payload) => {
    const { fake, held } = setup({ continues: ['hold'] });
    await send('hi');
    await advance(100);
    await toolEvent(fake, payload);
    expect(document.querySelector('.tool-cards')).toBeNull();
    expect(document.body.textContent).not.toMatch(/undefined|NaN|\[object Object\]/);
    // A tool event that reads still makes its card, and the turn still comes.
    await toolEvent(fake, { action_type: 'web_search', status: 'in_progress', timestamp: 6, speaker_id: 'orion' });
    expect(document.querySelectorAll('.tool-cards')).toHaveLength(1);
    await act(async () => held[0].resolve(turn(ORION, 2, null)));
    await advance(600);
    expect(document.querySelector('[data-message-id="conv1-2"]')).not.toBeNull();
  });
});

describe('the focus where the hands are', () => {
  // The web view lays the controls out (jsdom does not): each one counts as shown.
  beforeEach(() => void vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList));

  it('a picked emoji goes in at the caret, the picker closes and the box has the focus after the emoji', async () => {
    vi.useRealTimers();
    setup();
    const box = screen.getByPlaceholderText(/^Message /) as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: 'hi there' } });
    box.setSelectionRange(2, 2);
    fireEvent.click(screen.getByTitle('Insert emoji'));
    fireEvent.change(await screen.findByPlaceholderText('Search emoji...'), { target: { value: 'rocket' } });
    fireEvent.click(screen.getByText('🚀'));
    expect(box.value).toBe('hi🚀 there');
    expect(document.querySelector('.emoji-picker')).toBeNull();
    expect(document.activeElement).toBe(box);
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect([box.selectionStart, box.selectionEnd]).toEqual([4, 4]);
  });

  it('while the velms take a message the box stays usable with the focus, and what is typed meanwhile is kept', async () => {
    const { held, fake } = setup({ start: { conversation_id: 'conv1', first_response: turn(NOVA, 1, null) }, continues: ['hold'] });
    await send('hi');
    const box = screen.getByPlaceholderText(/^Message /) as HTMLTextAreaElement;
    box.focus();
    fireEvent.change(box, { target: { value: 'me too' } });
    await act(async () => void fireEvent.keyDown(box, { key: 'Enter' }));
    await advance(0);
    expect(box.disabled).toBe(false);
    expect(document.activeElement).toBe(box);
    fireEvent.change(box, { target: { value: 'and then' } });
    await act(async () => void fireEvent.keyDown(box, { key: 'Enter' }));
    expect(box.value).toBe('and then');
    expect(fake.callsOf('inject_multi_velm_user_message')).toHaveLength(1);
    held.forEach((h) => h.resolve(null));
    await advance(100);
    expect(document.activeElement).toBe(box);
    expect(box.value).toBe('and then');
  });
});

describe('each group its own draft', () => {
  it('a group draft is not shown alone to one of its velms nor to another group, and is there again on the way back', async () => {
    const { view } = setup({}, [NOVA, ORION]);
    const box = () => screen.getByPlaceholderText(/^Message /) as HTMLTextAreaElement;
    const show = (selected: typeof NOVA[]) =>
      view.rerender(
        <Speech>
          <GroupChat selectedVelms={selected} velms={ALL} />
        </Speech>,
      );
    fireEvent.change(box(), { target: { value: 'for the two of you' } });
    show([NOVA]);
    expect(box().value).toBe('');
    show([NOVA, LYRA]);
    expect(box().value).toBe('');
    show([NOVA, ORION]);
    expect(box().value).toBe('for the two of you');
  });
});

describe('attachments', () => {
  it('text files go into the opening message; a picture is refused and stays in the tray', async () => {
    const { fake } = setup();
    fake.setHandler('plugin:dialog|open', () => ['/home/ada/notes.md', '/home/ada/cat.png']);
    fake.setHandler('plugin:fs|read_file', (args) => toBase64(new TextEncoder().encode(String(args.path).endsWith('.md') ? '# Notes' : 'PNG')));
    await act(async () => void fireEvent.click(screen.getByTitle('Upload file or image')));
    await send('Read this');
    expect(fake.callsOf('start_multi_velm_conversation')[0].args.initialPrompt).toBe('Read this\n\n[File: notes.md]\n# Notes');
    expect(screen.getByTitle('cat.png')).toBeTruthy();
    expect(screen.queryByTitle('notes.md')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('A group conversation takes only text files; cat.png stay in the tray');
  });
});

describe('the calls', () => {
  it("take the command table's arguments: a misspelt or missing one fails the type check", () => {
    const call: GroupDeps['call'] = () => new Promise(() => undefined);
    void call('inject_multi_velm_user_message', { userId: 'ada', conversationId: 'conv1', message: 'Hi', password: 'secret' });
    // @ts-expect-error message misspelt
    void call('inject_multi_velm_user_message', { userId: 'ada', conversationId: 'conv1', mesage: 'Hi', password: 'secret' });
    // @ts-expect-error the opening message is missing
    void call('start_multi_velm_conversation', { userId: 'ada', velmIdsStr: 'nova,orion', password: 'secret', conversationMode: 'discussion' });
  });
});

describe('a turn member that does not read as its type', () => {
  it.each([
    ['a fractional timestamp', { timestamp: 1765000000.25 }],
    ['a timestamp that is a text', { timestamp: 'noon' }],
    ['tool calls that are not a list', { tool_calls: 'none' }],
    ['a voice that is a number', { voice_model: 7 }],
  ])('%s leaves the rest of the first turn shown', async (_, extra) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setup({ start: { conversation_id: 'conv1', first_response: { ...turn(NOVA, 1, 'orion'), ...extra } }, continues: [null] });
    await send('Talk about stars');
    expect(bubbles()).toEqual(['user-1772359200000', 'conv1-1']);
    expect(spoken).toEqual(['play nova: Nova says hello 1']);
    expect(document.body.textContent).not.toMatch(/NaN|undefined|Failed to start/);
  });

  it('a first turn whose text does not read is told in the conversation as a reply that came and could not be read', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setup({ start: { conversation_id: 'conv1', first_response: { ...turn(NOVA, 1, 'orion'), message: 42 } } });
    await send('Talk about stars');
    const told = document.querySelector('[data-field="unreadable-reply"]');
    expect(told?.querySelector('.error-text-sentence')?.textContent).toBe('A reply came but could not be read.');
    expect(told?.querySelector('details pre')?.textContent).toContain('message: 42');
    expect(document.body.textContent).not.toMatch(/NaN|Failed to start/);
    expect(screen.getByRole('button', { name: 'Resume' })).toBeTruthy();
  });

  it.each([
    ['a turn number as a text', { turn_number: 'two' }, 'turn_number: "two"'],
    ['a message as an array', { message: ['Orion', 'says'] }, 'message: ["Orion","says"]'],
  ])('a later turn with %s is told in the conversation, its reason under Details, and the conversation pauses', async (_name, odd, detail) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake } = setup({ continues: [{ ...turn(ORION, 2, 'lyra'), ...odd }, turn(ORION, 2, 'lyra'), null] });
    await send('Talk about stars');
    await advance(100);
    expect(continueCalls(fake)).toHaveLength(1);
    const told = document.querySelector('[data-field="unreadable-reply"]');
    expect(told?.querySelector('.error-text-sentence')?.textContent).toBe('A reply came but could not be read.');
    expect(told?.querySelector('details pre')?.textContent).toContain(detail);
    expect(bubbles()).toHaveLength(3);
    // Paused, not ended: nothing more is asked until Resume, which goes on.
    await advance(2000);
    expect(continueCalls(fake)).toHaveLength(1);
    expect(document.body.textContent).not.toContain('No response');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Resume' })));
    await advance(2000);
    expect(continueCalls(fake).length).toBeGreaterThan(1);
    expect(screen.getByText('Orion says **hello** 2')).toBeTruthy();
  });
});

describe('thousands of tool cards at once', () => {
  // 6,000 tool events in 60 deliveries of 100 (as the shell hands a flood over), each card named
  // after its number; card i starts at i * (CARD_ESTIMATE + CARD_GAP) px as the view places cards
  // it has not laid out (the test's document lays out nothing).
  const STEP = CARD_ESTIMATE + CARD_GAP;
  const CARDS = 6000;
  const name = (i: number) => `tool_${String(i).padStart(4, '0')}`;
  async function flood(fake: FakeBridge) {
    for (let d = 0; d < CARDS / 100; d++) {
      await act(async () => {
        for (let i = d * 100; i < (d + 1) * 100; i++) fake.fire('tool-call-event', { action_type: name(i), status: 'completed', timestamp: 10 + i, speaker_id: 'orion' });
      });
    }
  }
  const drawn = () => [...document.querySelectorAll('.tool-card-name')].map((e) => e.textContent);

  it('are drawn in one render, only those in and near the view, and scrolling shows the right ones', async () => {
    let renders = 0;
    const { fake, held } = setup({ continues: ['hold'] }, undefined, () => void renders++);
    await send('hi');
    await advance(100);
    const rendersBefore = renders;

    const list = screen.getByTestId('group-messages');
    await flood(fake);
    // Nothing drawn while the deliveries run within one frame; then all of them at once.
    expect(document.querySelectorAll('.tool-card')).toHaveLength(0);
    await advance(TOOL_EVENTS_BOUND_MS);
    // One render takes them in (and one more places the drawn ones once their list is known).
    expect(renders - rendersBefore).toBeLessThanOrEqual(3);
    const box = list.querySelector<HTMLElement>('.tool-cards')!;
    expect(box.dataset.cards).toBe(String(CARDS));
    const shown = document.querySelectorAll('.tool-card').length;
    expect(shown).toBeGreaterThan(10);
    expect(shown).toBeLessThanOrEqual(100);
    expect(drawn()[0]).toBe('tool 0000');
    expect(box.style.height).toBe(`${CARDS * STEP - CARD_GAP}px`);

    // Scrolled to card 3,000 (and to the last): that card at the top of the drawn ones' view.
    for (const first of [3000, CARDS - 10]) {
      await act(async () => {
        list.scrollTop = first * STEP;
        list.dispatchEvent(new Event('scroll'));
      });
      await advance(50);
      const names = drawn();
      expect(names).toContain(`tool ${String(first).padStart(4, '0')}`);
      expect(names.length).toBeLessThanOrEqual(100);
      expect(names).not.toContain('tool 0000');
    }
    expect(drawn()).toContain(`tool ${CARDS - 1}`);

    // The turn still comes, and takes its velm's cards in front of it.
    await act(async () => held[0].resolve(turn(ORION, 2, null)));
    await advance(600);
    const orionTurn = document.querySelector('[data-message-id="conv1-2"]')!.parentElement!;
    expect(orionTurn.querySelector<HTMLElement>('.tool-cards')?.dataset.cards).toBe(String(CARDS));
  });
});
