import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioContext, type AudioApi } from '../shell/audio';
import { toBase64 } from '../shell/base64';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import type { Velm } from '../shell/generated/commands';
import { fakeAudio, velm } from '../test/fixtures';
import { ChatInterface } from './ChatInterface';
import { useChatStore } from './ChatStore';
import { MISSED_EVENTS_EVENT, watchMissedEvents } from '../shell/missedEvents';
import { keepFocus } from '../common/focus';

// A speech player the test drives: what is playing, and how far.
const clock = { currentTime: 0, duration: NaN, paused: true, ended: false, readyState: 0 } as unknown as {
  currentTime: number;
  duration: number;
};
let setAudio: (p: Partial<AudioApi>) => void = () => undefined;
let audioApi: AudioApi;
function FakeAudio({ children }: { children: ReactNode }) {
  const [value, setValue] = useState<AudioApi>(audioApi);
  setAudio = (p) => setValue((v) => ({ ...v, ...p }));
  return <AudioContext.Provider value={value}>{children}</AudioContext.Provider>;
}

const SPEAKER = velm('nova', { tts_enabled: true });
const QUIET = velm('orion', { tts_enabled: false });

interface Turn {
  resolve: (reply: unknown) => void;
  reject: (error: unknown) => void;
}

function setup(open: Velm, handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const turns: Turn[] = [];
  const pendingTurn = () => new Promise((resolve, reject) => turns.push({ resolve, reject }));
  const fake = installFakeBridge({
    handlers: { send_message: pendingTurn, send_message_streaming: pendingTurn, ...handlers },
    fallback: { result: { success: true } },
  });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  render(
    <FakeAudio>
      <ChatInterface selectedVelms={[open]} velms={[open]} onModelChange={() => undefined} />
    </FakeAudio>,
  );
  return { fake, turns };
}

const messages = (id: string) => useChatStore.getState().getMessages(id);
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const settle = () => act(async () => undefined);

