// The dashboard's Transfer button: enabled only while a selected velm is listed (a velm
// transferred or deleted may still be named by the selection), for the first of them.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge } from '../../shell/fakeBridge';
import { initialTabState, useTabStore } from '../../shell/TabStore';
import { velm } from '../../test/fixtures';
import { DashboardTab } from '../DashboardTab';

const velms = [velm('nova', { nft_category_id: 'c'.repeat(64) }), velm('orion')];
const props = { velms, onCreateVelm: () => undefined, onEditVelm: () => undefined, onDeleteVelm: () => undefined, onUpdateVelm: async () => undefined };

afterEach(() => {
  cleanup();
  useTabStore.setState(initialTabState());
});

describe('the Transfer button', () => {
  it.each([
    ['nothing selected', [], true, 'Select a Velm to transfer'],
    ['a velm no longer listed (transferred)', ['lyra'], true, 'Select a Velm to transfer'],
    ['a listed velm', ['nova'], false, 'Transfer selected Velm to new owner'],
    ['a listed velm after one no longer listed', ['lyra', 'nova'], false, 'Transfer selected Velm to new owner'],
  ])('with %s', (_what, selection, disabled, title) => {
    installFakeBridge({ fallback: { pending: true } });
    useAuthStore.getState().login('ada', '/data', 'secret');
    useTabStore.setState({ currentTab: 'velms', selectionByTab: { ...initialTabState().selectionByTab, velms: selection } });
    render(<DashboardTab {...props} />);
    const button = screen.getByRole('button', { name: 'Transfer' });
    expect(button).toHaveProperty('disabled', disabled);
    expect(button.getAttribute('title')).toBe(title);
  });
});
