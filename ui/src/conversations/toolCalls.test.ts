import { describe, expect, it } from 'vitest';
import type { ChatMessage } from './ChatStore';
import {
  activityPhrase,
  inputSummary,
  placeCards,
  readActivity,
  resultSummary,
  TOOL_NAMES,
  toolCallEntries,
  toolDisplayName,
  type PollState,
} from './toolCalls';
import type { MemoryBlock } from '../shell/generated/commands';

describe('tool names', () => {
  it.each([
    ['web_search', 'Web Search'],
    ['generate_image', 'Image Generation'],
    ['browse_url', 'Browse URL'],
    ['devils_advocate', "Devil's Advocate"],
    ['detect_technical_manipulation', 'Detect Manipulation'],
    ['multisig_action', 'Multi-sig Action'],
    ['send_bch', 'Send BCH'],
    ['revolver_switch', 'Revolver Switch'],
    ['write_unit_test', 'Write Unit Test'],
    ['made_up_tool', 'made up tool'],
  ])('%s → %s', (name, shown) => expect(toolDisplayName(name)).toBe(shown));

  it('holds the 121 tools once each', () => {
    expect(new Set(TOOL_NAMES).size).toBe(121);
  });
});

describe('activity phrases', () => {
  it.each([
    [{ action_type: 'web_search', timestamp: 1 }, 'searching the web'],
    [{ action_type: 'steelman', timestamp: 1 }, 'steelmanning argument'],
    [{ action_type: 'deep_research', timestamp: 1 }, 'researching deeply'],
    [{ action_type: 'revolver_switch', timestamp: 1, target_model: 'gpt-5' }, '🎰 switching to gpt-5'],
    [{ action_type: 'revolver_switch', timestamp: 1 }, 'revolver_switch'],
    [{ action_type: 'made_up_tool', timestamp: 1 }, 'made_up_tool'],
  ])('%o → %s', (entry, phrase) => expect(activityPhrase(entry)).toBe(phrase));
});

describe('card summaries', () => {
  it.each([
    ['web_search', { query: 'bch price', limit: 3 }, 'bch price'],
    ['web_search', {}, ''],
    ['web_search', null, ''],
    ['web_search', 'plain', 'plain'],
    ['get_system_state', { sections: ['mood', 'health'] }, 'mood, health'],
    ['get_system_state', { sections: 'mood' }, 'mood'],
    ['update_system_state', { path: 'mood.level', value: 5 }, 'mood.level = 5'],
    ['x', { a: 1, b: 'two' }, 'a: 1, b: two'],
    ['x', { a: 1, b: 2, c: 3, d: 4 }, '{"a":1,"b":2,"c":3,"d":4}'],
    ['x', { topics: ['a', 'b'], query: ['p', 'q'] }, 'p, q'],
  ])('input of %s %o', (tool, input, line) => expect(inputSummary(tool, input)).toBe(line));

  it.each([
    [null, 'No result'],
    [{ success: true }, 'Success'],
    [{ success: false }, 'Failed'],
    [{ success: false, reason: 'quota' }, 'reason: quota'],
    [{ error: 'boom', result: 'x' }, 'Error: boom'],
    [{ result: '', content: 'found it' }, 'found it'],
    [{ data: { n: 1 } }, '{\n  "n": 1\n}'],
    ['r'.repeat(600), 'r'.repeat(500) + '...'],
  ])('result %o', (result, line) => expect(resultSummary(result)).toBe(line));
});

const action = (ts: number, n: number, type: string, status = 'completed', extra: Record<string, unknown> = {}): MemoryBlock => ({
  block_type: 'ACTION',
  block_number: n,
  timestamp: ts,
  content: { action_type: type, status, ...extra },
});
const reply = (ts: number, n: number): MemoryBlock => ({ block_type: 'MESSAGE', block_number: n, timestamp: ts, content: { message_type: 'velm_to_human' } });
const fresh = (): PollState => ({ firstSeen: new Map(), announced: new Set() });

describe('reading the activity', () => {
  it('a fast tool shows for about a second; uses before the last reply are not activity', () => {
    const state = fresh();
    const listing = { success: true, session_blocks: [action(100, -1, 'web_search'), reply(200, -2), action(300, -3, 'calculate')] };
    expect(readActivity(listing, state, 10_000).active.map((a) => a.action_type)).toEqual(['calculate']);
    expect(readActivity(listing, state, 10_999).active).toHaveLength(1);
    expect(readActivity(listing, state, 11_000).active).toHaveLength(0);
  });

  it('two uses of one tool give one entry, in the earlier place; in progress stays', () => {
    const listing = {
      session_blocks: [action(1, -1, 'web_search', 'in_progress'), action(2, -2, 'read_file', 'in_progress'), action(3, -3, 'web_search', 'in_progress')],
    };
    const active = readActivity(listing, fresh(), 0).active;
    expect(active.map((a) => [a.action_type, a.timestamp])).toEqual([
      ['web_search', 3],
      ['read_file', 2],
    ]);
  });

  it('a completed model switch is announced once', () => {
    const state = fresh();
    const listing = {
      session_blocks: [action(5, -1, 'switch_model', 'completed', { result: { success: true, new_model: 'gpt-5', provider: 'openai' } })],
    };
    expect(readActivity(listing, state, 0).switches).toEqual([{ newModel: 'gpt-5', newProvider: 'openai' }]);
    expect(readActivity(listing, state, 100).switches).toEqual([]);
  });

  it('cards leave out process_document and whatever came before a clearing', () => {
    const listing = {
      session_blocks: [action(10, -2, 'web_search'), action(20, -1, 'process_document')],
      permanent_blocks: [action(5, 7, 'recall')],
    };
    expect(toolCallEntries(listing, 0).map((e) => e.action_type)).toEqual(['web_search', 'recall']);
    expect(toolCallEntries(listing, 10_000).map((e) => e.action_type)).toEqual([]);
  });
});

describe('placing cards', () => {
  const msg = (id: string, sender: string, seconds: number, blockNumber?: number): ChatMessage => ({
    id,
    sender,
    content: id,
    timestamp: new Date(seconds * 1000),
    ...(blockNumber !== undefined ? { blockNumber } : {}),
  });
  it('by block numbers between replies, or by time without them', () => {
    const entries = toolCallEntries(
      { session_blocks: [action(15, -2, 'web_search'), action(16, -3, 'calculate'), action(35, -6, 'recall')] },
      0,
    );
    const messages = [msg('u1', 'user', 10), msg('v1', 'velm', 20, -4), msg('u2', 'user', 30), msg('v2', 'velm', 40)];
    const placed = placeCards(messages, entries);
    // v1 has no earlier numbered reply but follows a message: by time, newest number first.
    expect(placed.get('v1')!.map((e) => e.action_type)).toEqual(['web_search', 'calculate']);
    expect(placed.get('v2')!.map((e) => e.action_type)).toEqual(['recall']);
  });
});
