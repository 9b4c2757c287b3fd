// The speech recognition port: the chat listens only through this. The web view's own recognizer
// (standard or vendor-prefixed) is used when it offers one; WebKitGTK offers none, and then the
// voice controls stay hidden. Tests install a scripted recognizer.

export interface RecognitionAlternative {
  transcript: string;
}
export interface RecognitionResult {
  readonly isFinal: boolean;
  readonly [index: number]: RecognitionAlternative;
  readonly length: number;
}
export interface RecognitionResultEvent {
  resultIndex: number;
  results: ArrayLike<RecognitionResult>;
}
export interface RecognitionErrorEvent {
  error: string;
}

export interface Recognizer {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((e: RecognitionResultEvent) => void) | null;
  onend: (() => void) | null;
  onerror: ((e: RecognitionErrorEvent) => void) | null;
  start(): void;
  stop(): void;
}

export type RecognizerFactory = () => Recognizer;

let installed: RecognizerFactory | null | undefined;

/** Replaces the web view's recognizer (null: none at all); undefined goes back to the web view's. */
export function setRecognizerFactory(factory: RecognizerFactory | null | undefined): void {
  installed = factory;
}

/** The factory of recognizers, or null when the web view has no speech recognition. */
export function recognizerFactory(): RecognizerFactory | null {
  if (installed !== undefined) return installed;
  const w = (typeof window === 'undefined' ? {} : window) as unknown as Record<string, (new () => Recognizer) | undefined>;
  const Ctor = w.SpeechRecognition ?? w.webkitSpeechRecognition;
  return Ctor ? () => new Ctor() : null;
}

/** A new recognizer set for the chat: American English, continuous, with interim results. */
export function makeRecognizer(factory: RecognizerFactory): Recognizer {
  const r = factory();
  r.lang = 'en-US';
  r.continuous = true;
  r.interimResults = true;
  return r;
}

// Frequent mis-hearings of the product's own words, each a whole word in any letter case.
const CORRECTIONS: Array<[RegExp, string]> = [
  [/\bvellums\b/gi, 'velms'],
  [/\bvellum\b/gi, 'velm'],
  [/\bvelums\b/gi, 'velms'],
  [/\bvelum\b/gi, 'velm'],
];

export function correctTranscript(text: string): string {
  let out = text;
  for (const [pattern, word] of CORRECTIONS) {
    out = out.replace(pattern, (heard) => (heard[0] === heard[0].toUpperCase() ? word[0].toUpperCase() + word.slice(1) : word));
  }
  return out;
}

export const SILENCE_KEY = 'stream_silence_timeout_ms';
export const SETTINGS_EVENT = 'stream-settings-changed';

export function storedSilenceTimeout(): number {
  const n = parseInt(localStorage.getItem(SILENCE_KEY) ?? '1500', 10);
  return Number.isFinite(n) ? n : 1500;
}