async function send(text: string) {
  fireEvent.change(screen.getByPlaceholderText(/^Message /), { target: { value: text } });
  await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Send' })));
}
async function answer(turns: Turn[], reply: unknown) {
  await act(async () => turns.shift()!.resolve(reply));
  await settle();
}
const fire = (fake: FakeBridge, event: string, payload: unknown) => act(() => fake.fire(event, payload));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  clock.currentTime = 0;
  clock.duration = NaN;
  audioApi = fakeAudio({ audioElement: clock as never });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('plain turns', () => {
  it('a velm without speech: send_message, the reply stored at once with its own time and block', async () => {
    const { fake, turns } = setup(QUIET);
    await send('Hello  ');
    expect(fake.callsOf('send_message')[0].args).toEqual({ userId: 'ada', velmId: 'orion', message: 'Hello  ', password: 'secret' });
    expect(screen.getByText('processing response...')).toBeTruthy();
    await answer(turns, { success: true, response: 'Hi there', timestamp: 1700000000, block_number: -2 });
    const [user, reply] = messages('orion');
    expect(user).toMatchObject({ sender: 'user', content: 'Hello  ' });
    expect(reply).toMatchObject({ sender: 'velm', velmName: 'Orion', content: 'Hi there', blockNumber: -2 });
    expect(reply.timestamp).toEqual(new Date(1700000000 * 1000));
    expect(Number(reply.id)).toBe(Number(user.id) + 1);
    expect(screen.queryByText('processing response...')).toBeNull();
  });

  it('a reply whose cleaned text is empty is stored raw and frees the chat', async () => {
    const { fake, turns } = setup(QUIET);
    await send('draw me');
    await answer(turns, { success: true, response: '![x](https://example.com/a.png)' });
    expect(messages('orion')[1].content).toBe('![x](https://example.com/a.png)');
    // The next send goes through.
    vi.advanceTimersByTime(600);
    await send('again');
    expect(fake.callsOf('send_message')).toHaveLength(2);
  });

  it('success false shows the error with Retry and Discard; a command failure the backend text', async () => {
    const { turns } = setup(QUIET);
    await send('one');
    await answer(turns, { success: false, error: 'Quota reached' });
    expect(screen.getByText('Error: Quota reached')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeTruthy();
    await send('two');
    await act(async () => turns.shift()!.reject('Sidecar process terminated'));
    expect(screen.getByRole('alert').textContent).toContain(
      'Error: Backend failed: Sidecar process terminated. Please try again or check the logs for details.',
    );
    expect(messages('orion').map((m) => m.content)).toEqual(['one', 'two']);
    // a reply the shell could not read: one plain sentence, the technical text behind "Details"
    await send('three');
    await act(async () => turns.shift()!.reject('Failed to parse send-message response: expected value at line 1 column 1'));
    const alert = screen.getByRole('alert');
    expect(alert.querySelector('.error-text-sentence')!.textContent).toBe(
      'Backend failed: The companion backend sent a reply that Velms could not read.',
    );
    expect(alert.querySelector('details summary')!.textContent).toBe('Details');
    expect(alert.querySelector('details pre')!.textContent).toBe(
      'Failed to parse send-message response: expected value at line 1 column 1. Please try again or check the logs for details.',
    );
  });
});

describe('streamed turns', () => {
  async function streamedTurn(fake: FakeBridge, sentences: string[]) {
    await send('Tell me');
    expect(audioApi.startStreamingPlayback).toHaveBeenCalled();
    for (const s of sentences) fire(fake, 'tts-text-token', { token: s + ' ' });
    expect(screen.queryByText('processing response...')).toBeNull();
  }

  it('is stored 1000 ms after the end and idle playback, not while playback resumes', async () => {
    const { fake, turns } = setup(SPEAKER);
    await streamedTurn(fake, ['One.', 'Two.']);
    act(() => setAudio({ isPlaying: true, currentSentence: 'One.' }));
    clock.duration = 1;
    clock.currentTime = 0.5;
    advance(50);
    expect(screen.getByTestId('chat-streaming').textContent).toContain('On');
    await answer(turns, { success: true, response: 'One. Two.', streaming: true });
    fire(fake, 'tts-stream-end', { full_text: 'One. Two.' });
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(900);
    // The second sentence starts within the second: no storing yet.
    act(() => setAudio({ isPlaying: true, currentSentence: 'Two.' }));
    advance(2000);
    expect(messages('nova')).toHaveLength(1);
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(999);
    expect(messages('nova')).toHaveLength(1);
    advance(1);
    const stored = messages('nova')[1];
    expect(stored).toMatchObject({ sender: 'velm', content: 'One. Two.', velmName: 'Nova' });
    expect(stored.blockNumber).toBeUndefined();
    expect(Number(stored.id)).toBe(Number(messages('nova')[0].id) + 1);
    expect(screen.queryByTestId('chat-streaming')).toBeNull();
  });

  it('a send while speaking keeps the text to the end of the sentence and cancels with that count', async () => {
    const { fake, turns } = setup(SPEAKER);
    await streamedTurn(fake, ['First one.', 'Second one.', 'Third.']);
    act(() => setAudio({ isPlaying: true, currentSentence: 'First one.' }));
    advance(50);
    act(() => setAudio({ currentSentence: 'Second one.' }));
    advance(50);
    await answer(turns, { success: true, response: 'First one. Second one. Third.', streaming: true });
    // An empty box while a reply is spoken only interrupts it.
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Send' })));
    // 11 characters of the finished sentence with its space, 11 of the current one.
    expect(fake.callsOf('cancel_stream')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'secret', spokenChars: 22 });
    expect(audioApi.stopAudio).toHaveBeenCalled();
    expect(messages('nova')[1].content).toBe('First one. Second one.\n\n*[interrupted]*');
    expect(fake.callsOf('send_message_streaming')).toHaveLength(1);
  });

  it('Escape cancels with the spoken fraction and leaves the chat empty', async () => {
    const { fake, turns } = setup(SPEAKER);
    await streamedTurn(fake, ['Abcdefghij.']);
    act(() => setAudio({ isPlaying: true, currentSentence: 'Abcdefghij.' }));
    clock.duration = 2;
    clock.currentTime = 1;
    advance(50);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(fake.callsOf('cancel_stream')[0].args.spokenChars).toBe(6);
    expect(messages('nova')).toEqual([]);
    expect(screen.queryByTestId('chat-streaming')).toBeNull();
    // The turn's result lands in the emptied chat without adding the interrupted reply.
    await answer(turns, { success: true, response: 'Abcdefghij.', streaming: true });
    expect(messages('nova')).toEqual([]);
  });

  it('a result without a stream end (the one-shot road) is stored and ends the display', async () => {
    const { turns } = setup(SPEAKER);
    await send('Hi');
    await answer(turns, { success: true, response: '[Thinking: hmm] Hello from one run', block_number: -7 });
    expect(messages('nova')[1]).toMatchObject({ content: 'Hello from one run', blockNumber: -7 });
    advance(5000);
    expect(messages('nova')).toHaveLength(2);
  });
  it.each([
    ['null', null],
    ['a text', 'Two.'],
    ['a number', 5],
    ['a list', ['Two.']],
    ['an empty object', {}],
    ['a token that is a number', { token: 5 }],
    ['a token that is an object', { token: { text: 'Two.' } }],
  ])('a piece and an end that do not read (%s) add nothing false to the reply', async (_, hostile) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, turns } = setup(SPEAKER);
    await send('Tell me');
    fire(fake, 'tts-text-token', hostile);
    fire(fake, 'tts-text-token', { token: 'One. ' });
    fire(fake, 'tts-text-token', hostile);
    fire(fake, 'tts-text-token', { token: 'Two.' });
    expect(document.body.textContent).not.toMatch(/undefined|\[object Object\]|null|NaN/);
    await answer(turns, { success: true, response: 'One. Two.', streaming: true });
    // An end whose text does not read leaves the pieces that read as the reply.
    fire(fake, 'tts-stream-end', hostile === null ? { full_text: 7 } : hostile);
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(1000);
    advance(1000);
    expect(messages('nova')[1].content.trim()).toBe('One. Two.');
    expect(document.body.textContent).not.toMatch(/undefined|\[object Object\]|NaN/);
  });

  it('tokens whose end never comes: the result stands in for the end after the grace period', async () => {
    const { fake, turns } = setup(SPEAKER);
    await send('Hi');
    fire(fake, 'tts-text-token', { token: 'Partial ' });
    await answer(turns, { success: true, response: 'Partial and whole', streaming: true });
    advance(2999);
    expect(messages('nova')).toHaveLength(1);
    advance(1);
    advance(1000);
    expect(messages('nova')[1].content).toBe('Partial and whole');
  });

  it('pieces the page missed: told in the streaming reply and under it once stored, its text the result at once', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, turns } = setup(SPEAKER);
    const stop = watchMissedEvents();
    await act(async () => void (await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1))));
    await send('Hi');
    fire(fake, 'tts-text-token', { token: 'One. ' });
    act(() => setAudio({ isPlaying: true, currentSentence: 'One.' }));
    clock.duration = 1;
    clock.currentTime = 1;
    advance(50);
    fire(fake, MISSED_EVENTS_EVENT, { count: 40 });
    expect(screen.getByTestId('chat-streaming').querySelector('[data-field="missed-updates"]')!.textContent).toBe(
      'some activity of this reply could not be shown: 40 updates were missed',
    );
    // Its end was among them: the result's text is the reply's, without the grace period.
    await answer(turns, { success: true, response: 'One. Two. Three.', streaming: true });
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(1000);
    const stored = messages('nova')[1];
    expect(stored).toMatchObject({ content: 'One. Two. Three.', missedUpdates: 40 });
    const row = document.querySelector(`[data-message-id="${stored.id}"]`)!;
    expect(row.querySelector('[data-field="missed-updates"]')!.textContent).toBe('some activity of this reply could not be shown: 40 updates were missed');
    stop();
  });

  it('a notice of other events only (a model pull\'s) is not the reply\'s: it says nothing of it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { fake, turns } = setup(SPEAKER);
    const stop = watchMissedEvents();
    await act(async () => void (await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1))));
    await send('Hi');
    fire(fake, 'tts-text-token', { token: 'One. ' });
    act(() => setAudio({ isPlaying: true, currentSentence: 'One.' }));
    clock.duration = 1;
    clock.currentTime = 1;
    advance(50);
    fire(fake, MISSED_EVENTS_EVENT, { count: 31362, events: { 'ollama-pull-progress': 31362 } });
    expect(screen.getByTestId('chat-streaming').querySelector('[data-field="missed-updates"]')).toBeNull();
    fire(fake, 'tts-stream-end', { full_text: 'One.' });
    await answer(turns, { success: true, response: 'One.', streaming: true });
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(1000);
    const stored = messages('nova')[1];
    expect(stored.content).toBe('One.');
    expect(stored.missedUpdates).toBeUndefined();
    expect(document.querySelector(`[data-message-id="${stored.id}"] [data-field="missed-updates"]`)).toBeNull();
    stop();
  });
});

