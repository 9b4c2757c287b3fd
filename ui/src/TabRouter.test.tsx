// The signed-in frame's tab bar, roster and tab router with every feature's tabs registered.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useAuthStore } from './shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from './shell/fakeBridge';
import { loadAllTabPanes, registerTab, type TabPaneProps } from './shell/tabRegistry';
import { useTabStore } from './shell/TabStore';
import type { Velm } from './shell/generated/commands';
import { useVelmStore } from './shell/VelmStore';
import { velm } from './test/fixtures';
import './features';
import { Roster } from './app/Roster';
import { TabBar } from './app/TabBar';
import { TabRouter } from './app/TabRouter';

const VELMS = [velm('nova'), velm('orion'), velm('vega', { favorite_color: '' })];

// The panes of the registered tabs are at hand at once, as after their first showing.
beforeEach(() => loadAllTabPanes());

function renderFrame(config: FakeBridgeConfig = {}, velms: Velm[] = VELMS) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  useVelmStore.setState({ velms, loadedFor: 'ada' });
  render(
    <>
      <Roster />
      <TabRouter />
    </>,
  );
  return { fake };
}

const roster = () => screen.getByRole('complementary', { name: 'Roster' });
const rosterItem = (id: string) => roster().querySelector<HTMLElement>(`[data-velm-id="${id}"]`)!;

describe('roster selection', () => {
  it('Ctrl adds a second velm on the Chat tab, showing the group chat and the count line', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    fireEvent.click(rosterItem('nova'));
    expect(rosterItem('nova').className).toContain('is-active');
    fireEvent.click(rosterItem('orion'), { ctrlKey: true });
    expect(screen.getByText('2 velms selected')).toBeTruthy();
    expect(rosterItem('orion').className).toContain('is-selected');
    expect(rosterItem('orion').className).not.toContain('is-active');
    const group = document.querySelector('[data-testid="group-chat"]')!.parentElement!;
    expect(group.className).not.toContain('is-hidden');
    // A plain click on one of the two leaves only that one.
    fireEvent.click(rosterItem('orion'));
    expect(useTabStore.getState().selectionByTab.dashboard).toEqual(['orion']);
  });

  it('Cmd toggles like Ctrl; Shift with an empty selection acts as a plain click', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('games'));
    fireEvent.click(rosterItem('vega'), { shiftKey: true });
    expect(useTabStore.getState().selectionByTab.games).toEqual(['vega']);
    fireEvent.click(rosterItem('nova'), { metaKey: true });
    expect(useTabStore.getState().selectionByTab.games).toEqual(['vega', 'nova']);
    // Not active outside the Chat tab.
    expect(roster().querySelectorAll('.is-active')).toHaveLength(0);
  });

  it('hides the count line on tabs without multi-select and draws a colourless velm in #00ff88', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('blocks'));
    fireEvent.click(rosterItem('nova'));
    fireEvent.click(rosterItem('orion'), { ctrlKey: true });
    expect(screen.queryByText(/velms selected/)).toBeNull();
    expect(useTabStore.getState().selectionByTab.blocks).toEqual(['orion']);
    const avatar = rosterItem('vega').querySelector<HTMLElement>('.roster-avatar')!;
    expect(avatar.style.border).toContain('rgb(0, 255, 136)');
  });

  it('shows the empty roster lines', () => {
    renderFrame({}, []);
    expect(screen.getByText('No velms yet')).toBeTruthy();
    expect(screen.getByText('Create your first velm to get started')).toBeTruthy();
  });
});

describe('roster keys', () => {
  it('is one Tab stop; the arrow keys, Home and End move in it, Enter and Space pick as a click does', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    const stops = () => [...roster().querySelectorAll<HTMLElement>('[data-velm-id]')].filter((item) => item.tabIndex === 0);
    expect(stops().map((item) => item.dataset.velmId)).toEqual(['nova']);
    expect(roster().querySelector('[role=listbox]')!.getAttribute('aria-multiselectable')).toBe('true');
    act(() => rosterItem('nova').focus());
    const press = (key: string, extra: object = {}) => fireEvent.keyDown(document.activeElement!, { key, ...extra });
    press('ArrowDown');
    expect(document.activeElement).toBe(rosterItem('orion'));
    press('End');
    expect(document.activeElement).toBe(rosterItem('vega'));
    press('ArrowDown');
    expect(document.activeElement).toBe(rosterItem('vega'));
    press('Home');
    press('ArrowUp');
    expect(document.activeElement).toBe(rosterItem('nova'));
    press('Enter');
    expect(useTabStore.getState().selectionByTab.dashboard).toEqual(['nova']);
    press('ArrowDown');
    press(' ', { ctrlKey: true });
    expect(useTabStore.getState().selectionByTab.dashboard).toEqual(['nova', 'orion']);
    // The Tab stop follows the item last moved to.
    expect(stops().map((item) => item.dataset.velmId)).toEqual(['orion']);
  });

  it('starts at the first selected velm of the tab', () => {
    renderFrame();
    act(() => useTabStore.getState().setSelectionForTab('blocks', 'vega'));
    act(() => useTabStore.getState().setCurrentTab('blocks'));
    expect(rosterItem('vega').tabIndex).toBe(0);
    expect(rosterItem('nova').tabIndex).toBe(-1);
  });
});

