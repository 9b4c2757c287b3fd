// The page's start (main.tsx) after a reload on a full disk: the engine dropped a value from the
// page's storage that the shell still keeps. The kept value is put back before any store reads it,
// so the store shows it, and a later change of the store keeps it.
import { screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './shell/fakeBridge';

const ORDER_KEY = 'velms-order-storage';
const AUTOLOCK_KEY = 'velms-autolock-settings';
const keptAutoLock = JSON.stringify({ autoLockEnabled: true, autoLockTimeout: 42 });
const keptOrder = JSON.stringify({ state: { orderByUser: { ada: ['v-orion', 'v-nova'] } }, version: 0 });

let element: HTMLElement;
beforeEach(() => {
  vi.resetModules(); // every store module read anew, as after a reload
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  element = document.createElement('div');
  element.id = 'root';
  document.body.appendChild(element);
});
afterEach(() => {
  element.remove();
  vi.restoreAllMocks();
});

describe('the page start after a reload on a full disk', () => {
  it('puts the kept value back before the stores read it: the store shows it, and a change keeps it', async () => {
    const fake = installFakeBridge({
      replies: { check_first_run: { pending: true } },
      handlers: {
        kept_storage_values: () => ({
          values: [
            { key: AUTOLOCK_KEY, value: keptAutoLock, serial: 6 },
            { key: ORDER_KEY, value: keptOrder, serial: 7 },
          ],
          lost: [],
          lostUnnamed: 0,
          fullSeen: true,
          upTo: 7,
        }),
      },
    });
    expect(localStorage.getItem(ORDER_KEY)).toBeNull(); // what the engine dropped
    const engineRemove = Storage.prototype.removeItem;
    await import('./main');
    expect(await screen.findByText('Starting Velms...')).toBeTruthy();
    expect(fake.calls[0]?.name).toBe('kept_storage_values');
    // The disk still full, the engine gives the large value up again before the feature's store reads it.
    engineRemove.call(localStorage, ORDER_KEY);
    // A store the page loads at once (it reads its value as its module loads), and one of a feature.
    const { useAuthStore } = await import('./shell/AuthStore');
    expect(useAuthStore.getState()).toMatchObject({ autoLockEnabled: true, autoLockTimeout: 42 });
    const { useVelmOrderStore } = await import('./agents/dashboard/VelmOrderStore');
    expect(useVelmOrderStore.getState().getVelmOrder('ada')).toEqual(['v-orion', 'v-nova']);
    // The user changes the store: the value written holds the kept order, not the defaults.
    useVelmOrderStore.getState().setVelmOrder('bob', ['v-nova']);
    expect(JSON.parse(localStorage.getItem(ORDER_KEY) ?? 'null').state.orderByUser).toEqual({ ada: ['v-orion', 'v-nova'], bob: ['v-nova'] });
  });

  it('starts the page when there is no shell to ask', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined); // the page's own calls fail
    localStorage.setItem(ORDER_KEY, keptOrder);
    await import('./main');
    await waitFor(() => expect(element.childElementCount).toBeGreaterThan(0));
    const { useVelmOrderStore } = await import('./agents/dashboard/VelmOrderStore');
    expect(useVelmOrderStore.getState().getVelmOrder('ada')).toEqual(['v-orion', 'v-nova']);
  });
});