describe('retry and discard', () => {
  it('a retry with nothing written discards nothing and sends the text again 100 ms later', async () => {
    const { fake, turns } = setup(QUIET, {
      get_velm_blocks: () => ({ success: true, session_blocks: [{ block_type: 'MESSAGE', timestamp: 5, content: { message_type: 'velm_to_human' } }] }),
    });
    await send('Question');
    await answer(turns, { success: false, error: 'Model offline' });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    await settle();
    expect(fake.callsOf('discard_last_block')).toHaveLength(0);
    expect(messages('orion')).toEqual([]);
    advance(100);
    await settle();
    expect(fake.callsOf('send_message').map((c) => c.args.message)).toEqual(['Question', 'Question']);
  });

  it('a retry after a failure that wrote the message discards that block first', async () => {
    const { fake, turns } = setup(QUIET, {
      get_velm_blocks: () => ({
        success: true,
        session_blocks: [
          { block_type: 'MESSAGE', timestamp: 5, content: { message_type: 'velm_to_human', message: 'old' } },
          { block_type: 'MESSAGE', timestamp: 9, content: { message_type: 'human_to_velm', message: 'Question' } },
        ],
      }),
    });
    await send('Question');
    await answer(turns, { success: false, error: 'Model offline' });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    await settle();
    expect(fake.callsOf('discard_last_block')[0].args).toEqual({ userId: 'ada', velmId: 'orion', password: 'secret' });
  });

  it('a discard answered with success false keeps the chat and removes the error box', async () => {
    const { turns } = setup(QUIET, { discard_last_block: () => ({ success: false, error: 'nothing' }) });
    await send('Question');
    await answer(turns, { success: false, error: 'Model offline' });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Discard' })));
    await settle();
    expect(messages('orion').map((m) => m.content)).toEqual(['Question']);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to discard block:', 'nothing');
  });
});

