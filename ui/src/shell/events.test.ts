// Every event's payload read through its declaration: a record's payload as the record reads, one
// that is no record at all as unreadable, an event without a payload as null, a page event by its
// shape; an event declared nowhere as it came.
import { describe, expect, it } from 'vitest';
import { readEvent, isUnreadablePayload, UnreadablePayload } from './events';
import { EVENTS } from './generated/readers';
import { PAGE_EVENTS } from './pageEvents';
import { isUnread } from './readers';

const NOT_RECORDS: ReadonlyArray<[string, unknown]> = [
  ['null', null],
  ['a text', 'token'],
  ['a number', 5],
  ['a list', [{ token: 'x' }]],
  ['true', true],
];

const recordEvents = Object.entries(EVENTS).filter(([, e]) => e.reads.startsWith('record:')).map(([name]) => name);
const pageRecordEvents = Object.entries(PAGE_EVENTS).filter(([, s]) => typeof s === 'object').map(([name]) => name);

describe('an event payload that is no record', () => {
  it.each([...recordEvents, ...pageRecordEvents].flatMap((event) => NOT_RECORDS.map(([what, raw]) => [event, what, raw] as const)))(
    '%s with %s reaches the screen as unreadable, with its reason',
    (event, _, raw) => {
      const read = readEvent(event, raw);
      expect(read).toBeInstanceOf(UnreadablePayload);
      expect((read as UnreadablePayload).reason).toContain(JSON.stringify(raw));
    },
  );
});

describe('an event payload read as its record', () => {
  it('keeps what reads and marks what does not, by the one reading rule', () => {
    const read = readEvent('tts-audio-ready', { audio_path: '/a.wav', chunk_index: '2', is_final: 'yes', sentence_text: 7 }) as Record<string, unknown>;
    expect(read.audio_path).toBe('/a.wav');
    expect(isUnread(read.chunk_index) && isUnread(read.is_final)).toBe(true);
    expect(read.sentence_text).toBeNull();
  });

  it('a tool event with its untyped parameters as they came', () => {
    const read = readEvent('tool-call-event', { action_type: 'web_search', timestamp: 5, parameters: { q: 'stars' }, extra: 1 });
    expect(read).toEqual({ action_type: 'web_search', timestamp: 5, parameters: { q: 'stars' }, status: null, result: undefined, speaker_id: null });
  });

  it('a page event by its shape', () => {
    expect(readEvent('velm-model-changed', { velmId: 'nova', newModel: 5 })).toEqual({ velmId: 'nova', newModel: null, newProvider: null });
    expect(readEvent('visualizer-audio-data', { frequencyData: [1, 'x', 3] })).toEqual({ frequencyData: [1, 3] });
  });
});

describe('the other payloads', () => {
  it.each([
    ['an event without a payload', 'app-exit-requested', { anything: 1 }, null],
    ['a page event without one', 'visualizer-window-ready', 'x', null],
    ['a list of names, the names that read', 'backend-stop-waiting', ['send_message', 5, 'anchor_session'], ['send_message', 'anchor_session']],
    ['an event declared nowhere, as it came', 'held-event', { i: 1 }, { i: 1 }],
  ])('%s', (_, event, raw, expected) => {
    expect(readEvent(event, raw)).toEqual(expected);
  });

  it('a list of names that is no list is unreadable', () => {
    expect(isUnreadablePayload(readEvent('backend-stop-waiting', 'send_message'))).toBe(true);
  });
});
