import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../shell/chainState';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import { SettingsContext } from '../shell/settingsSections';
import { useVelmStore } from '../shell/VelmStore';
import { AnchorBackupSection, AnchorBackupState, committedThreshold, messagesFor } from './AnchorBackupSection';

const STORED = {
  individual_auto_anchor: true,
  individual_anchor_threshold: 12,
  group_auto_anchor: true,
  group_anchor_threshold: 5,
  auto_sync_ipfs_on_anchor: false,
  auto_sync_ipfs_periodic: true,
  auto_sync_ipfs_interval: 30,
};

let bridge: FakeBridge;
let notices: Array<[string, string | undefined]>;
let chain: string[];

function mount() {
  const api: ChainStateApi = {
    ...({} as ChainStateApi),
    invalidateCache: (id: string) => void chain.push(`invalidate ${id}`),
    loadChainState: async (id: string, force?: boolean) => {
      chain.push(`load ${id} ${force}`);
      return null;
    },
  };
  render(
    <SettingsContext.Provider value={{ showNotice: (m, t) => void notices.push([m, t]), selectedVelmId: null }}>
      <ChainStateContext.Provider value={api}>
        <AnchorBackupState>
          <AnchorBackupSection />
        </AnchorBackupState>
      </ChainStateContext.Provider>
    </SettingsContext.Provider>,
  );
}

const threshold = () => screen.getAllByRole('spinbutton')[0] as HTMLInputElement;

beforeEach(() => {
  notices = [];
  chain = [];
  act(() => useAuthStore.getState().login('ada', '/data/ada', 'pw'));
  useVelmStore.setState({ velms: [{ velm_id: 'v1' }, { velm_id: 'v2' }] as never });
});
afterEach(() => {
  cleanup();
  act(() => useAuthStore.getState().logout());
  vi.restoreAllMocks();
});

describe('threshold commits', () => {
  it.each([
    ['', 5],
    ['abc', 5],
    ['0', 5],
    ['3', 5],
    ['-3', 5],
    ['75', 50],
    ['12.7', 12],
    ['  20x', 20],
    ['50', 50],
  ])('"%s" commits %i', (text, value) => expect(committedThreshold(text)).toBe(value));

  it.each([
    ['10', '10', 5],
    ['5', '5', 3],
    ['', '10', 5],
    ['', '5', 3],
  ])('"%s" blocks show about %i messages', (text, fallback, msgs) => expect(messagesFor(text, fallback)).toBe(msgs));

  it('sends only a changed threshold and rewrites both texts from the reply', async () => {
    bridge = installFakeBridge({
      replies: {
        get_block_preferences: { result: STORED },
        update_block_preferences: { result: { ...STORED, individual_anchor_threshold: 50, group_anchor_threshold: 7 } },
      },
    });
    mount();
    await waitFor(() => expect(threshold().value).toBe('12'));
    fireEvent.change(threshold(), { target: { value: '12' } });
    fireEvent.blur(threshold());
    expect(bridge.callsOf('update_block_preferences')).toEqual([]);
    fireEvent.change(threshold(), { target: { value: '75' } });
    fireEvent.blur(threshold());
    await waitFor(() => expect(screen.getAllByRole('spinbutton')[1]).toHaveProperty('value', '7'));
    expect(bridge.callsOf('update_block_preferences').map((c) => c.args)).toEqual([{ userId: 'ada', individualAnchorThreshold: 50 }]);
    expect(threshold().value).toBe('50');
    expect(chain).toEqual(['invalidate v1', 'invalidate v2', 'load v1 true', 'load v2 true']);
  });
});

describe('the IPFS backup controls', () => {
  it('a check box sends its one key; the interval refreshes no chain state; a failure shows and reloads', async () => {
    bridge = installFakeBridge({
      replies: {
        get_block_preferences: { result: STORED },
        update_block_preferences: [{ result: { ...STORED, auto_sync_ipfs_on_anchor: true } }, { result: { ...STORED, auto_sync_ipfs_interval: 60 } }, { error: 'backend busy' }],
      },
    });
    mount();
    const onAnchor = await screen.findByRole('checkbox', { name: 'After each anchor' });
    fireEvent.click(onAnchor);
    await waitFor(() => expect(chain).toHaveLength(4));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '60' } });
    await waitFor(() => expect(bridge.callsOf('update_block_preferences')).toHaveLength(2));
    await waitFor(() => expect(screen.getByRole('combobox')).toHaveProperty('disabled', false));
    expect(chain).toHaveLength(4);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Periodic background sync' }));
    await waitFor(() => expect(notices).toEqual([['Error updating preference: backend busy', 'error']]));
    expect(bridge.callsOf('update_block_preferences').map((c) => c.args)).toEqual([
      { userId: 'ada', autoSyncIpfsOnAnchor: true },
      { userId: 'ada', autoSyncIpfsInterval: 60 },
      { userId: 'ada', autoSyncIpfsPeriodic: false },
    ]);
    // Loaded again after the failure: the stored state shows, the interval usable again.
    await waitFor(() => expect(bridge.callsOf('get_block_preferences')).toHaveLength(2));
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Periodic background sync' })).toHaveProperty('checked', true));
  });

  it('shows "Loading..." until the load ends; a failed load keeps the initial values', async () => {
    bridge = installFakeBridge({ replies: { get_block_preferences: { error: 'no backend' } } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mount();
    expect(screen.getByText('Loading...')).toBeTruthy();
    const periodic = await screen.findByRole('checkbox', { name: 'Periodic background sync' });
    expect(periodic).toHaveProperty('checked', true);
    expect(screen.getByRole('checkbox', { name: 'After each anchor' })).toHaveProperty('checked', true);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('15');
  });
});
