import { afterEach, describe, expect, it, vi } from 'vitest';
import { velm } from '../../test/fixtures';
import { relationship } from '../testing';
import {
  buildGraph, edgeWidth, graphClearance, graphStatus, loadPositions, loadViewport, networkStats, nodeBox, nodeHeight, nodeMiddle,
  positionsKey, savePositions, saveViewport, tagChips, trustColor, viewKey,
} from './layout';

const CENTER = velm('nova', { favorite_color: '#00bcd4' });

afterEach(() => vi.restoreAllMocks());

describe('graph geometry', () => {
  it.each([
    [0, 1, { x: 650, y: 300 }],
    [0, 2, { x: 650, y: 300 }],
    [1, 2, { x: 150, y: 300 }],
    [1, 4, { x: 400, y: 550 }],
  ])('node %i of %i has its middle at %j', (k, n, mid) => {
    const m = nodeMiddle(k, n);
    expect(m.x).toBeCloseTo(mid.x);
    expect(m.y).toBeCloseTo(mid.y);
  });

  it.each([
    [100, 100, 168, 126], [0, 0, 120, 90], [50, 50, 144, 108],
  ])('trust %i and friendship %i give a %i × %i box', (trust, friendship, w, h) => {
    const box = nodeBox(relationship('a', { trust, friendship }));
    expect(box.width).toBeCloseTo(w);
    expect(box.height).toBeCloseTo(h);
  });

  it.each([
    ['no tags, no clearance', {}, 90],
    ['tags', { tags: ['x'] }, 105],
    ['a clearance badge', { clearance_profile: 'social' }, 110],
    ['both', { tags: ['x'], clearance_profile: 'family' }, 125],
    ['"none"', { clearance_profile: 'none' }, 90],
    ['an empty profile', { clearance_profile: '' }, 90],
  ])('the height grows for %s', (_, extra, h) => {
    expect(nodeHeight(relationship('a', extra))).toBe(h);
  });

  it.each([[0, 1], [9, 2], [10, 3], [49, 3], [50, 4], [99, 4], [100, 5], [1000, 5]])('%i messages give width %i', (m, w) => {
    expect(edgeWidth(m)).toBe(w);
  });

  it.each([[100, '#00ff88'], [75, '#00ff88'], [74.9, '#ffaa00'], [50, '#ffaa00'], [25, '#ff8800'], [24.9, '#ff3366']])('trust %d is %s', (v, c) => {
    expect(trustColor(v)).toBe(c);
  });

  it.each([
    ['owner', '#888888', '🤝', 'Unknown'],
    ['rival', '#ff6600', '🤝', 'Unknown'],
    ['friend', '#00ff88', '💚', 'Friend'],
    ['toString', '#888888', '🤝', 'Unknown'],
  ])('status %s is drawn %s %s %s', (status, color, icon, label) => {
    expect(graphStatus(status)).toEqual({ color, icon, label });
  });

  it.each([
    ['family', '3px solid #ff69b4', '0 0 8px #ff69b4, 0 0 16px #ff69b480'],
    ['none', '2px dashed #666666', null],
    [undefined, '2px solid #444444', null],
    ['custom', '2px solid #444444', null],
  ])('clearance %s has border %s', (profile, border, glow) => {
    expect(graphClearance(profile)).toMatchObject({ border, glow });
  });

  it.each([
    [['abcdefghij'], ['abcdef..'], 0],
    [['abcdef'], ['abcdef'], 0],
    [['a', 'b', 'c'], ['a', 'b'], 1],
    [['a', 'b', 'c', 'd', 'e'], ['a', 'b'], 3],
  ])('tags %j show chips %j and +%i', (tags, chips, more) => {
    const got = tagChips(tags);
    expect(got.chips.map((c) => c.text)).toEqual(chips);
    expect(got.more).toBe(more);
  });

  it('takes the first of two equally active relationships as the most active', () => {
    const stats = networkStats([
      relationship('a', { trust: 50, messages_sent: 3, messages_received: 2 }),
      relationship('b', { entity_name: 'Bee', trust: 75, messages_sent: 5 }),
      relationship('c', { trust: 76, messages_sent: 4, messages_received: 1 }),
    ]);
    expect(stats).toEqual({ count: 3, avgTrust: 67, totalMessages: 15, mostActive: { name: 'a', messages: 5 } });
  });

  it('builds the centre, one node and one edge per relationship, and keeps saved positions', () => {
    const rs = [relationship('a', { messages_sent: 100 }), relationship('own', { trust: 10 }), relationship('c', { trust: 80 })];
    const g = buildGraph(rs, CENTER, [velm('own', { favorite_color: '#abcdef' })], { a: { x: 1, y: 2 } });
    expect(g.nodes.map((n) => n.id)).toEqual(['nova', 'a', 'own', 'c']);
    expect(g.nodes[0]).toMatchObject({ position: { x: 320, y: 240 }, draggable: false, className: 'network-node-center' });
    expect(g.nodes[1].position).toEqual({ x: 1, y: 2 });
    expect(g.nodes[2].position.x).toBeCloseTo(400 + 250 * Math.cos((2 * Math.PI) / 3) - 61.2); // trust 10: 122.4 wide
    expect(g.nodes.slice(2).map((n) => (n.data as { nameColor: string }).nameColor)).toEqual(['#abcdef', '#00ff88']);
    expect(g.edges.map((e) => [e.id, e.width, e.label])).toEqual([['nova-a', 5, '100'], ['nova-own', 1, undefined], ['nova-c', 1, undefined]]);
    expect(buildGraph([], CENTER, [], null)).toEqual({ nodes: [], edges: [] });
  });
});

