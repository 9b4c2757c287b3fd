// Getting a clone sample: ten seconds from the microphone (with the web view's live speech
// recognition for the transcript), or a picked audio file (transcribed by the backend afterwards).
// The bytes go to save_recorded_audio; the backend answers where it stored them.
import { command } from '../../shell/commands';
import type { AudioFileResponse } from '../../shell/generated/commands';
import { failureText } from '../../common/plainError';
import { recognitionLanguage } from '../library/tables';

/** What the procedures write of the panel's state. */
export interface CloneSink {
  setCapturing(on: boolean): void;
  setCountdown(seconds: number | null): void;
  setCaptured(on: boolean): void;
  setCloneAudioPath(path: string): void;
  setTranscript(text: string): void;
  setTranscribing(on: boolean): void;
  setWarning(text: string | null): void;
  setError(text: string | null): void;
}

export const RECORD_MS = 10_000;
export const RECOGNITION_TAIL_MS = 1_500;
export const NO_SPEECH_WARNING = 'Speech recognition did not capture text. Please type the transcript manually.';

interface RecognitionResultList {
  length: number;
  [index: number]: { 0?: { transcript?: string } };
}
interface RecognitionLike {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: { resultIndex: number; results: RecognitionResultList }) => void) | null;
  onerror: ((event: { error?: string }) => void) | null;
  onstart: (() => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}

type RecognitionCtor = new () => RecognitionLike;

function recognitionClass(): RecognitionCtor | undefined {
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

/** The first container type the recorder takes, or undefined for its default. */
export function chooseMimeType(): string | undefined {
  const supported = (type: string) => typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported(type);
  return ['audio/webm', 'audio/ogg', 'audio/mp4'].find(supported);
}

/** The blob's bytes (through a file reader where the blob cannot give them itself). */
function readBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('The sample could not be read'));
    reader.readAsArrayBuffer(blob);
  });
}

async function saveSample(userId: string, blob: Blob): Promise<AudioFileResponse | null> {
  const bytes = new Uint8Array(await readBytes(blob));
  console.log('[Recording] Sending', bytes.length, 'bytes to backend...');
  return command('save_recorded_audio', { userId, audioData: Array.from(bytes) });
}

const savedPath = (reply: AudioFileResponse | null): string =>
  reply?.success === true && typeof reply.audio_path === 'string' ? reply.audio_path : '';

const replyError = (reply: AudioFileResponse | null): string => (typeof reply?.error === 'string' ? reply.error : '');

function recordingFailure(error: unknown): string {
  if (error instanceof Error || (error && typeof error === 'object' && 'name' in error && 'message' in error)) {
    const e = error as { name?: string; message?: string };
    if (e.name === 'NotAllowedError') return 'Microphone access denied. Please allow microphone access.';
    if (e.name === 'NotFoundError') return 'No microphone found. Please connect a microphone.';
    return failureText('Recording failed', e.message);
  }
  return `Failed to record audio: ${String(error)}`;
}

