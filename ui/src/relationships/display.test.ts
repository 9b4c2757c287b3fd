import { describe, expect, it } from 'vitest';
import { velm } from '../test/fixtures';
import { displayList, groupByStatus } from './display';
import { relationship as rel } from './testing';

const NOVA = velm('nova', { commitment: 'c-nova' });
const ORION = velm('orion', { commitment: 'c-orion' });
const VELMS = [NOVA, ORION];
const ids = (list: { entity_id: string; trust: number }[]) => list.map((r) => `${r.entity_id}:${r.trust}`);

describe('display list', () => {
  it.each([
    ['the velm itself by id and by commitment is dropped', [rel('nova'), rel('c-nova'), rel('x')], ['x:0']],
    ['one local velm named by id and commitment: the larger total', [rel('orion', { trust: 10 }), rel('c-orion', { trust: 5, messages_sent: 6 })], ['c-orion:5']],
    ['a tie keeps the first', [rel('c-orion', { trust: 10 }), rel('orion', { trust: 10 })], ['c-orion:10']],
    ['a smaller later one is dropped', [rel('x', { trust: 50 }), rel('x', { trust: 20, messages_received: 29 })], ['x:50']],
    ['kept in the order keys first appear', [rel('a'), rel('b'), rel('a', { trust: 9 })], ['a:9', 'b:0']],
    ['the messages count toward the total', [rel('a', { trust: 3 }), rel('a', { trust: 1, messages_sent: 1, messages_received: 2 })], ['a:1']],
  ])('%s', (_name, list, expected) => {
    expect(ids(displayList(list, NOVA, VELMS))).toEqual(expected);
  });

  it('without the velm record the list is unchanged', () => {
    const list = [rel('nova'), rel('x'), rel('x')];
    expect(displayList(list, null, VELMS)).toBe(list);
  });
});

describe('status groups', () => {
  it('follow the table order, skip empty groups and give no card to unknown statuses', () => {
    const list = [rel('a', { status: 'rival' }), rel('b', { status: 'weird' }), rel('c', { status: 'owner' }), rel('d', { status: 'rival' }), rel('e', { status: 'friend' })];
    expect(groupByStatus(list).map((g) => `${g.icon} ${g.label} (${g.items.map((r) => r.entity_id).join(',')})`)).toEqual([
      '👑 Owner (c)',
      '💚 Friends (e)',
      '⚔️ Rivals (a,d)',
    ]);
  });
});
