import { describe, expect, it } from 'vitest';
import { selectedInListOrder, toggleRule, useTabStore, type TabSelection } from './TabStore';
import { useVelmStore } from './VelmStore';
import { velm } from '../test/fixtures';
import type { TabId } from './tabs';

const sel = (selection: string[], active: string | null = null): TabSelection => ({ selection, active });

describe('toggleRule', () => {
  // [case, before, clicked, ctrl, shift, multi-select tab, after]
  const cases: Array<[string, TabSelection, string, boolean, boolean, boolean, TabSelection]> = [
    ['single tab: plain click selects', sel([]), 'a', false, false, false, sel(['a'], 'a')],
    ['single tab: click on the selected velm deselects', sel(['a'], 'a'), 'a', false, false, false, sel([])],
    ['single tab: click on another velm replaces', sel(['a'], 'a'), 'b', false, false, false, sel(['b'], 'b')],
    ['single tab: modifiers are ignored (ctrl)', sel(['a'], 'a'), 'b', true, false, false, sel(['b'], 'b')],
    ['single tab: modifiers are ignored (shift on selected)', sel(['a'], 'a'), 'a', false, true, false, sel([])],
    ['multi: ctrl appends, active unchanged', sel(['a'], 'a'), 'b', true, false, true, sel(['a', 'b'], 'a')],
    ['multi: ctrl removes, active unchanged', sel(['a', 'b'], 'a'), 'a', true, false, true, sel(['b'], 'a')],
    ['multi: ctrl wins over shift', sel(['a', 'b'], 'a'), 'b', true, true, true, sel(['a'], 'a')],
    ['multi: shift appends an unselected velm', sel(['a'], 'a'), 'c', false, true, true, sel(['a', 'c'], 'a')],
    ['multi: shift on a selected velm changes nothing', sel(['a', 'c'], 'a'), 'c', false, true, true, sel(['a', 'c'], 'a')],
    ['multi: shift with an empty selection acts as a plain click', sel([]), 'b', false, true, true, sel(['b'], 'b')],
    ['multi: plain click on the only selected velm clears', sel(['a'], 'a'), 'a', false, false, true, sel([])],
    ['multi: plain click on one of two selected leaves only it', sel(['a', 'b'], 'a'), 'b', false, false, true, sel(['b'], 'b')],
    ['multi: plain click on an unselected velm replaces', sel(['a', 'b'], 'a'), 'c', false, false, true, sel(['c'], 'c')],
  ];
  it.each(cases)('%s', (_name, before, clicked, ctrl, shift, multi, after) => {
    expect(toggleRule(before, clicked, ctrl, shift, multi)).toEqual(after);
  });
});

describe('TabStore', () => {
  const state = () => useTabStore.getState();

  it('starts on "velms" with nothing selected in any tab', () => {
    expect(state().currentTab).toBe('velms');
    expect(Object.values(state().selectionByTab).every((s) => s.length === 0)).toBe(true);
    expect(Object.values(state().activeVelmByTab).every((a) => a === null)).toBe(true);
    expect(Object.keys(state().selectionByTab)).toContain('connections');
  });

  it.each<[TabId, boolean]>([
    ['dashboard', true],
    ['games', true],
    ['velms', false],
    ['blocks', false],
    ['relationships', false],
    ['skills', false],
    ['economy', false],
    ['settings', false],
  ])('multi-select on %s is %s', (tab, allowed) => {
    state().setCurrentTab(tab);
    expect(state().isMultiSelectAllowed()).toBe(allowed);
  });

  it('keeps each tab its own selection', () => {
    state().setCurrentTab('blocks');
    state().toggleSelection('a', false, false);
    state().setCurrentTab('dashboard');
    state().toggleSelection('b', false, false);
    state().toggleSelection('c', true, false);
    expect(state().getSelectedVelmIds()).toEqual(['b', 'c']);
    state().setCurrentTab('blocks');
    expect(state().getSelectedVelmIds()).toEqual(['a']);
    // A plain click on the Blocks tab's selected velm deselects it.
    state().toggleSelection('a', false, false);
    expect(state().getSelectedVelmIds()).toEqual([]);
  });

  it('switchTabAndSelect opens one velm in another tab; clearSelection empties only the current tab', () => {
    state().setSelectionForTab('blocks', 'x');
    state().switchTabAndSelect('dashboard', 'a');
    expect(state().currentTab).toBe('dashboard');
    expect(state().selectionByTab.dashboard).toEqual(['a']);
    expect(state().activeVelmByTab.dashboard).toBe('a');
    state().clearSelection();
    expect(state().selectionByTab.dashboard).toEqual([]);
    expect(state().activeVelmByTab.dashboard).toBeNull();
    expect(state().selectionByTab.blocks).toEqual(['x']);
    expect(state().activeVelmByTab.blocks).toBe('x');
  });

  it('setActiveVelm sets the active velm of the current tab only', () => {
    state().setCurrentTab('games');
    state().setActiveVelm('g');
    expect(state().activeVelmByTab.games).toBe('g');
    expect(state().activeVelmByTab.velms).toBeNull();
  });

  it('hands selected velms over in list order, not in the order of selection', () => {
    const all = [{ velm_id: 'a' }, { velm_id: 'b' }, { velm_id: 'c' }];
    expect(selectedInListOrder(all, ['c', 'a']).map((v) => v.velm_id)).toEqual(['a', 'c']);
    expect(selectedInListOrder(all, ['gone'])).toEqual([]);
  });
});

describe('a selection of listed velms only', () => {
  it('drops, in every tab, the ids the velm list no longer holds; an active velm gone gives way to the first kept', () => {
    const tabs = useTabStore.getState();
    useVelmStore.setState({ velms: [velm('a'), velm('b'), velm('c')] });
    tabs.setCurrentTab('dashboard');
    tabs.toggleSelection('a', false, false);
    tabs.toggleSelection('b', true, false);
    tabs.setSelectionForTab('blocks', 'a');
    tabs.setSelectionForTab('games', 'c');
    const games = useTabStore.getState().selectionByTab.games;

    useVelmStore.getState().remove('a');
    const after = useTabStore.getState();
    expect([after.selectionByTab.dashboard, after.activeVelmByTab.dashboard]).toEqual([['b'], 'b']);
    expect([after.selectionByTab.blocks, after.activeVelmByTab.blocks]).toEqual([[], null]);
    expect(after.selectionByTab.games).toBe(games);

    // A new listing without the velm (a transfer done elsewhere) does the same.
    useVelmStore.setState({ velms: [velm('c')] });
    expect(useTabStore.getState().selectionByTab.dashboard).toEqual([]);
    expect(useTabStore.getState().selectionByTab.games).toEqual(['c']);
  });
});
