import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { VoiceLibraryProvider } from '../library/VoiceLibraryProvider';
import { NO_SPEECH_WARNING, transcriptionWarning } from './cloneSample';
import { registerVoicePanelSection } from './panelSections';
import { VoiceSettingsPanel } from './VoiceSettingsPanel';

const LIBRARY = {
  v1: { name: 'Ada Clone', voice_type: 'cloned', language: 'en', clone_audio_path: 'lib/v1.webm', clone_audio_text: 'hello there' },
  v2: { name: 'Calm', voice_type: 'designed', language: 'de', design_prompt: 'calm and low' },
  v3: { name: 'Odd', voice_type: 'mystery', language: 'fr' },
};

function setup(config: FakeBridgeConfig = {}, velm: string | null = null) {
  const fake = installFakeBridge({
    fallback: { result: { success: true } },
    ...config,
    replies: { get_voice_library: { result: { success: true, voice_library: LIBRARY } }, ...(config.replies ?? {}) },
  });
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const view = render(
    <VoiceLibraryProvider>
      <VoiceSettingsPanel selectedVelmId={velm} />
    </VoiceLibraryProvider>,
  );
  return { fake, view };
}

const banner = () => screen.queryByRole('alert')?.textContent ?? '';
const openForm = () => fireEvent.click(screen.getByText('+ Create New Voice'));

// ---- a recorder and a microphone the tests drive -----------------------------------------------

class FakeRecorder {
  static supported = ['audio/webm'];
  static isTypeSupported = (type: string) => FakeRecorder.supported.includes(type);
  static last: FakeRecorder | null = null;
  static pieces: Uint8Array<ArrayBuffer>[] = [Uint8Array.of(0x1a, 0x45, 0xdf, 0xa3), Uint8Array.of(1, 2, 3)];
  state = 'inactive';
  mimeType: string;
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  constructor(_stream: unknown, options?: { mimeType?: string }) {
    this.mimeType = options?.mimeType ?? '';
    FakeRecorder.last = this;
  }
  start() {
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    for (const p of FakeRecorder.pieces) this.ondataavailable?.({ data: new Blob([p]) });
    this.ondataavailable?.({ data: new Blob([]) });
    this.onstop?.();
  }
}

class FakeRecognition {
  static last: FakeRecognition | null = null;
  continuous = false;
  interimResults = false;
  lang = '';
  onresult: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onstart: (() => void) | null = null;
  onend: (() => void) | null = null;
  stopped = false;
  constructor() {
    FakeRecognition.last = this;
  }
  start() {}
  stop() {
    this.stopped = true;
  }
  say(...texts: string[]) {
    this.onresult?.({ resultIndex: 0, results: Object.assign(texts.map((t) => ({ 0: { transcript: t } })), { length: texts.length }) });
  }
}

const track = { readyState: 'live', stop: vi.fn(() => (track.readyState = 'ended')) };
let microphone: () => Promise<unknown>;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  track.readyState = 'live';
  track.stop.mockClear();
  microphone = async () => ({ getTracks: () => [track] });
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: () => microphone() } });
  vi.stubGlobal('Audio', class { play = vi.fn(async () => undefined); constructor(public src: string) {} });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (window as { SpeechRecognition?: unknown }).SpeechRecognition;
});

async function recordTenSeconds() {
  fireEvent.click(screen.getByText('🎙️ Record (10s)'));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(3000);
  });
}

