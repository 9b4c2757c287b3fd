import { describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { useAuthStore } from './AuthStore';
import { installFakeBridge } from './fakeBridge';
import { registerStore, resetRegisteredStores } from './storeRegistry';
import { useVelmStore } from './VelmStore';

describe('store registry', () => {
  it('puts a registered store back to its initial data and keeps its actions', () => {
    const useCounter = create<{ count: number; bump(): void }>()((set) => ({ count: 0, bump: () => set((s) => ({ count: s.count + 1 })) }));
    registerStore(useCounter, () => ({ count: 0 }));
    useCounter.getState().bump();
    useVelmStore.setState({ loadError: 'boom' });
    resetRegisteredStores();
    expect(useCounter.getState().count).toBe(0);
    useCounter.getState().bump();
    expect(useCounter.getState().count).toBe(1);
    expect(useVelmStore.getState().loadError).toBeNull();
  });
});

describe('velm store', () => {
  it('drops the list of a load that a later one overtook', async () => {
    const answers: Array<(value: unknown) => void> = [];
    installFakeBridge({ handlers: { list_velms: () => new Promise((resolve) => answers.push(resolve)) } });
    useAuthStore.getState().login('ada', '/d', 'pw');
    const first = useVelmStore.getState().load();
    const second = useVelmStore.getState().load();
    answers[1]([{ velm_id: 'new' }]);
    await second;
    answers[0]([{ velm_id: 'old' }]);
    await first;
    expect(useVelmStore.getState().velms.map((v) => v.velm_id)).toEqual(['new']);
    expect(useVelmStore.getState()).toMatchObject({ loading: false, loadedFor: 'ada' });
  });

  it('update changes one velm, remove takes it out', () => {
    useVelmStore.setState({ velms: [{ velm_id: 'a', ai_model: 'x' }, { velm_id: 'b', ai_model: 'x' }] as never });
    useVelmStore.getState().update('b', { ai_model: 'y' });
    expect(useVelmStore.getState().velms.map((v) => v.ai_model)).toEqual(['x', 'y']);
    useVelmStore.getState().remove('a');
    expect(useVelmStore.getState().velms.map((v) => v.velm_id)).toEqual(['b']);
  });
});
