import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioContext, type AudioApi } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { installFakeBridge } from '../shell/fakeBridge';
import type { Velm } from '../shell/generated/commands';
import { useTabStore } from '../shell/TabStore';
import { fakeAudio, velm } from '../test/fixtures';
import { ChatInterface } from './ChatInterface';
import { useChatStore } from './ChatStore';
import { setRecognizerFactory, type Recognizer, type RecognitionResultEvent } from './recognition';

/** A recognizer the test speaks into. */
class ScriptedRecognizer implements Recognizer {
  lang = '';
  continuous = false;
  interimResults = false;
  onresult: Recognizer['onresult'] = null;
  onend: Recognizer['onend'] = null;
  onerror: Recognizer['onerror'] = null;
  running = false;
  starts = 0;
  start() {
    if (this.running) throw Object.assign(new Error('already started'), { name: 'InvalidStateError' });
    this.running = true;
    this.starts++;
  }
  stop() {
    if (!this.running) return;
    this.running = false;
    this.onend?.();
  }
  say(text: string, isFinal = true) {
    const result = Object.assign([{ transcript: text }], { isFinal });
    const e: RecognitionResultEvent = { resultIndex: 0, results: [result] };
    act(() => this.onresult?.(e));
  }
}
let made: ScriptedRecognizer[] = [];

let setAudio: (p: Partial<AudioApi>) => void = () => undefined;
function FakeAudio({ children, base }: { children: ReactNode; base: AudioApi }) {
  const [value, setValue] = useState<AudioApi>(base);
  setAudio = (p) => setValue((v) => ({ ...v, ...p }));
  return <AudioContext.Provider value={value}>{children}</AudioContext.Provider>;
}
const baseAudio = (): AudioApi => fakeAudio({ audioElement: { currentTime: 1, duration: 2 } as never });

const NOVA = velm('nova', { tts_enabled: true });
const ORION = velm('orion', { tts_enabled: true });

function Chat({ all }: { all: Velm[] }) {
  const selection = useTabStore((s) => s.selectionByTab.dashboard) ?? [];
  const selected = all.filter((x) => selection.includes(x.velm_id));
  return <ChatInterface selectedVelms={selected} velms={all} onModelChange={() => undefined} />;
}

function setup(open: Velm | null = NOVA, all: Velm[] = [NOVA, ORION]) {
  const turns: Array<(v: unknown) => void> = [];
  const fake = installFakeBridge({
    handlers: { send_message_streaming: () => new Promise((resolve) => turns.push(resolve)) },
    fallback: { result: { success: true } },
  });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  if (open) act(() => useTabStore.getState().switchTabAndSelect('dashboard', open.velm_id));
  const audio = baseAudio();
  render(
    <FakeAudio base={audio}>
      <Chat all={all} />
    </FakeAudio>,
  );
  return { fake, turns, audio, shared: made[0] };
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const key = (init: KeyboardEventInit, target: EventTarget = window) => act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init })));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  made = [];
  setRecognizerFactory(() => {
    const r = new ScriptedRecognizer();
    made.push(r);
    return r;
  });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setRecognizerFactory(undefined);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('voice input', () => {
  it('without a recognizer the voice controls are hidden', () => {
    setRecognizerFactory(null);
    setup();
    expect(screen.queryByTitle('Start voice input')).toBeNull();
    expect(screen.queryByTitle('Stream Mode — voice conversation (Ctrl+M)')).toBeNull();
    expect(screen.getByTitle('Upload file or image')).toBeTruthy();
  });

  it('Stream Mode sends what was heard after the stored silence, and pauses listening while the velm speaks', async () => {
    localStorage.setItem('stream_silence_timeout_ms', '800');
    const { fake, turns, shared } = setup();
    fireEvent.click(screen.getByTitle('Stream Mode — voice conversation (Ctrl+M)'));
    expect(shared.running).toBe(true);
    expect(screen.getByTestId('stream-banner').textContent).toContain('Stream Mode — listening (Nova)');
    shared.say('what is the time');
    expect(screen.getByText('what is the time...')).toBeTruthy();
    advance(799);
    expect(fake.callsOf('send_message_streaming')).toHaveLength(0);
    advance(1);
    expect(fake.callsOf('send_message_streaming')[0].args).toEqual({ userId: 'ada', velmId: 'nova', message: 'what is the time', password: 'secret' });
    expect(useChatStore.getState().getMessages('nova')[0].content).toBe('What is the time');
    // Waiting for the turn: the microphone is off, and what it hears is ignored.
    await act(async () => undefined);
    expect(shared.running).toBe(false);
    act(() => fake.fire('tts-text-token', { token: 'It is noon.' }));
    act(() => setAudio({ isPlaying: true, currentSentence: 'It is noon.' }));
    await act(async () => turns.shift()!({ success: true, response: 'It is noon.', streaming: true }));
    advance(1000);
    expect(shared.running).toBe(false);
    shared.say('ignored while speaking');
    expect(screen.queryByText('ignored while speaking...')).toBeNull();
    // Space interrupts the spoken reply and listening resumes 300 ms later.
    key({ key: ' ' });
    // Half of the sentence had been spoken (1 s of 2 s).
    expect(fake.callsOf('cancel_stream')[0].args.spokenChars).toBe(6);
    expect(useChatStore.getState().getMessages('nova')[1].content).toBe('It is\n\n*[interrupted]*');
    act(() => setAudio({ isPlaying: false, currentSentence: null }));
    advance(300);
    expect(shared.running).toBe(true);
  });

  it('Space typed into the message box interrupts nothing; Ctrl+M stops Stream Mode', () => {
    const { fake, shared } = setup();
    key({ key: 'm', ctrlKey: true });
    expect(screen.getByTestId('stream-banner')).toBeTruthy();
    act(() => setAudio({ isPlaying: true }));
    key({ key: ' ' }, screen.getByPlaceholderText('Message Nova...'));
    expect(fake.callsOf('cancel_stream')).toHaveLength(0);
    key({ key: 'm', ctrlKey: true });
    expect(screen.queryByTestId('stream-banner')).toBeNull();
    expect(shared.running).toBe(false);
  });

  it(`"hey" and a velm's name opens that velm and starts Stream Mode, sending the rest`, async () => {
    localStorage.setItem('stream_silence_timeout_ms', '1000');
    const { fake } = setup(null);
    const wake = made.find((r) => r.running)!;
    expect(wake).toBeTruthy();
    wake.say('Hey Orion, what time is it');
    expect(useTabStore.getState().selectionByTab.dashboard).toEqual(['orion']);
    expect(screen.getByText('Wake word detected — listening... (Orion)')).toBeTruthy();
    // Said again within the wait: the wait starts over.
    advance(900);
    wake.say('Hey Orion, what time is it now');
    advance(900);
    expect(screen.queryByTestId('stream-banner')).toBeNull();
    advance(100);
    advance(500);
    expect(screen.getByTestId('stream-banner').textContent).toContain('(Orion)');
    advance(300);
    await act(async () => undefined);
    expect(fake.callsOf('send_message_streaming')[0].args).toMatchObject({ velmId: 'orion', message: 'what time is it now' });
  });
});