describe('saved view', () => {
  it('stores positions and viewport under the centre velm keys', () => {
    savePositions('nova', [{ id: 'nova', position: { x: 1, y: 2 } }, { id: 'a', position: { x: 3.5, y: -4 } }]);
    saveViewport('nova', { x: 10, y: 20, zoom: 1.5 });
    expect(JSON.parse(localStorage.getItem('network-view-nova-positions')!)).toEqual({ nova: { x: 1, y: 2 }, a: { x: 3.5, y: -4 } });
    expect(JSON.parse(localStorage.getItem('network-view-nova')!)).toEqual({ x: 10, y: 20, zoom: 1.5 });
    expect([viewKey('nova'), positionsKey('nova')]).toEqual(['network-view-nova', 'network-view-nova-positions']);
    expect(loadPositions('nova')).toEqual({ nova: { x: 1, y: 2 }, a: { x: 3.5, y: -4 } });
    expect(loadViewport('nova')).toEqual({ x: 10, y: 20, zoom: 1.5 });
    expect(loadPositions('other')).toBeNull();
  });

  it('skips malformed entries with a warning and reads an unreadable store as nothing', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem('network-view-nova-positions', JSON.stringify({ a: { x: 1, y: 2 }, b: { x: 'no' }, c: null }));
    expect(loadPositions('nova')).toEqual({ a: { x: 1, y: 2 } });
    expect(warn).toHaveBeenCalledWith('Failed to load node positions from localStorage:', expect.any(Error));
    localStorage.setItem('network-view-nova-positions', '{not json');
    expect(loadPositions('nova')).toBeNull();
    localStorage.setItem('network-view-nova-positions', '[1,2]');
    expect(loadPositions('nova')).toBeNull();
    localStorage.setItem('network-view-nova', JSON.stringify({ x: 1, y: 2 }));
    expect(loadViewport('nova')).toBeNull();
    expect(warn).toHaveBeenCalledWith('Failed to load viewport from localStorage:', expect.any(Error));
  });

  it('warns on every failed write and carries on', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const broken = { setItem: () => { throw new Error('quota'); }, getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    saveViewport('nova', { x: 0, y: 0, zoom: 1 }, broken);
    savePositions('nova', [], broken);
    expect(loadViewport('nova', broken)).toBeNull();
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'Failed to save viewport to localStorage:', 'Failed to save node positions to localStorage:', 'Failed to load viewport from localStorage:',
    ]);
  });
});