/** Ten seconds from the microphone, saved; the live transcript, if any, becomes the transcript. */
export async function recordCloneSample(
  userId: string,
  language: string,
  transcriptAtStart: string,
  sink: CloneSink,
): Promise<void> {
  sink.setCapturing(true);
  sink.setCaptured(false);
  sink.setError(null);
  sink.setWarning(null);
  sink.setCountdown(10);
  let live = '';
  let stream: MediaStream | null = null;
  let ticking: ReturnType<typeof setInterval> | null = null;
  let recognition: RecognitionLike | null = null;
  const stopTicking = () => {
    if (ticking !== null) clearInterval(ticking);
    ticking = null;
  };
  try {
    console.log('[Recording] Requesting microphone access...');
    stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    console.log('[Recording] Got microphone stream');
    const mimeType = chooseMimeType();
    console.log('[Recording] Using mime type:', mimeType ?? 'default');
    const recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
    const pieces: Blob[] = [];
    recorder.ondataavailable = (event: BlobEvent) => {
      if (event.data && event.data.size > 0) {
        console.log('[Recording] Data available:', event.data.size, 'bytes');
        pieces.push(event.data);
      }
    };

    const Recognition = recognitionClass();
    if (Recognition) {
      try {
        recognition = new Recognition();
        recognition.continuous = true;
        recognition.interimResults = true;
        recognition.lang = recognitionLanguage(language);
        let heard = false;
        recognition.onstart = () => console.log('[Recording] Speech recognition started');
        recognition.onresult = (event) => {
          heard = true;
          let text = '';
          for (let i = event.resultIndex; i < event.results.length; i++) text += event.results[i]?.[0]?.transcript ?? '';
          if (text) {
            live = text;
            sink.setTranscript(text);
          }
        };
        recognition.onerror = (event) => {
          console.warn('[Recording] Speech recognition error:', event.error);
          if (event.error === 'network') console.warn('[Recording] Network error - speech recognition requires internet connection');
        };
        recognition.onend = () => {
          if (!heard) console.warn('[Recording] Speech was detected but no transcript - possible network issue with speech recognition service');
        };
        recognition.start();
      } catch (error) {
        console.warn('[Recording] Speech recognition failed to start:', error);
      }
    } else {
      console.log('[Recording] Speech recognition not available - will need manual transcript');
    }

    const stopped = new Promise<void>((resolve, reject) => {
      recorder.onstop = () => resolve();
      recorder.onerror = (event: Event) => {
        stopTicking();
        try {
          recognition?.stop();
        } catch {
          // already stopped
        }
        reject(new Error(`MediaRecorder error: ${String((event as { error?: unknown }).error ?? event)}`));
      };
    });
    recorder.start(1000);
    console.log('[Recording] Started recording...');
    let left = 10;
    ticking = setInterval(() => {
      if (left <= 1) {
        sink.setCountdown(null);
        stopTicking();
        return;
      }
      left -= 1;
      sink.setCountdown(left);
    }, 1000);
    setTimeout(() => {
      console.log('[Recording] Stopping after 10 seconds...');
      stopTicking();
      sink.setCountdown(null);
      if (recorder.state !== 'inactive') recorder.stop();
      stream?.getTracks().forEach((t) => t.stop());
      const listening = recognition;
      setTimeout(() => {
        console.log('[Recording] Now stopping speech recognition...');
        try {
          listening?.stop();
        } catch {
          // already stopped
        }
      }, RECOGNITION_TAIL_MS);
    }, RECORD_MS);
    await stopped;
    console.log('[Recording] Stopped, total chunks:', pieces.length);

    const blob = new Blob(pieces, { type: recorder.mimeType || 'audio/webm' });
    if (blob.size === 0) throw new Error('Recording produced no audio data');
    const reply = await saveSample(userId, blob);
    console.log('[Recording] Backend result:', JSON.stringify(reply));
    const path = savedPath(reply);
    if (path) {
      sink.setCloneAudioPath(path);
      sink.setCaptured(true);
      if (live) {
        console.log('[Recording] Using live transcript:', live);
        sink.setTranscript(live);
      } else if (!transcriptAtStart) {
        sink.setWarning(NO_SPEECH_WARNING);
      }
    } else {
      sink.setError(replyError(reply) || 'Failed to save recorded audio');
    }
  } catch (error) {
    sink.setError(recordingFailure(error));
  } finally {
    stopTicking();
    sink.setCapturing(false);
    sink.setCountdown(null);
    stream?.getTracks().forEach((t) => {
      if (t.readyState !== 'ended') t.stop();
    });
  }
}

/** The warning for a transcription that gave no text, from its error. */
export function transcriptionWarning(error: string): string {
  if (error.includes('OPENAI_API_KEY')) return 'Auto-transcription requires OpenAI API key. Please type the transcript manually.';
  if (error.includes('All STT providers failed')) return 'Transcription service error. Please type the transcript manually.';
  return 'Auto-transcription unavailable. Please type the transcript manually.';
}

/** Asks the backend for the words of a saved sample. */
export async function transcribeCloneSample(userId: string, audioPath: string, sink: CloneSink): Promise<void> {
  sink.setTranscribing(true);
  sink.setWarning(null);
  try {
    console.log('[Transcribe] Starting transcription for:', audioPath);
    const reply = await command('transcribe_audio', { userId, audioPath });
    console.log('[Transcribe] Full result:', JSON.stringify(reply, null, 2));
    if (reply && reply.debug !== undefined) console.log('[Transcribe] Debug info:', reply.debug);
    if (reply?.success === true && typeof reply.text === 'string' && reply.text) {
      sink.setTranscript(reply.text);
    } else if (reply && typeof reply.error === 'string' && reply.error) {
      sink.setWarning(transcriptionWarning(reply.error));
    }
  } catch {
    sink.setWarning('Transcription failed. Please type the transcript manually.');
  } finally {
    sink.setTranscribing(false);
  }
}

/** A picked audio file, saved and then transcribed. */
export async function uploadCloneSample(userId: string, file: Blob, sink: CloneSink): Promise<void> {
  sink.setCapturing(true);
  sink.setCaptured(false);
  sink.setError(null);
  try {
    const reply = await saveSample(userId, file);
    const path = savedPath(reply);
    if (path) {
      sink.setCloneAudioPath(path);
      sink.setCaptured(true);
      await transcribeCloneSample(userId, path, sink);
    } else {
      sink.setError(replyError(reply) || 'Failed to upload audio');
    }
  } catch (error) {
    sink.setError(error instanceof Error ? error.message : 'Failed to upload audio');
  } finally {
    sink.setCapturing(false);
  }
}
