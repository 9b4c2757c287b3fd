import { describe, expect, it } from 'vitest';
import type { MapNode } from './layout';
import { openedTo, shownNodes, stepOnKey, treeOfMap } from './treeKeys';

// Two suns: a with planets a1 (moons a1x, a1y) and a2, b with planet b1; a moon whose planet is
// not drawn is left out, as the map leaves it out.
function mapNode(id: string, type: MapNode['type'], parentSkill?: string): MapNode {
  const data = type === 'avatar' ? { name: 'Nova', avatarUrl: null, favoriteColor: '#fff', totalXP: 0 } : { skill: { id, name: id, nodeType: type, parentSkill }, category: undefined, orbitRadius: 0, orbitAngle: 0 };
  return { id, type, position: { x: 0, y: 0 }, data: data as MapNode['data'], draggable: false, width: 1, height: 1 };
}
const NODES = [
  mapNode('avatar', 'avatar'),
  mapNode('a', 'sun'),
  mapNode('a1', 'planet', 'a'),
  mapNode('a1x', 'moon', 'a1'),
  mapNode('a1y', 'moon', 'a1'),
  mapNode('a2', 'planet', 'a'),
  mapNode('b', 'sun'),
  mapNode('b1', 'planet', 'b'),
  mapNode('stray', 'moon', 'nowhere'),
];
const tree = treeOfMap(NODES);
const set = (...ids: string[]) => new Set(ids);

describe('the skill tree of the map', () => {
  it('hangs the suns from the velm and the others from their parents, leaving out what hangs from nothing', () => {
    expect(tree.order).toEqual(['avatar', 'a', 'a1', 'a1x', 'a1y', 'a2', 'b', 'b1']);
    expect([...tree.byId.values()].map((n) => [n.id, n.level, n.parent])).toEqual([
      ['avatar', 1, null],
      ['a', 2, 'avatar'],
      ['a1', 3, 'a'],
      ['a1x', 4, 'a1'],
      ['a1y', 4, 'a1'],
      ['a2', 3, 'a'],
      ['b', 2, 'avatar'],
      ['b1', 3, 'b'],
    ]);
    expect(treeOfMap([]).order).toEqual([]);
  });

  it('shows a node only below open ones', () => {
    expect(shownNodes(tree, set('avatar')).map((n) => n.id)).toEqual(['avatar', 'a', 'b']);
    expect(shownNodes(tree, set('avatar', 'a', 'a1')).map((n) => n.id)).toEqual(['avatar', 'a', 'a1', 'a1x', 'a1y', 'a2', 'b']);
    // A node open below a closed one stays hidden.
    expect(shownNodes(tree, set('a')).map((n) => n.id)).toEqual(['avatar']);
  });

  it('opens the way to a node clicked on the map', () => {
    expect([...openedTo(tree, set('avatar'), 'a1y')].sort()).toEqual(['a', 'a1', 'avatar']);
    const open = set('avatar', 'a');
    expect(openedTo(tree, open, 'a2')).toBe(open);
  });

  it.each([
    // [open nodes, current, key, current after, open after]
    [['avatar'], 'avatar', 'ArrowDown', 'a', ['avatar']],
    [['avatar'], 'a', 'ArrowDown', 'b', ['avatar']],
    [['avatar'], 'b', 'ArrowDown', 'b', ['avatar']],
    [['avatar'], 'avatar', 'ArrowUp', 'avatar', ['avatar']],
    [['avatar', 'a'], 'b', 'ArrowUp', 'a2', ['avatar', 'a']],
    [['avatar', 'a', 'a1'], 'a2', 'ArrowUp', 'a1y', ['avatar', 'a', 'a1']],
    [['avatar', 'a', 'a1'], 'a1y', 'ArrowDown', 'a2', ['avatar', 'a', 'a1']],
    [['avatar'], 'a', 'ArrowRight', 'a', ['avatar', 'a']],
    [['avatar', 'a'], 'a', 'ArrowRight', 'a1', ['avatar', 'a']],
    [['avatar', 'a', 'a1'], 'a1x', 'ArrowRight', 'a1x', ['avatar', 'a', 'a1']],
    [['avatar', 'a'], 'a', 'ArrowLeft', 'a', ['avatar']],
    [['avatar'], 'a', 'ArrowLeft', 'avatar', ['avatar']],
    [['avatar', 'a', 'a1'], 'a1x', 'ArrowLeft', 'a1', ['avatar', 'a', 'a1']],
    [['avatar', 'a'], 'a2', 'ArrowLeft', 'a', ['avatar', 'a']],
    [[], 'avatar', 'ArrowLeft', 'avatar', []],
    [[], 'avatar', 'ArrowRight', 'avatar', ['avatar']],
    [['avatar', 'a', 'a1', 'b'], 'a1x', 'Home', 'avatar', ['avatar', 'a', 'a1', 'b']],
    [['avatar', 'a', 'a1', 'b'], 'a1x', 'End', 'b1', ['avatar', 'a', 'a1', 'b']],
    [['avatar', 'a'], 'avatar', 'End', 'b', ['avatar', 'a']],
  ])('with %j open, from %s, %s goes to %s with %j open', (open, current, key, after, openAfter) => {
    const step = stepOnKey(tree, new Set(open), current, key);
    expect(step && { current: step.current, open: [...step.open].sort() }).toEqual({ current: after, open: [...openAfter].sort() });
  });

  it.each([['Enter'], ['a'], ['Tab'], ['PageDown']])('leaves %s to others', (key) => {
    expect(stepOnKey(tree, set('avatar'), 'a', key)).toBeNull();
  });

  it('takes no key on a node it does not hold', () => {
    expect(stepOnKey(tree, set('avatar'), 'gone', 'ArrowDown')).toBeNull();
  });
});