describe('voice library list', () => {
  it('lists the voices; previews send the stored voice, delete reloads; an empty library says so', async () => {
    const { fake } = setup();
    expect(await screen.findByText('Ada Clone')).toBeTruthy();
    expect(screen.getByText('Cloned • En')).toBeTruthy();
    const entry = (id: string) => document.querySelector(`[data-voice-id="${id}"]`) as HTMLElement;
    fireEvent.click(within(entry('v1')).getByTitle('Preview voice'));
    await waitFor(() => expect(fake.callsOf('preview_voice')).toHaveLength(1));
    expect(fake.callsOf('preview_voice')[0].args).toEqual({
      userId: 'ada', text: 'Hello! This is a preview of your custom voice.', voiceType: 'clone', language: 'en',
      cloneAudioPath: 'lib/v1.webm', cloneAudioText: 'hello there',
    });
    // Without an audio path the preview's error shows.
    await waitFor(() => expect(banner()).toContain('Failed to generate preview'));
    fake.setReply('preview_voice', { result: { success: true, audio_path: '/data/p.wav' } });
    fireEvent.click(within(entry('v2')).getByTitle('Preview voice'));
    fireEvent.click(within(entry('v3')).getByTitle('Preview voice'));
    await waitFor(() => expect(fake.callsOf('preview_voice')).toHaveLength(3));
    expect(fake.callsOf('preview_voice').map((c) => c.args.voiceType)).toEqual(['clone', 'design', 'design']);
    expect(fake.callsOf('preview_voice')[1].args.designPrompt).toBe('calm and low');

    fake.setReply('get_voice_library', { result: { success: true, voice_library: {} } });
    fireEvent.click(within(entry('v2')).getByTitle('Delete voice'));
    expect(await screen.findByText('No custom voices yet. Create one below!')).toBeTruthy();
    expect(fake.callsOf('delete_voice_from_library')[0].args).toEqual({ userId: 'ada', voiceId: 'v2' });
  });

  it.each([
    ['a refused delete shows its error', { result: { success: false, error: 'Voice in use' } }, 'Voice in use'],
    ['a refusal without a text', { result: { success: false } }, 'Failed to delete voice'],
    ['a failed command shows the fixed text', { error: 'Sidecar not ready' }, 'Failed to delete voice'],
  ])('%s', async (_name, reply, shown) => {
    const { fake } = setup({ replies: { delete_voice_from_library: reply } });
    fireEvent.click((await screen.findAllByTitle('Delete voice'))[0]);
    await waitFor(() => expect(banner()).toContain(shown));
    expect(fake.callsOf('get_voice_library')).toHaveLength(1); // no reload
    fireEvent.click(screen.getByText('Dismiss'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a library the backend refuses to list shows its error; the velm settings are read for the selected velm', async () => {
    const { fake } = setup(
      { replies: { get_voice_library: { result: { success: false, error: 'Library locked' } }, get_voice_settings: { result: { success: true } } } },
      'v-7',
    );
    await waitFor(() => expect(banner()).toContain('Library locked'));
    expect(fake.callsOf('get_voice_settings')[0].args).toEqual({ userId: 'ada', velmId: 'v-7', password: 'secret' });
  });

  it.each([
    ['refused with a text', { result: { success: false, error: 'Velm locked' } }, 'Velm locked'],
    ['refused without one', { result: { success: false } }, 'Failed to load voice settings'],
    ['failed', { error: 'boom' }, 'Failed to load voice settings'],
  ])('velm voice settings %s', async (_name, reply, shown) => {
    setup({ replies: { get_voice_settings: reply } }, 'v-7');
    await waitFor(() => expect(banner()).toContain(shown));
  });

  it('without a selected velm the velm settings are not read', async () => {
    const { fake } = setup();
    await screen.findByText('Ada Clone');
    expect(fake.callsOf('get_voice_settings')).toHaveLength(0);
  });
});

describe('creating a voice', () => {
  it('previews and saves a designed voice: only what the mode uses is sent, the name untrimmed', async () => {
    const { fake } = setup({ replies: { preview_voice: { result: { success: true, audio_path: '/data/p.wav' } } } });
    await screen.findByText('Ada Clone');
    openForm();
    const save = screen.getByText('💾 Save to Library') as HTMLButtonElement;
    fireEvent.change(screen.getByPlaceholderText('My Custom Voice'), { target: { value: '   ' } });
    expect(save.disabled).toBe(true);
    fireEvent.click(screen.getByText('✨ Design'));
    fireEvent.click(screen.getByText('🔊 Preview'));
    await waitFor(() => expect(fake.callsOf('preview_voice')).toHaveLength(1));
    expect(fake.callsOf('preview_voice')[0].args).toEqual({
      userId: 'ada', text: 'Hello! This is a preview of your selected voice.', voiceType: 'design', language: 'en', designPrompt: '',
    });
    fireEvent.change(screen.getByPlaceholderText('My Custom Voice'), { target: { value: ' Narrator ' } });
    fireEvent.change(screen.getByLabelText('Language'), { target: { value: 'ja' } });
    fireEvent.change(screen.getByPlaceholderText('A warm, friendly female voice with a slight British accent...'), { target: { value: 'deep' } });
    fireEvent.click(screen.getByText('💾 Save to Library'));
    await waitFor(() => expect(fake.callsOf('add_voice_to_library')).toHaveLength(1));
    expect(fake.callsOf('add_voice_to_library')[0].args).toEqual({
      userId: 'ada', name: ' Narrator ', voiceType: 'designed', language: 'ja', designPrompt: 'deep',
    });
    // Saved: the library reloads and the form closes, cleared.
    await waitFor(() => expect(fake.callsOf('get_voice_library')).toHaveLength(2));
    await waitFor(() => expect(screen.queryByTestId('voice-form')).toBeNull());
    openForm();
    expect((screen.getByPlaceholderText('My Custom Voice') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Language') as HTMLSelectElement).value).toBe('ja');
  });

  it('a preset preview names the preset; a refused save shows its error and keeps the form', async () => {
    const { fake } = setup({ replies: { add_voice_to_library: { result: { success: false, error: 'Name taken' } } } });
    await screen.findByText('Ada Clone');
    openForm();
    fireEvent.click(screen.getByTitle('Male, confident and clear'));
    fireEvent.click(screen.getByText('🔊 Preview'));
    await waitFor(() => expect(fake.callsOf('preview_voice')).toHaveLength(1));
    expect(fake.callsOf('preview_voice')[0].args).toMatchObject({ voiceType: 'preset', presetVoice: 'Eric' });
    expect(fake.callsOf('preview_voice')[0].args).not.toHaveProperty('designPrompt');
    fireEvent.change(screen.getByPlaceholderText('My Custom Voice'), { target: { value: 'Eric too' } });
    fireEvent.click(screen.getByText('💾 Save to Library'));
    await waitFor(() => expect(banner()).toContain('Name taken'));
    expect(fake.callsOf('add_voice_to_library')[0].args).toEqual({ userId: 'ada', name: 'Eric too', voiceType: 'designed', language: 'en' });
    expect(screen.getByTestId('voice-form')).toBeTruthy();
  });
});

describe('clone samples', () => {
  it('records ten seconds with live words, saves the bytes, and a clone save sends the sample and its words', async () => {
    vi.useFakeTimers();
    (window as { SpeechRecognition?: unknown }).SpeechRecognition = FakeRecognition;
    const { fake } = setup({
      handlers: { save_recorded_audio: () => ({ success: true, audio_path: '/data/ada/recordings/r-1.webm' }) },
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    fireEvent.change(screen.getByLabelText('Language'), { target: { value: 'de' } });
    await recordTenSeconds();
    expect(screen.getByText(/🔴 Recording\.\.\. 7s/)).toBeTruthy();
    expect(FakeRecognition.last?.lang).toBe('de-DE');
    expect(FakeRecognition.last?.continuous).toBe(true);
    expect(FakeRecorder.last?.mimeType).toBe('audio/webm');
    act(() => FakeRecognition.last?.say('Guten ', 'Tag'));
    expect((screen.getByLabelText(/Transcript/) as HTMLTextAreaElement).value).toBe('Guten Tag');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(7200);
    });
    expect(fake.callsOf('save_recorded_audio')).toHaveLength(1);
    expect(fake.callsOf('save_recorded_audio')[0].args).toEqual({ userId: 'ada', audioData: [0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3] });
    expect(screen.getByText('Audio captured successfully!')).toBeTruthy();
    expect(screen.getByText('r-1.webm')).toBeTruthy();
    expect(track.stop).toHaveBeenCalled();
    expect(FakeRecognition.last?.stopped).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect(FakeRecognition.last?.stopped).toBe(true);
    // Never transcribed: its words came from the live recognition.
    expect(fake.callsOf('transcribe_audio')).toHaveLength(0);
    expect(screen.getByText('🎙️ Record (10s)')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('My Custom Voice'), { target: { value: 'Me' } });
    fireEvent.click(screen.getByText('💾 Save to Library'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(fake.callsOf('add_voice_to_library')[0].args).toEqual({
      userId: 'ada', name: 'Me', voiceType: 'cloned', language: 'de',
      cloneAudioPath: '/data/ada/recordings/r-1.webm', cloneAudioText: 'Guten Tag',
    });
  });

  it('without speech recognition an empty transcript ends with the warning; a typed one with none', async () => {
    vi.useFakeTimers();
    setup({ handlers: { save_recorded_audio: () => ({ success: true, audio_path: 'r.webm' }) } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    await recordTenSeconds();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8000);
    });
    expect(screen.getByText(NO_SPEECH_WARNING)).toBeTruthy();
    expect(screen.getByText('↑ Type the words spoken in the recording to enable voice cloning')).toBeTruthy();
    fireEvent.change(screen.getByLabelText(/Transcript/), { target: { value: 'my words' } });
    await recordTenSeconds();
    expect(screen.queryByText(NO_SPEECH_WARNING)).toBeNull(); // a new recording clears it
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8000);
    });
    expect(screen.queryByText(NO_SPEECH_WARNING)).toBeNull();
  });

  it.each([
    ['a refused microphone', () => Promise.reject(Object.assign(new Error('no'), { name: 'NotAllowedError' })), 'Microphone access denied. Please allow microphone access.'],
    ['no microphone', () => Promise.reject(Object.assign(new Error('none'), { name: 'NotFoundError' })), 'No microphone found. Please connect a microphone.'],
  ])('%s sends nothing', async (_name, mic, shown) => {
    microphone = mic;
    const { fake } = setup();
    await screen.findByText('Ada Clone');
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    fireEvent.click(screen.getByText('🎙️ Record (10s)'));
    await waitFor(() => expect(banner()).toContain(shown));
    expect(fake.callsOf('save_recorded_audio')).toHaveLength(0);
    expect(screen.getByText('🎙️ Record (10s)')).toBeTruthy();
  });

  it('a recorder without data and a failed save end with their errors', async () => {
    vi.useFakeTimers();
    const saved = FakeRecorder.pieces;
    FakeRecorder.pieces = [];
    const { fake } = setup({ replies: { save_recorded_audio: { error: 'Save recorded audio failed. Please try again or check the logs for details.' } } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    await recordTenSeconds();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8000);
    });
    expect(banner()).toContain('Recording failed: Recording produced no audio data');
    expect(fake.callsOf('save_recorded_audio')).toHaveLength(0);
    FakeRecorder.pieces = saved;
    await recordTenSeconds();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8000);
    });
    expect(banner()).toContain('Failed to record audio: Save recorded audio failed. Please try again or check the logs for details.');
  });

  it('an uploaded file is saved and transcribed; the words fill the transcript', async () => {
    const { fake } = setup({
      replies: {
        save_recorded_audio: { result: { success: true, audio_path: 'C:\\data\\up.wav' } },
        transcribe_audio: { result: { success: true, text: 'typed by the backend', debug: { engine: 'x' } } },
      },
    });
    await screen.findByText('Ada Clone');
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    const file = new File([Uint8Array.of(82, 73, 70, 70)], 'me.wav', { type: 'audio/wav' });
    fireEvent.change(screen.getByTestId('voice-upload'), { target: { files: [file] } });
    await waitFor(() => expect((screen.getByLabelText(/Transcript/) as HTMLTextAreaElement).value).toBe('typed by the backend'));
    expect(fake.callsOf('save_recorded_audio')[0].args).toEqual({ userId: 'ada', audioData: [82, 73, 70, 70] });
    expect(fake.callsOf('transcribe_audio')[0].args).toEqual({ userId: 'ada', audioPath: 'C:\\data\\up.wav' });
    expect(screen.getByText('up.wav')).toBeTruthy();
    expect(screen.getByText('Transcript (ready)')).toBeTruthy();
  });

  it.each([
    [{ result: { success: false, error: 'OPENAI_API_KEY missing' } }, 'Auto-transcription requires OpenAI API key. Please type the transcript manually.'],
    [{ result: { success: false, error: 'All STT providers failed: x' } }, 'Transcription service error. Please type the transcript manually.'],
    [{ result: { success: false, error: 'nope' } }, 'Auto-transcription unavailable. Please type the transcript manually.'],
    [{ error: 'Sidecar not ready' }, 'Transcription failed. Please type the transcript manually.'],
  ])('a transcription that gives no words warns: %j', async (reply, warning) => {
    setup({ replies: { save_recorded_audio: { result: { success: true, audio_path: 'up.wav' } }, transcribe_audio: reply } });
    await screen.findByText('Ada Clone');
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    fireEvent.change(screen.getByTestId('voice-upload'), { target: { files: [new File([Uint8Array.of(1)], 'a.wav')] } });
    expect(await screen.findByText(warning)).toBeTruthy();
  });

  it('an upload saved without a path shows the fixed text and is not transcribed', async () => {
    const { fake } = setup({ replies: { save_recorded_audio: { result: { success: true } } } });
    await screen.findByText('Ada Clone');
    openForm();
    fireEvent.click(screen.getByText('🧬 Clone'));
    fireEvent.change(screen.getByTestId('voice-upload'), { target: { files: [new File([Uint8Array.of(1)], 'a.wav')] } });
    await waitFor(() => expect(banner()).toContain('Failed to upload audio'));
    expect(fake.callsOf('transcribe_audio')).toHaveLength(0);
  });

  it('the warning texts follow the error words', () => {
    expect(transcriptionWarning('x OPENAI_API_KEY and All STT providers failed')).toContain('OpenAI API key');
  });
});

describe('sections below the form', () => {
  it('a registered section stands below the form and reports into the panel banner', async () => {
    const remove = registerVoicePanelSection({
      key: 'local-models',
      order: 10,
      Component: ({ setError }) => (
        <button type="button" onClick={() => setError('Download failed')}>
          local section
        </button>
      ),
    });
    setup();
    fireEvent.click(await screen.findByText('local section'));
    expect(banner()).toContain('Download failed');
    remove();
  });
});
