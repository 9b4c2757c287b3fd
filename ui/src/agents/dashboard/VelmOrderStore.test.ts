import { describe, expect, it } from 'vitest';
import { moveVelm, orderVelms, useVelmOrderStore, VELM_ORDER_STORAGE_KEY } from './VelmOrderStore';

const v = (id: string) => ({ velm_id: id });
const ids = (list: Array<{ velm_id: string }>) => list.map((x) => x.velm_id);

describe('orderVelms', () => {
  it.each<[string, string[], string[], string[]]>([
    ['no stored order keeps the loaded order', ['a', 'b', 'c'], [], ['a', 'b', 'c']],
    ['stored order first', ['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'a', 'b']],
    ['deleted velms are skipped, new ones come last', ['a', 'b', 'new'], ['b', 'gone', 'a'], ['b', 'a', 'new']],
    ['unnamed velms keep their loaded order after the stored ones', ['a', 'b', 'c', 'd'], ['c'], ['c', 'a', 'b', 'd']],
    ['a duplicated stored id is used once', ['a', 'b'], ['b', 'b', 'a'], ['b', 'a']],
    ['nothing loaded', [], ['a'], []],
  ])('%s', (_name, loaded, stored, shown) => {
    expect(ids(orderVelms(loaded.map(v), stored))).toEqual(shown);
  });
});

describe('moveVelm', () => {
  it.each<[string[], string, string, string[]]>([
    [['a', 'b', 'c', 'd'], 'a', 'c', ['b', 'c', 'a', 'd']],
    [['a', 'b', 'c', 'd'], 'd', 'b', ['a', 'd', 'b', 'c']],
    [['a', 'b', 'c'], 'b', 'b', ['a', 'b', 'c']],
    [['a', 'b', 'c'], 'x', 'b', ['a', 'b', 'c']],
  ])('%j: %s onto %s', (order, dragged, target, result) => {
    expect(moveVelm(order, dragged, target)).toEqual(result);
  });
});

describe('VelmOrderStore', () => {
  it('writes local storage as {state: {orderByUser}, version: 0} and leaves other users alone', () => {
    const store = useVelmOrderStore.getState();
    store.setVelmOrder('ada', ['a', 'b']);
    store.setVelmOrder('bob', ['x']);
    store.setVelmOrder('ada', ['b', 'a']);
    expect(JSON.parse(localStorage.getItem(VELM_ORDER_STORAGE_KEY) ?? 'null')).toEqual({
      state: { orderByUser: { ada: ['b', 'a'], bob: ['x'] } },
      version: 0,
    });
    expect(useVelmOrderStore.getState().getVelmOrder('ada')).toEqual(['b', 'a']);
    expect(useVelmOrderStore.getState().getVelmOrder('nobody')).toEqual([]);
  });

  it('reads a stored entry back when the page starts', async () => {
    localStorage.setItem(VELM_ORDER_STORAGE_KEY, JSON.stringify({ state: { orderByUser: { ada: ['c', 'a'] } }, version: 0 }));
    await useVelmOrderStore.persist.rehydrate();
    expect(useVelmOrderStore.getState().getVelmOrder('ada')).toEqual(['c', 'a']);
  });

  it.each([
    ['not JSON', '{oops'],
    ['wrong shape', JSON.stringify({ state: { orderByUser: 'x' }, version: 0 })],
    ['ids that are not texts', JSON.stringify({ state: { orderByUser: { ada: [1, 2] } }, version: 0 })],
  ])('an unreadable entry (%s) leaves the store empty', async (_what, text) => {
    localStorage.setItem(VELM_ORDER_STORAGE_KEY, text);
    await useVelmOrderStore.persist.rehydrate().catch(() => undefined);
    expect(useVelmOrderStore.getState().orderByUser).toEqual({});
  });
});
