import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../accounts/AuthStore';
import { useChatStore } from '../chat/ChatStore';
import { installFakeBridge, type FakeBridgeConfig, type FakeReply } from '../shell/fakeBridge';
import type { Velm } from '../shell/types';
import { velm } from '../test/fixtures';
import { sweptText } from './DeleteVelmDialog';
import { Roster } from './Roster';
import { applyVelmChanges, TabRouter } from './TabRouter';
import { useTabStore } from './TabStore';

const VELMS = [velm('nova'), velm('orion'), velm('vega', { favorite_color: '' })];

function renderFrame(config: FakeBridgeConfig = {}, velms: Velm[] = VELMS) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const reload = vi.fn();
  function Frame() {
    const [list, setList] = useState(velms);
    return (
      <>
        <Roster velms={list} />
        <TabRouter velms={list} setVelms={setList} onReload={reload} />
      </>
    );
  }
  render(<Frame />);
  return { fake, reload };
}

const roster = () => screen.getByRole('complementary', { name: 'Roster' });
const rosterItem = (id: string) => roster().querySelector<HTMLElement>(`[data-velm-id="${id}"]`)!;

describe('delete dialog', () => {
  function openDelete(name: string) {
    const pane = document.querySelector<HTMLElement>('[data-pane="velms"]')!;
    const item = within(pane).getByText(name).closest('li')!;
    fireEvent.click(within(item).getByRole('button', { name: 'Delete' }));
    return screen.getByRole('dialog', { name: 'Delete Velm' });
  }

  it('enables "Delete Velm" only while the typed password equals the session password', () => {
    renderFrame();
    const dialog = openDelete('Nova');
    const button = within(dialog).getByRole('button', { name: 'Delete Velm' }) as HTMLButtonElement;
    const password = within(dialog).getByPlaceholderText('Master password');
    expect(document.activeElement).toBe(password);
    fireEvent.change(password, { target: { value: 'secreT' } });
    expect(button.disabled).toBe(true);
    fireEvent.change(password, { target: { value: 'secret' } });
    expect(button.disabled).toBe(false);
  });

  it.each<[string, FakeReply, string, string | null]>([
    ['swept funds', { result: { success: true, swept_sats: 150000000 } }, 'bitcoincash:qxyz', 'Swept 1.50000000 BCH before deletion.'],
    ['nothing swept', { result: { success: true, swept_sats: 0 } }, '', null],
    ['refused', { result: { success: false, error: 'wallet busy' } }, '', 'Failed to delete velm: wallet busy'],
    ['failed call', { error: 'Sidecar process terminated' }, '', 'Error deleting velm: Sidecar process terminated'],
  ])('%s: alerts, closes the dialog and reloads in every case', async (_name, reply, sweep, alertText) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const { fake, reload } = renderFrame({ replies: { delete_velm: reply } });
    const dialog = openDelete('Orion');
    fireEvent.change(within(dialog).getByPlaceholderText('bitcoincash:q... (leave empty if no funds)'), { target: { value: sweep } });
    fireEvent.change(within(dialog).getByPlaceholderText('Master password'), { target: { value: 'secret' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete Velm' }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('dialog', { name: 'Delete Velm' })).toBeNull();
    expect(fake.callsOf('delete_velm')[0].args).toEqual({
      userId: 'ada',
      velmId: 'orion',
      password: 'secret',
      sweepAddress: sweep === '' ? null : sweep,
    });
    if (alertText) expect(alert).toHaveBeenCalledWith(alertText);
    else expect(alert).not.toHaveBeenCalled();
  });

  it('Cancel closes the dialog and clears both fields', () => {
    renderFrame();
    let dialog = openDelete('Nova');
    fireEvent.change(within(dialog).getByPlaceholderText('Master password'), { target: { value: 'abc' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog', { name: 'Delete Velm' })).toBeNull();
    dialog = openDelete('Nova');
    expect((within(dialog).getByPlaceholderText('Master password') as HTMLInputElement).value).toBe('');
  });

  it.each([
    [1, 'Swept 0.00000001 BCH before deletion.'],
    [123456789, 'Swept 1.23456789 BCH before deletion.'],
    [2100000000000000, 'Swept 21000000.00000000 BCH before deletion.'],
  ])('formats %d sats', (sats, text) => {
    expect(sweptText(sats)).toBe(text);
  });
});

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
    const group = document.querySelector('[data-placeholder="GroupChat"]')!.parentElement!;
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

describe('chat pane', () => {
  it('"Recall Last" adds the summary for the chat velm and then disappears', async () => {
    const { fake } = renderFrame({
      replies: {
        recall_last_context: { result: { success: true, content: 'We talked.', block_type: 'SUMMARY', timestamp: '2026-02-02T10:00:00Z' } },
      },
    });
    act(() => useTabStore.getState().switchTabAndSelect('dashboard', 'orion'));
    fireEvent.click(screen.getByRole('button', { name: 'Recall Last' }));
    await waitFor(() => expect(useChatStore.getState().messagesByVelm.orion).toHaveLength(1));
    const message = useChatStore.getState().messagesByVelm.orion[0];
    expect(message).toMatchObject({
      sender: 'velm',
      velmName: 'Orion',
      content: '📋 *Last session summary:*\n\nWe talked.',
      timestamp: '2026-02-02T10:00:00Z',
    });
    expect(message.id).toMatch(/^recalled-\d+$/);
    expect(fake.callsOf('recall_last_context')[0].args).toEqual({ userId: 'ada', velmId: 'orion', password: 'secret' });
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
  });

  it('offers "Recall Last" only with exactly one velm selected', () => {
    renderFrame();
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
    fireEvent.click(rosterItem('nova'));
    expect(screen.getByRole('button', { name: 'Recall Last' })).toBeTruthy();
    fireEvent.click(rosterItem('orion'), { ctrlKey: true });
    expect(screen.queryByRole('button', { name: 'Recall Last' })).toBeNull();
  });

  it('P2P mode fetches the connections of the first selected velm in list order, else the first velm', async () => {
    const { fake } = renderFrame({ replies: { get_connections: { result: { success: true, connections: [{ id: 1 }] } } } });
    act(() => useTabStore.getState().setCurrentTab('dashboard'));
    fireEvent.click(screen.getByRole('button', { name: 'P2P Network' }));
    await waitFor(() => expect(fake.callsOf('get_connections')).toHaveLength(1));
    expect(fake.callsOf('get_connections')[0].args).toEqual({ userId: 'ada', velmId: 'nova' });
    fireEvent.click(rosterItem('vega'));
    fireEvent.click(rosterItem('orion'), { ctrlKey: true });
    await waitFor(() => expect(fake.callsOf('get_connections').at(-1)?.args.velmId).toBe('orion'));
    expect(document.querySelector('[data-placeholder="P2PConversationView"]')).toBeTruthy();
  });
});

describe('tab panes', () => {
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

describe('applyVelmChanges', () => {
  const base = velm('nova', { voice_model: 'openai:alloy', tts_enabled: true, evaluation_model: 'gpt-4o' });
  it.each<[string, Parameters<typeof applyVelmChanges>[1], Partial<Velm>]>([
    ['given values replace', { ai_model: 'o3', favorite_color: '#ff0000' }, { ai_model: 'o3', favorite_color: '#ff0000', voice_model: 'openai:alloy' }],
    ['empty values are ignored', { ai_model: '', voice_model: '', evaluation_model: '' }, { ai_model: 'gpt-4o-mini', voice_model: 'openai:alloy', evaluation_model: 'gpt-4o' }],
    ['tts_enabled false is applied', { tts_enabled: false }, { tts_enabled: false }],
    ['absent tts_enabled is kept', { voice_model: 'kokoro:af' }, { tts_enabled: true, voice_model: 'kokoro:af' }],
  ])('%s', (_name, changes, expected) => {
    expect(applyVelmChanges(base, changes)).toMatchObject(expected);
  });
});
