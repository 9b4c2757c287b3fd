import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { ChainStateContext, type ChainStateApi } from '../../shell/chainState';
import { installFakeBridge } from '../../shell/fakeBridge';
import { SettingsContext } from '../../shell/settingsSections';
import { velm } from '../../test/fixtures';
import { DifficultySection, DifficultyState } from './DifficultySection';
import { TrustSection, TrustState } from './TrustSection';

const PRESETS = { normal: { name: 'normal', description: 'Normal pace', min_interactions: { acquaintance: 3, friend: 10, close_friend: 30, best_friend: 90 } } };

function mount(notice = vi.fn(), chain: Partial<ChainStateApi> = {}) {
  const api = { invalidateCache: vi.fn(), loadChainState: vi.fn(async () => null), ...chain } as unknown as ChainStateApi;
  render(
    <ChainStateContext.Provider value={api}>
      <SettingsContext.Provider value={{ showNotice: notice, selectedVelmId: null }}>
        <DifficultyState>
          <TrustState>
            <DifficultySection />
            <TrustSection />
          </TrustState>
        </DifficultyState>
      </SettingsContext.Provider>
    </ChainStateContext.Provider>,
  );
  return { notice, api };
}

describe('relationship difficulty', () => {
  it('shows the backend difficulty with its required interactions; the current choice cannot be pressed', async () => {
    installFakeBridge({
      fallback: { result: [] },
      replies: { get_relationship_difficulty: { result: { difficulty: 'normal', description: 'Normal pace' } }, get_difficulty_presets: { result: PRESETS } },
      handlers: { set_relationship_difficulty: (a) => ({ difficulty: a.difficulty, description: 'Fast' }) },
    });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const { notice } = mount();
    expect(screen.getAllByText('Loading...').length).toBeGreaterThan(0);
    expect(await screen.findByText('NORMAL')).toBeTruthy();
    expect(screen.getByText('Best Friend: 90')).toBeTruthy();
    expect((screen.getByText('⚖️ Normal') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('⚡ Quick'));
    await waitFor(() => expect(notice).toHaveBeenCalledWith('Relationship difficulty updated to "Fast"'));
    expect(screen.getByText('QUICK')).toBeTruthy();
  });

  it.each([
    ['the difficulty call fails: the default', { get_relationship_difficulty: { error: 'down' } }, 'LONG'],
    ['the presets call fails: the chosen difficulty stays', { get_relationship_difficulty: { result: { difficulty: 'extreme', description: 'Hard' } }, get_difficulty_presets: { error: 'down' } }, 'EXTREME'],
  ])('%s', async (_name, replies, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge({ fallback: { result: [] }, replies });
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    mount();
    expect(await screen.findByText(shown)).toBeTruthy();
  });
});

describe('trust personality', () => {
  it('loads the first velm, disables the selector while loading, and a refused update shows its error and reloads', async () => {
    let release: (v: unknown) => void = () => undefined;
    const b = installFakeBridge({
      fallback: { result: { difficulty: 'long', description: 'x' } },
      replies: { list_velms: { result: [velm('nova'), velm('orion')] } },
      handlers: {
        get_trust_personality: (a) => (a.velmId === 'orion' ? new Promise((r) => (release = r)) : { trust_profile: '' }),
        update_trust_personality: () => ({ success: false, error: 'Chain busy' }),
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useAuthStore.getState().login('ada', '/data/ada', 'pw');
    const { notice, api } = mount();
    expect(await screen.findByText(/equal weight to all trust components for balanced/)).toBeTruthy();
    // The description shows before the list of velms has answered: the load comes after it.
    await waitFor(() => expect(b.callsOf('get_trust_personality').length).toBeGreaterThan(0));
    expect(b.callsOf('get_trust_personality')[0].args).toEqual({ userId: 'ada', velmId: 'nova', password: 'pw' });
    fireEvent.click(screen.getByText('🔬 Analytical'));
    await waitFor(() => expect(notice).toHaveBeenCalledWith('Error updating trust personality: Chain busy', 'error'));
    await waitFor(() => expect(b.callsOf('get_trust_personality').length).toBe(2));
    expect(api.invalidateCache).not.toHaveBeenCalled();
    await screen.findByText(/equal weight/);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'orion' } });
    await waitFor(() => expect((screen.getByRole('combobox') as HTMLSelectElement).disabled).toBe(true));
    release({ trust_profile: 'social' });
    expect(await screen.findByText(/values good communication/)).toBeTruthy();
  });

  it('without a password loads no velms and shows balanced', async () => {
    const b = installFakeBridge({ fallback: { result: { difficulty: 'long', description: 'x' } } });
    useAuthStore.getState().login('ada', '/data/ada', '');
    mount();
    expect(await screen.findByText(/equal weight/)).toBeTruthy();
    expect(b.callsOf('list_velms').length).toBe(0);
  });
});
