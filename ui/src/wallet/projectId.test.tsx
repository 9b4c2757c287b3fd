// The WalletConnect project id: its form checked, kept between runs in the page's storage, the
// build's default used only while none is set, and the connect panel asking for it.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeWallet } from './fakeWallet';
import { forgetProjectId, hasProjectId, PROJECT_ID_KEY, projectId, projectIdProblem, saveProjectId } from './projectId';
import { WalletConnectPanel } from './WalletConnectPanel';
import { useWalletConnect, WalletConnectProvider } from './WalletConnectProvider';
import * as wc from './walletConnectService';
import { configureWallet, resetWalletSettings } from './walletSettings';

const ID = '0123456789abcdef0123456789abcdef';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  forgetProjectId();
});
afterEach(() => {
  forgetProjectId();
  resetWalletSettings();
  wc.setSignClientFactory(null);
});

describe('projectIdProblem', () => {
  it.each([
    [ID, null],
    [`  ${ID}\n`, null],
    ['', 'Enter the project id.'],
    ['   ', 'Enter the project id.'],
    [ID.toUpperCase(), 'A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.'],
    [`${ID.slice(0, 31)}g`, 'A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.'],
    ['0123 4567', 'A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.'],
    [ID.slice(0, 31), 'A WalletConnect project id is 32 characters long; this one has 31.'],
    [`${ID}0`, 'A WalletConnect project id is 32 characters long; this one has 33.'],
  ])('%j -> %j', (text, problem) => {
    expect(projectIdProblem(text)).toBe(problem);
  });
});

describe('the kept project id', () => {
  it('is stored trimmed, read back after a restart of the page, and wins over the build default', () => {
    configureWallet({ projectId: 'ffffffffffffffffffffffffffffffff' });
    expect(projectId()).toBe('ffffffffffffffffffffffffffffffff');
    expect(saveProjectId(` ${ID} `)).toBeNull();
    expect(localStorage.getItem(PROJECT_ID_KEY)).toBe(ID);
    expect(projectId()).toBe(ID);
    // a stored value of the wrong form (edited by hand) is not used
    localStorage.setItem(PROJECT_ID_KEY, 'not an id');
    forgetProjectId(null);
    expect(projectId()).toBe('ffffffffffffffffffffffffffffffff');
  });

  it('refuses a malformed id and keeps nothing', () => {
    expect(saveProjectId('abc')).toBe('A WalletConnect project id is 32 characters long; this one has 3.');
    expect(localStorage.getItem(PROJECT_ID_KEY)).toBeNull();
    expect(hasProjectId()).toBe(false);
  });

  it('is kept for the run when the page storage refuses it', () => {
    const broken = { getItem: () => null, setItem: () => { throw new Error('quota'); }, removeItem: () => {} } as unknown as Storage;
    expect(saveProjectId(ID, broken)).toBeNull();
    expect(projectId(broken)).toBe(ID);
  });

  it('is needed by the real sign client, which names its absence', async () => {
    await expect(wc.initClient()).rejects.toThrow('No WalletConnect project id is configured');
  });
});

function Probe({ seen }: { seen: (connected: boolean) => void }) {
  seen(useWalletConnect().connected);
  return null;
}

describe('the connect panel without a project id', () => {
  it('asks for one, refuses a malformed one with its reason, then pairs', async () => {
    const wallet = createFakeWallet({ namesKey: true });
    wc.setSignClientFactory(async () => wallet, { needsProjectId: true });
    let connected = false;
    render(
      <WalletConnectProvider>
        <WalletConnectPanel />
        <Probe seen={(c) => (connected = c)} />
      </WalletConnectProvider>,
    );
    expect(screen.queryByText('Connect Wallet')).toBeNull();
    expect(screen.getByText(/cloud\.reown\.com/)).toBeTruthy();
    const input = screen.getByLabelText('WalletConnect project id');
    fireEvent.change(input, { target: { value: 'my-project' } });
    fireEvent.click(screen.getByText('Save Project ID'));
    expect(screen.getByRole('alert').textContent).toBe(
      'A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.',
    );
    expect(input.getAttribute('aria-invalid')).toBe('true');
    fireEvent.change(input, { target: { value: ID } });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByText('Save Project ID'));
    fireEvent.click(await screen.findByText('Connect Wallet'));
    await waitFor(() => expect(connected).toBe(true));
    expect(localStorage.getItem(PROJECT_ID_KEY)).toBe(ID);
  });

  it('shows the id in use with a way to change it', async () => {
    saveProjectId(ID);
    wc.setSignClientFactory(async () => createFakeWallet(), { needsProjectId: true });
    render(
      <WalletConnectProvider>
        <WalletConnectPanel />
      </WalletConnectProvider>,
    );
    expect(screen.getByText('01234567…')).toBeTruthy();
    fireEvent.click(screen.getByText('Change'));
    expect((screen.getByLabelText('WalletConnect project id') as HTMLInputElement).value).toBe(ID);
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.getByText('Connect Wallet')).toBeTruthy();
  });
});