describe('tool activity', () => {
  it('polls every 500 ms while the reply is pending, never twice at once, and stops at the reply', async () => {
    const polls: Array<(v: unknown) => void> = [];
    const { fake, turns } = setup(QUIET, {
      get_velm_blocks: (args) =>
        args.limit === 50 && polls.length >= 0
          ? new Promise((resolve) => polls.push(resolve))
          : { success: true, session_blocks: [] },
    });
    // The idle load after mount.
    await act(async () => polls.shift()!({ success: true, session_blocks: [] }));
    await send('search something');
    const calls = () => fake.callsOf('get_velm_blocks').length;
    const before = calls();
    advance(500);
    expect(calls()).toBe(before + 1);
    advance(1500); // the first poll is still pending: no tick starts another
    expect(calls()).toBe(before + 1);
    await act(async () =>
      polls.shift()!({
        success: true,
        session_blocks: [{ block_type: 'ACTION', block_number: -1, timestamp: 1772359200, content: { action_type: 'web_search', status: 'in_progress', parameters: { query: 'q' } } }],
      }),
    );
    expect(screen.getByTestId('chat-waiting').textContent).toContain('searching the web...');
    expect(document.querySelector('.tool-card[data-tool="web_search"]')).toBeTruthy();
    advance(500);
    expect(calls()).toBe(before + 2);
    await act(async () => polls.shift()!({ success: true, session_blocks: [] }));
    await answer(turns, { success: true, response: 'done' });
    const after = calls();
    advance(3000);
    // One load once idle, and no more polling.
    expect(calls()).toBe(after);
    expect(screen.queryByTestId('chat-waiting')).toBeNull();
  });
});

