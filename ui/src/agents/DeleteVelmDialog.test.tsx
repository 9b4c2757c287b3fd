import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { UNREADABLE_REPLY } from '../common/plainError';
import { useAuthStore } from '../shell/AuthStore';
import { CLOSING_NOTICE, useClosingStore } from '../shell/ClosingStore';
import { installFakeBridge, type FakeBridgeConfig, type FakeReply } from '../shell/fakeBridge';
import type { Velm } from '../shell/generated/commands';
import { useVelmStore } from '../shell/VelmStore';
import { velm } from '../test/fixtures';
import { DashboardPane } from './DashboardPane';
import { sweptText } from './DeleteVelmDialog';
import { applyVelmChanges } from './velmActions';

const VELMS = [velm('nova'), velm('orion'), velm('vega', { favorite_color: '' })];

function renderFrame(config: FakeBridgeConfig = {}, velms: Velm[] = VELMS) {
  const fake = installFakeBridge(config);
  useAuthStore.getState().login('ada', '/data/ada', 'secret');
  const reload = vi.fn();
  useVelmStore.setState({ velms, loadedFor: 'ada', reload });
  render(
    <div data-pane="velms">
      <DashboardPane />
    </div>,
  );
  return { fake, reload };
}

describe('delete dialog', () => {
  function openDelete(name: string) {
    const pane = document.querySelector<HTMLElement>('[data-pane="velms"]')!;
    const item = [...pane.querySelectorAll<HTMLElement>('.velm-card-frame')].find(
      (card) => card.querySelector('.velm-card-front-name')?.textContent === name,
    )!;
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

  it('once the program is closing, says so and no longer offers the delete (the shell would refuse it)', () => {
    renderFrame();
    const dialog = openDelete('Nova');
    fireEvent.change(within(dialog).getByPlaceholderText('Master password'), { target: { value: 'secret' } });
    const button = within(dialog).getByRole('button', { name: 'Delete Velm' }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    expect(within(dialog).queryByRole('status')).toBeNull();
    act(() => useClosingStore.getState().markClosing());
    expect(button.disabled).toBe(true);
    expect(within(dialog).getByRole('status').textContent).toBe(CLOSING_NOTICE);
  });

  it.each<[string, FakeReply, string, string | null]>([
    ['swept funds', { result: { success: true, swept_sats: 150000000 } }, 'bitcoincash:qxyz', 'Swept 1.50000000 BCH before deletion.'],
    ['nothing swept', { result: { success: true, swept_sats: 0 } }, '', null],
    ['refused', { result: { success: false, error: 'wallet busy' } }, '', 'Failed to delete velm: wallet busy'],
    ['refused without a reason', { result: { success: false, error: '' } }, '', 'Failed to delete velm: no reason given'],
    ['failed call', { error: 'Sidecar not ready' }, '', 'Error deleting velm: Sidecar not ready'],
    [
      'unreadable reply',
      { error: 'Failed to parse delete-velm response: missing field `success`' },
      '',
      `Error deleting velm: ${UNREADABLE_REPLY}\n\nDetails: Failed to parse delete-velm response: missing field \`success\``,
    ],
    [
      'lost answer',
      { error: 'Sidecar process terminated' },
      '',
      'Error deleting velm: The deletion of Orion may have been carried out: the companion backend stopped before it answered. ' +
        'Look at the dashboard (a deleted velm is gone from it) before trying again.\n\nDetails: Sidecar process terminated',
    ],
    [
      'lost answer of a deletion with a sweep',
      { error: 'Sidecar process terminated' },
      'bitcoincash:qxyz',
      'Error deleting velm: The deletion of Orion, with the sweep of its wallet to bitcoincash:qxyz, may have been carried out: ' +
        'the companion backend stopped before it answered. Look at the dashboard (a deleted velm is gone from it) and the history of ' +
        'the wallet bitcoincash:qxyz before trying again.\n\nDetails: Sidecar process terminated',
    ],
    [
      'timed-out answer of a deletion with a sweep',
      { error: "Sidecar command 'delete_velm' timed out after 120s" },
      'bitcoincash:qxyz',
      'Error deleting velm: The deletion of Orion, with the sweep of its wallet to bitcoincash:qxyz, may have been carried out: ' +
        'the companion backend stopped before it answered. Look at the dashboard (a deleted velm is gone from it) and the history of ' +
        "the wallet bitcoincash:qxyz before trying again.\n\nDetails: Sidecar command 'delete_velm' timed out after 120s",
    ],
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
    // Only the backend's success answer of the deletion lets go of the velm's approval marks.
    const succeeded = (reply as { result?: { success?: boolean } }).result?.success === true;
    expect(fake.callsOf('forget_velm_approvals').map((c) => c.args)).toEqual(succeeded ? [{ userId: 'ada', velmId: 'orion' }] : []);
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
