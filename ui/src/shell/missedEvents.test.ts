import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from './fakeBridge';
import { MISSED_EVENTS_EVENT, watchMissedEvents } from './missedEvents';
import { useAuthStore } from './AuthStore';
import { useVelmStore } from './VelmStore';
import { useWalletStore } from './WalletStore';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('watchMissedEvents', () => {
  it('reads the velm list again and marks the wallets stale on each notice, until stopped', async () => {
    const fake = installFakeBridge({ replies: { list_velms: { result: [] } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useAuthStore.setState({ userId: 'u1', password: 'pw' });
    useVelmStore.setState({ loadedFor: 'u1' });
    useWalletStore.getState().setBalance('v1', 5);
    const stop = watchMissedEvents();
    await vi.waitFor(() => expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(1));

    fake.fire(MISSED_EVENTS_EVENT, { count: 12 });
    await vi.waitFor(() => expect(fake.callsOf('list_velms')).toHaveLength(1));
    expect(useWalletStore.getState().isCacheStale('v1')).toBe(true);

    stop();
    expect(fake.listenerCount(MISSED_EVENTS_EVENT)).toBe(0);
    fake.fire(MISSED_EVENTS_EVENT, { count: 1 });
    expect(fake.callsOf('list_velms')).toHaveLength(1);
  });
});