describe('attachments', () => {
  const image = (name: string) => ({ name, path: `/p/${name}`, type: 'image' as const, data: `data:image/png;base64,${name}` });

  it('two images in one send are both described, the second after the analyze interval', async () => {
    const described: Array<Record<string, unknown>> = [];
    const { fake } = setup(QUIET, {
      analyze_image: (args) => {
        described.push(args);
        return { success: true, description: `It is ${args.imageBase64}` };
      },
    });
    act(() => {
      useChatStore.getState().addUploadedFile('orion', image('one'));
      useChatStore.getState().addUploadedFile('orion', image('two'));
    });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Send' })));
    expect(described).toHaveLength(1);
    advance(1049);
    await settle();
    expect(described).toHaveLength(1);
    advance(1);
    await settle();
    await settle();
    expect(described.map((a) => [a.imageBase64, a.userMessage])).toEqual([
      ['one', 'Please describe image 1 of 2.'],
      ['two', 'Please describe image 2 of 2.'],
    ]);
    expect(messages('orion').map((m) => m.content)).toEqual([
      '\n[2 image(s) attached]',
      '**Image 1:**\nIt is one\n\n**Image 2:**\nIt is two',
    ]);
    // Images alone send no message of their own, and the pending list is empty.
    expect(fake.callsOf('send_message')).toHaveLength(0);
    expect(useChatStore.getState().getUploadedFiles('orion')).toEqual([]);
  });

  it('a document travels inside the message; a binary file is refused before anything is sent', async () => {
    const { fake, turns } = setup(QUIET);
    act(() => useChatStore.getState().addUploadedFile('orion', { name: 'n.txt', path: '/n.txt', type: 'text', data: 'hello' }));
    await send('Read');
    expect(fake.callsOf('send_message')[0].args.message).toBe('Read\n\n[Attached file: n.txt]\nhello');
    await answer(turns, { success: true, response: 'Done' });
    vi.advanceTimersByTime(600);
    act(() => useChatStore.getState().addUploadedFile('orion', { name: 'x.bin', path: '/x.bin', type: 'binary', data: 'AA' }));
    await send('What is it');
    expect(screen.getByRole('alert').textContent).toContain('Sorry, I cannot read binary files.');
    expect(fake.callsOf('send_message')).toHaveLength(1);
    expect(messages('orion').at(-1)!.content).toBe('What is it');
  });

  it('a cancelled dialog changes nothing; a picked file becomes a tile that can be removed', async () => {
    const { fake } = setup(QUIET, { 'plugin:dialog|open': () => null });
    await act(async () => void fireEvent.click(screen.getByTitle('Upload file or image')));
    expect(useChatStore.getState().getUploadedFiles('orion')).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
    fake.setHandler('plugin:dialog|open', () => ['/docs/long-file-name.md', '/docs/long-file-name.md']);
    fake.setHandler('plugin:fs|read_file', () => toBase64(new TextEncoder().encode('# hi')));
    await act(async () => void fireEvent.click(screen.getByTitle('Upload file or image')));
    await settle();
    expect(useChatStore.getState().getUploadedFiles('orion').map((f) => [f.type, f.data])).toEqual([
      ['text', '# hi'],
      ['text', '# hi'],
    ]);
    expect(screen.getAllByText('long-file-na...')).toHaveLength(2);
    fireEvent.click(screen.getAllByTitle('Remove file')[0]);
    expect(useChatStore.getState().getUploadedFiles('orion')).toEqual([]);
  });
});