describe('tab panes', () => {
  it('makes every pane but the current one inert, so nothing in it takes the focus or a key', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('games'));
    const live = () => [...document.querySelectorAll<HTMLElement>('.tab-pane')].filter((p) => !p.hasAttribute('inert')).map((p) => p.dataset.pane);
    expect(live()).toEqual(['games']);
    act(() => useTabStore.getState().setCurrentTab('settings'));
    expect(live()).toEqual(['settings']);
  });

  it('keeps every pane mounted and puts only the current one on top', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('skills'));
    const panes = [...document.querySelectorAll('.tab-pane')];
    expect(panes.map((p) => p.getAttribute('data-pane'))).toEqual([
      'velms', 'dashboard', 'blocks', 'relationships', 'skills', 'games', 'economy', 'settings',
    ]);
    expect(panes.filter((p) => p.classList.contains('is-current')).map((p) => p.getAttribute('data-pane'))).toEqual(['skills']);
    expect(panes.filter((p) => p.classList.contains('scrolls')).map((p) => p.getAttribute('data-pane'))).toEqual(['velms', 'economy', 'settings']);
  });
});

describe('tab bar keys', () => {
  const tabs = () => screen.getAllByRole('tab');
  const names = (list: HTMLElement[]) => list.map((t) => t.textContent);

  it('is one Tab stop, the current tab; the arrows, Home and End move the focus along it, wrapping, and Enter opens', () => {
    installFakeBridge();
    act(() => useTabStore.getState().setCurrentTab('blocks'));
    render(<TabBar />);
    expect(names(tabs().filter((t) => t.tabIndex === 0))).toEqual(['Blocks']);
    expect(tabs().filter((t) => t.tabIndex !== 0)).toHaveLength(tabs().length - 1);
    tabs()[2].focus();
    const walk: Array<[string, string]> = [
      ['ArrowRight', 'Relationships'],
      ['ArrowLeft', 'Blocks'],
      ['Home', 'Dashboard'],
      ['ArrowLeft', 'Settings'],
      ['ArrowRight', 'Dashboard'],
      ['End', 'Settings'],
      ['ArrowUp', 'Settings'],
      ['a', 'Settings'],
    ];
    for (const [key, to] of walk) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([key, document.activeElement?.textContent]).toEqual([key, to]);
    }
    // Moving the focus opens nothing; the tab opened follows a press (a button's Enter or Space is a click).
    expect(useTabStore.getState().currentTab).toBe('blocks');
    fireEvent.click(document.activeElement!);
    expect(useTabStore.getState().currentTab).toBe('settings');
    expect(names(tabs().filter((t) => t.tabIndex === 0))).toEqual(['Settings']);
  });

  it('keeps one Tab stop while the current tab has no button of its own', () => {
    installFakeBridge();
    act(() => useTabStore.getState().setCurrentTab('nowhere'));
    render(<TabBar />);
    expect(names(tabs().filter((t) => t.tabIndex === 0))).toEqual(['Dashboard']);
  });
});

describe('tab registry', () => {
  it('a tab added by registration alone shows in the tab bar and routes to its pane', async () => {
    function ProbePane({ tabId, isCurrent }: TabPaneProps) {
      return <p>probe pane of {tabId}{isCurrent ? ' (current)' : ''}</p>;
    }
    const unregister = registerTab({ id: 'probe', label: 'Probe', icon: '🔍', order: 75, load: async () => ({ default: ProbePane }) });
    try {
      installFakeBridge();
      render(
        <>
          <TabBar />
          <TabRouter />
        </>,
      );
      const labels = screen.getAllByRole('tab').map((tab) => tab.textContent);
      expect(labels).toEqual(['Dashboard', 'Chat', 'Blocks', 'Relationships', 'Skills', 'Games', 'Wallets', '🔍Probe', 'Settings']);
      // Not loaded before it is first shown.
      expect(screen.queryByText(/probe pane/)).toBeNull();
      fireEvent.click(screen.getByRole('tab', { name: /Probe/ }));
      expect(useTabStore.getState().currentTab).toBe('probe');
      const pane = document.querySelector<HTMLElement>('[data-pane="probe"]')!;
      expect(pane.className).toContain('is-current');
      expect(await within(pane).findByText('probe pane of probe (current)')).toBeTruthy();
      // It stays mounted when another tab is shown.
      fireEvent.click(screen.getByRole('tab', { name: 'Chat' }));
      expect(within(pane).getByText('probe pane of probe')).toBeTruthy();
    } finally {
      unregister();
    }
  });

  it('a pane whose module fails to load shows the failure and loads again on Retry', async () => {
    let attempts = 0;
    const unregister = registerTab({
      id: 'flaky',
      label: 'Flaky',
      order: 90,
      load: async () => {
        attempts++;
        if (attempts === 1) throw new Error('chunk missing');
        return { default: () => <p>flaky pane</p> };
      },
    });
    try {
      installFakeBridge();
      const error = console.error;
      console.error = () => undefined;
      try {
        render(<TabRouter />);
        act(() => useTabStore.getState().setCurrentTab('flaky'));
        expect(await screen.findByText('This tab could not be loaded: chunk missing')).toBeTruthy();
      } finally {
        console.error = error;
      }
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
      expect(await screen.findByText('flaky pane')).toBeTruthy();
    } finally {
      unregister();
    }
  });
});
