// What a peer message shows and where actions go: the display cleaner's markers and plans, the
// speech shortener's cut, pictures and local paths, local-asset addresses, action records and the
// order of the list.
import { describe, expect, it } from 'vitest';
import { featureApi } from '../shell/featureApis';
import type { ConversationTurn } from '../common/conversationTurn';
import { actionsOfBlocks, isLocalAssetAddress, isWebAddress, localPictureAddress, mergeActions, messagePictures, orderItems } from './p2pContent';

const parts = featureApi('chat-parts')!;

describe('display cleaner and speech shortener', () => {
  it.each([
    ['the first marker of the list wins, even when another comes earlier', "*Response:* skip *Here's my response:* Hello there", 'Hello there'],
    ['a marker drops its preamble', "Thinking hard... *Here's my response:* Hi Rex!", 'Hi Rex!'],
    ['a plan ends at its first answer line', 'My Plan:\n1. **Greet**\n- be kind\nokay, hello Rex', 'okay, hello Rex'],
    ['thinking and pictures go, line breaks stay', '[Thinking: hmm]Look\n\n\nhere ![x](https://a.b/c.png) https://a.b/d.jpg ( )', 'Look\n\n\nhere'],
  ])('%s', (_, raw, shown) => {
    expect(parts.cleanForDisplay(raw)).toBe(shown);
  });

  it('cuts speech at the last space within the limit, to nothing without one', () => {
    expect(parts.shortenForSpeech(`${'z'.repeat(3995)} yyyyyyyyyy`)).toBe('z'.repeat(3995));
    expect(parts.shortenForSpeech('x'.repeat(5000))).toBe('');
    expect(parts.shortenForSpeech(`tx ${'ab'.repeat(16)}`)).toBe('tx abababab...abababab');
  });
});

describe('pictures and addresses', () => {
  it('finds web pictures, then local paths outside them', () => {
    expect(messagePictures('a https://x.org/p.PNG b C:\\pics\\cat.jpg /home/u/d.webp https://storage.googleapis.com/bucket/id')).toEqual({
      web: ['https://x.org/p.PNG', 'https://storage.googleapis.com/bucket/id'],
      local: ['C:\\pics\\cat.jpg', '/home/u/d.webp'],
    });
  });

  it('tells local-asset addresses from web ones', () => {
    const local = localPictureAddress('data/users/u/pic.png', '/home/ada/.velms/data');
    expect(local).toBe(`asset://localhost/${encodeURIComponent('/home/ada/.velms/data/users/u/pic.png')}`);
    expect(isLocalAssetAddress(local)).toBe(true);
    expect(isLocalAssetAddress('http://asset.localhost/C%3A/x.png')).toBe(true);
    expect(isWebAddress('http://asset.localhost/C%3A/x.png')).toBe(false);
    expect(isWebAddress('https://example.com/x.png')).toBe(true);
    expect(isWebAddress('file:///etc/passwd')).toBe(false);
  });
});

describe('action records', () => {
  it('reads action blocks, milliseconds as seconds, defaults filled in', () => {
    const blocks = [
      { block_type: 'ACTION', timestamp: 1_700_000_000_999, content: {} },
      { block_type: 'MESSAGE', timestamp: 5, content: {} },
      { block_type: 'ACTION', timestamp: 20, content: { action_type: 'send', parameters: { to: 'x' }, result: 1, status: 'failed' } },
    ];
    expect(actionsOfBlocks('nova', blocks)).toEqual([
      { velm_id: 'nova', action_type: 'unknown', timestamp: 1_700_000_000, parameters: {}, result: null, status: 'completed' },
      { velm_id: 'nova', action_type: 'send', timestamp: 20, parameters: { to: 'x' }, result: 1, status: 'failed' },
    ]);
    expect(actionsOfBlocks('nova', undefined)).toEqual([]);
  });

  it('merges by identity, the newer record replacing the older', () => {
    const a = { velm_id: 'n', action_type: 't', timestamp: 2, parameters: {}, result: null, status: 'in_progress' };
    const b = { ...a, timestamp: 1 };
    expect(mergeActions([a, b], [{ ...a, status: 'completed' }])).toEqual([b, { ...a, status: 'completed' }]);
  });

  it('places each action before the first later turn of its velm, else at the end', () => {
    const turn = (n: number, speaker: string, ts: number): ConversationTurn => ({ speaker_id: speaker, speaker_name: speaker, message: `t${n}`, turn_number: n, conversation_id: 'c', timestamp: ts });
    const act = (ts: number, type: string) => ({ velm_id: 'nova', action_type: type, timestamp: ts, parameters: {}, result: null, status: 'completed' });
    const history = [turn(0, 'ada', 100), turn(2, 'rex', 120), turn(1, 'nova', 110), turn(3, 'nova', 130)];
    const items = orderItems(history, [act(105, 'early'), act(125, 'late'), act(200, 'after')]);
    expect(items.map((i) => (i.kind === 'turn' ? i.turn.message : i.action.action_type))).toEqual(['t0', 'early', 't1', 't2', 'late', 't3', 'after']);
    expect(orderItems([], [act(1, 'x')])).toEqual([]);
  });
});