describe('emoji', () => {
  it('the picker loads when first opened, puts the emoji at the caret and closes on a press outside', async () => {
    vi.useRealTimers();
    setup(QUIET);
    expect(document.querySelector('.emoji-picker')).toBeNull();
    const box = screen.getByPlaceholderText('Message Orion...') as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: 'hi there' } });
    box.setSelectionRange(2, 2);
    fireEvent.click(screen.getByTitle('Insert emoji'));
    fireEvent.change(await screen.findByPlaceholderText('Search emoji...'), { target: { value: 'rocket' } });
    expect(screen.getAllByRole('button').filter((b) => b.classList.contains('emoji-cell'))).toHaveLength(1);
    fireEvent.click(screen.getByText('🚀'));
    expect(box.value).toBe('hi🚀 there');
    fireEvent.mouseDown(document.body);
    expect(document.querySelector('.emoji-picker')).toBeNull();
  });

  it('Escape in the picker closes it and gives the focus back to its button', async () => {
    vi.useRealTimers();
    setup(QUIET);
    fireEvent.click(screen.getByTitle('Insert emoji'));
    const search = await screen.findByPlaceholderText('Search emoji...');
    search.focus();
    fireEvent.keyDown(search, { key: 'Escape' });
    expect(document.querySelector('.emoji-picker')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTitle('Insert emoji'));
  });
});

describe('the message box while a reply comes', () => {
  // The web view lays the controls out (jsdom does not): each one counts as shown.
  beforeEach(() => void vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList));
  let stopKeeper: () => void = () => undefined;
  beforeEach(() => void (stopKeeper = keepFocus()));
  afterEach(() => stopKeeper());
  const box = (): HTMLTextAreaElement => screen.getByPlaceholderText('Message Orion...') as HTMLTextAreaElement;
  const sendButton = (): HTMLButtonElement => screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;

  it.each([
    ['Enter in the box', (): void => void fireEvent.keyDown(box(), { key: 'Enter' }), box],
    ['a press on Send', (): void => void fireEvent.click(sendButton()), sendButton],
  ] as const)('sent by %s: the box stays usable and has the focus, Send waits for the reply', async (_how, press, start) => {
    const { turns } = setup(QUIET);
    fireEvent.change(box(), { target: { value: 'Hello' } });
    start().focus();
    await act(async () => press());
    await advance(1);
    expect(box().disabled).toBe(false);
    expect(sendButton().disabled).toBe(true);
    expect(document.activeElement).toBe(box());
    await answer(turns, { success: true, response: 'Hi there' });
    expect(document.activeElement).toBe(box());
  });

  it('keeps what is typed while the reply comes; Enter meanwhile sends nothing, and after the reply sends it', async () => {
    const { fake, turns } = setup(QUIET);
    await send('msg1');
    for (const text of ['q', 'qr', 'qrs', 'qrstuv']) fireEvent.change(box(), { target: { value: text } });
    const enter = fireEvent.keyDown(box(), { key: 'Enter' });
    expect(enter).toBe(false); // no line break put in
    expect(fake.callsOf('send_message')).toHaveLength(1);
    expect(box().value).toBe('qrstuv');
    await answer(turns, { success: true, response: 'Hi there' });
    expect(box().value).toBe('qrstuv');
    await act(async () => void fireEvent.keyDown(box(), { key: 'Enter' }));
    expect(fake.callsOf('send_message').map((c) => c.args.message)).toEqual(['msg1', 'qrstuv']);
  });

  it('leaves the focus where the user put it while the reply was awaited', async () => {
    const { turns } = setup(QUIET);
    const elsewhere = document.body.appendChild(document.createElement('button'));
    try {
      fireEvent.change(box(), { target: { value: 'Hello' } });
      box().focus();
      await act(async () => void fireEvent.keyDown(box(), { key: 'Enter' }));
      elsewhere.focus();
      await answer(turns, { success: true, response: 'Hi there' });
      expect(document.activeElement).toBe(elsewhere);
    } finally {
      elsewhere.remove();
    }
  });
});

describe('each velm its own draft', () => {
  const LYRA = velm('lyra', { name: 'Lyra', tts_enabled: false });
  const VESPER = velm('vesper', { name: 'Vesper', tts_enabled: false });
  let pick: (v: Velm) => void = () => undefined;
  function Switching() {
    const [open, setOpen] = useState(LYRA);
    pick = setOpen;
    return <ChatInterface selectedVelms={[open]} velms={[LYRA, VESPER]} onModelChange={() => undefined} />;
  }
  const box = () => screen.getByPlaceholderText(/^Message /) as HTMLTextAreaElement;

  it('a text typed to one velm is neither shown to nor sent to another, and is there again on the way back', async () => {
    const turns: Turn[] = [];
    const fake = installFakeBridge({
      handlers: { send_message: () => new Promise((resolve, reject) => turns.push({ resolve, reject })) },
      fallback: { result: { success: true } },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'secret');
    render(
      <FakeAudio>
        <Switching />
      </FakeAudio>,
    );
    fireEvent.change(box(), { target: { value: 'secret plan for Lyra only' } });
    act(() => pick(VESPER));
    expect(box().placeholder).toBe('Message Vesper...');
    expect(box().value).toBe('');
    await act(async () => void fireEvent.keyDown(box(), { key: 'Enter' }));
    expect(fake.callsOf('send_message')).toHaveLength(0);
    fireEvent.change(box(), { target: { value: 'for Vesper' } });
    act(() => pick(LYRA));
    expect(box().value).toBe('secret plan for Lyra only');
    await act(async () => void fireEvent.keyDown(box(), { key: 'Enter' }));
    expect(fake.callsOf('send_message').map((c) => [c.args.velmId, c.args.message])).toEqual([['lyra', 'secret plan for Lyra only']]);
    expect(box().value).toBe('');
    // The sent velm's draft is the one emptied: the other keeps its own.
    act(() => pick(VESPER));
    expect(box().value).toBe('for Vesper');
  });
});

describe('watching and models', () => {
  it('a reply naming a model announces it to every window', async () => {
    const { fake, turns } = setup(QUIET);
    await send('hi');
    await answer(turns, { success: true, response: 'yo', current_model: 'claude-sonnet-4-5', current_provider: 'anthropic' });
    expect(fake.emitted).toContainEqual({
      target: null,
      event: 'velm-model-changed',
      payload: { velmId: 'orion', newModel: 'claude-sonnet-4-5', newProvider: 'anthropic' },
    });
    expect(screen.getByText(/Claude Sonnet/)).toBeTruthy();
  });

  it('no password: the session-expired text and nothing sent', async () => {
    const { fake } = setup(QUIET);
    act(() => useAuthStore.setState({ password: null }));
    await send('hi');
    expect(screen.getByText('Error: Session expired. Please log out and log back in.')).toBeTruthy();
    expect(fake.callsOf('send_message')).toHaveLength(0);
    expect(messages('orion')).toEqual([]);
  });
});
