import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../shell/fakeBridge';
import { addressOf, createFakeWallet, signMessageWith, TEST_SECRET_KEY, type FakeWallet, type FakeWalletScript } from '../../wallet/fakeWallet';
import '../../wallet/messageSigningApi';
import * as wc from '../../wallet/walletConnectService';
import { LoginScreen } from '../LoginScreen';
import { newPasswordProblem } from './restoreFlows';
import { useLoginSignature } from './walletSignature';

const FILE = '/home/ada/Backups/ada-backup.velm-backup';
const SIGNATURE = signMessageWith(TEST_SECRET_KEY, 'velms-vault-sign:v4');
const ADDRESS = addressOf(TEST_SECRET_KEY);

let bridge: FakeBridge;
let wallet: FakeWallet;
let alerts: string[];

function setup(script: FakeWalletScript = {}, replies: Parameters<typeof installFakeBridge>[0] = {}) {
  wallet = createFakeWallet(script);
  wc.setSignClientFactory(async () => wallet);
  bridge = installFakeBridge({ ...replies, replies: { 'plugin:dialog|open': { result: FILE }, ...(replies.replies ?? {}) } });
  render(<LoginScreen onLogin={async () => {}} onCreateAccount={() => {}} onResetAccount={() => {}} error={null} />);
}

function dialog(name: string) {
  return screen.getByRole('dialog', { name });
}

function type(scope: HTMLElement, placeholder: string, value: string) {
  fireEvent.change(within(scope).getByPlaceholderText(placeholder), { target: { value } });
}

async function connectWallet(scope: HTMLElement) {
  fireEvent.click(within(scope).getByRole('button', { name: '🔗 Connect Wallet' }));
  await within(scope).findByText(/Wallet verified/);
}

async function openFileRestore() {
  fireEvent.click(screen.getByRole('button', { name: 'Restore from Local File' }));
  const d = await screen.findByRole('dialog', { name: 'Restore from Local File' });
  fireEvent.click(within(d).getByRole('button', { name: 'Browse' }));
  await waitFor(() => expect((within(d).getByLabelText('Backup File') as HTMLInputElement).value).toBe(FILE));
  return d;
}

function fillPasswords(d: HTMLElement, oldPw: string | null, pw: string, confirm = pw) {
  if (oldPw !== null) type(d, 'Master password you used to log in', oldPw);
  type(d, 'Master password for this device', pw);
  type(d, 'Confirm master password', confirm);
}

const signInFields = () => ({
  user: (screen.getByPlaceholderText('Enter your username') as HTMLInputElement).value,
  password: (screen.getByPlaceholderText('Enter your master password') as HTMLInputElement).value,
});

beforeEach(() => {
  alerts = [];
  vi.spyOn(window, 'alert').mockImplementation((m) => void alerts.push(String(m)));
  useLoginSignature.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  wc.setSignClientFactory(null);
});

describe('new master password checks', () => {
  it.each([
    ['short', 'short2', 'Master passwords do not match.'],
    ['1234567', '1234567', 'Master password must be at least 8 characters.'],
    ['12345678', '12345678', null],
  ])('%s / %s', (pw, confirm, problem) => expect(newPasswordProblem(pw, confirm)).toBe(problem));
});

describe('restore from a local file on the sign-in screen', () => {
  it('restores with the wallet signature and fills the sign-in form with the restored account', async () => {
    setup({}, { replies: { import_account_backup: { result: { success: true, imported_count: 3, skipped_count: 1, user_id: 'ada' } } } });
    const d = await openFileRestore();
    const restore = within(d).getByRole('button', { name: 'Restore Account' });
    fillPasswords(d, 'old password', 'new password');
    expect(restore).toHaveProperty('disabled', true); // no signature yet
    await connectWallet(d);
    expect(within(d).getByText(`✓ Connected: ${ADDRESS.slice(0, 16)}...`)).toBeTruthy();
    expect(wallet.calls.map((c) => c.method)).toEqual(['bch_signMessage']);
    expect(wallet.calls[0].params).toEqual({
      message: 'velms-vault-sign:v4',
      userPrompt: 'Velms needs to verify wallet ownership to decrypt your backup',
    });
    fireEvent.click(restore);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('import_account_backup').map((c) => c.args)).toEqual([
      {
        userId: '_restore',
        importPath: FILE,
        importPassword: 'old password',
        masterPassword: 'new password',
        walletSig: SIGNATURE,
        walletAddress: ADDRESS,
      },
    ]);
    expect(alerts).toEqual(['Account restored successfully!\n\n3 Velm(s) imported, 1 skipped.\n\nPlease sign in with your master password.']);
    expect(signInFields()).toEqual({ user: 'ada', password: 'new password' });
    // The signature and the form are gone with the success.
    expect(useLoginSignature.getState().signature).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Restore from Local File' }));
    expect((within(dialog('Restore from Local File')).getByLabelText('Backup File') as HTMLInputElement).value).toBe('No file selected');
  });

  it('a restore cannot be started twice while it runs', async () => {
    setup({}, { replies: { import_account_backup: { pending: true } } });
    const d = await openFileRestore();
    await connectWallet(d);
    fillPasswords(d, 'old password', 'new password');
    const restore = within(d).getByRole('button', { name: 'Restore Account' });
    fireEvent.click(restore);
    fireEvent.click(restore);
    await within(d).findByRole('button', { name: 'Restoring...' });
    fireEvent.click(within(d).getByRole('button', { name: 'Restoring...' }));
    expect(bridge.callsOf('import_account_backup')).toHaveLength(1);
    expect(within(d).getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
  });

  it('a refused signature shows why and the restore cannot start', async () => {
    setup({ messageSigning: 'reject' });
    const d = await openFileRestore();
    fillPasswords(d, 'old password', 'new password');
    fireEvent.click(within(d).getByRole('button', { name: '🔗 Connect Wallet' }));
    expect((await within(d).findByRole('alert')).textContent).toBe('Wallet connection failed: User rejected the request.');
    expect(within(d).getByRole('button', { name: 'Restore Account' })).toHaveProperty('disabled', true);
    expect(bridge.callsOf('import_account_backup')).toEqual([]);
  });

  it('a path the shell refuses, a failed reply and a mismatch keep the dialog open and the form untouched', async () => {
    setup({}, {
      replies: {
        import_account_backup: [{ error: `Path not allowed: ${FILE}` }, { result: { success: false, error: 'Wrong password' } }, { result: { success: false } }],
      },
    });
    const d = await openFileRestore();
    await connectWallet(d);
    fillPasswords(d, 'old password', 'new password', 'new passw0rd');
    fireEvent.click(within(d).getByRole('button', { name: 'Restore Account' }));
    expect(within(d).getByRole('alert').textContent).toBe('Master passwords do not match.');
    expect(bridge.callsOf('import_account_backup')).toEqual([]);
    await act(async () => {});
    fillPasswords(d, 'old password', 'new password');
    for (const shown of [`Path not allowed: ${FILE}`, 'Wrong password', 'Restore failed']) {
      fireEvent.click(within(d).getByRole('button', { name: 'Restore Account' }));
      await waitFor(() => expect(within(d).getByRole('alert').textContent).toBe(shown));
    }
    expect(dialog('Restore from Local File')).toBeTruthy();
    expect(signInFields()).toEqual({ user: '', password: '' });
    expect(alerts).toEqual([]);
  });
});

describe('restore from IPFS on the sign-in screen', () => {
  async function openIpfs() {
    fireEvent.click(screen.getByRole('button', { name: 'Restore from IPFS' }));
    return screen.findByRole('dialog', { name: 'Restore from IPFS' });
  }

  it('lists the pinning account, preselects the first backup and restores it', async () => {
    setup({}, {
      replies: {
        list_account_backups_pinata: [
          { result: { success: true, backups: [] } },
          {
            result: {
              success: true,
              backups: [
                { cid: 'QmFirst', name: 'velms-ada-1', date: '', size_bytes: 2048 },
                { cid: 'QmSecond', name: 'velms-ada-2', date: '2026-01-02T03:04:05Z', size_bytes: 1536 },
              ],
            },
          },
        ],
        import_account_backup_ipfs: { result: { success: true, imported_count: 2, skipped_count: 0, user_id: 'ada' } },
      },
    });
    const d = await openIpfs();
    type(d, 'eyJhbGciOi...', '  eyJ.key  ');
    fireEvent.click(within(d).getByRole('button', { name: 'Find' }));
    expect((await within(d).findByRole('alert')).textContent).toBe('No Velms backups found in this Pinata account.');
    expect(within(d).queryByRole('button', { name: 'Restore Account' })).toBeNull();
    fireEvent.click(within(d).getByRole('button', { name: 'Find' }));
    await within(d).findByText('velms-ada-1');
    expect(within(d).getByText(/Unknown date • 2\.0 KB/)).toBeTruthy();
    expect(within(d).getByText(/1\.5 KB/)).toBeTruthy();
    expect(bridge.callsOf('list_account_backups_pinata').map((c) => c.args)).toEqual([
      { userId: '_restore', pinataJwt: 'eyJ.key' },
      { userId: '_restore', pinataJwt: 'eyJ.key' },
    ]);
    await connectWallet(d);
    fillPasswords(d, 'old password', 'new password');
    fireEvent.click(within(d).getByRole('button', { name: 'Restore Account' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('import_account_backup_ipfs')[0].args).toMatchObject({ userId: '_restore', ipfsCid: 'QmFirst', walletSig: SIGNATURE });
    expect(alerts[0]).toBe('Account restored from IPFS!\n\n2 Velm(s) imported, 0 skipped.\n\nPlease sign in with your master password.');
    expect(signInFields()).toEqual({ user: 'ada', password: 'new password' });
  });

  it('the key and the typed passwords stay for the next opening, the content id does not', async () => {
    setup();
    const valueOf = (scope: HTMLElement, placeholder: string) => (within(scope).getByPlaceholderText(placeholder) as HTMLInputElement).value;
    let d = await openIpfs();
    type(d, 'eyJhbGciOi...', 'eyJ.key');
    fireEvent.click(within(d).getByRole('tab', { name: 'Enter CID' }));
    type(d, 'Qm... or bafy...', 'bafyCid');
    fillPasswords(d, 'old password', 'new password', 'new passw0rd');
    fireEvent.click(within(d).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    d = await openIpfs();
    expect(valueOf(d, 'eyJhbGciOi...')).toBe('eyJ.key');
    fireEvent.click(within(d).getByRole('tab', { name: 'Enter CID' }));
    expect(valueOf(d, 'Qm... or bafy...')).toBe('');
    type(d, 'Qm... or bafy...', 'bafyCid');
    expect(['Master password you used to log in', 'Master password for this device', 'Confirm master password'].map((p) => valueOf(d, p))).toEqual([
      'old password',
      'new password',
      'new passw0rd',
    ]);
  });

  it('a typed content id is trimmed; a success without a user id leaves the sign-in form alone', async () => {
    setup({}, { replies: { import_account_backup_ipfs: { result: { success: true, imported_count: 1 } } } });
    const d = await openIpfs();
    fireEvent.click(within(d).getByRole('tab', { name: 'Enter CID' }));
    type(d, 'Qm... or bafy...', '  bafyCid  ');
    await connectWallet(d);
    fillPasswords(d, 'old password', 'new password');
    fireEvent.click(within(d).getByRole('button', { name: 'Restore Account' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.callsOf('import_account_backup_ipfs')[0].args.ipfsCid).toBe('bafyCid');
    expect(signInFields()).toEqual({ user: '', password: '' });
  });

  it('a wallet scan imports the new velms one at a time and signs in as the restore account', async () => {
    const order: string[] = [];
    setup({}, {
      replies: {
        scan_wallet: {
          result: {
            success: true,
            velms: [
              { velm_name: 'Nova', category_id: 'cat-nova', already_imported: false },
              { velm_name: 'Old', category_id: 'cat-old', already_imported: true },
              { velm_name: 'Orion', category_id: 'cat-orion', already_imported: false },
            ],
          },
        },
      },
      handlers: {
        import_from_wallet: (args) => {
          order.push(String(args.categoryId));
          if (args.categoryId === 'cat-orion') throw 'backend busy';
          return { success: true, velm_id: 'v-nova' };
        },
      },
    });
    const d = await openIpfs();
    fireEvent.click(within(d).getByRole('tab', { name: 'Scan Wallet' }));
    expect(within(d).getByText('Connect your wallet below first, then scan.')).toBeTruthy();
    await connectWallet(d);
    fireEvent.click(within(d).getByRole('button', { name: '🔍 Scan Wallet for Velms' }));
    await within(d).findByText('Found 3 Velm(s)');
    expect(bridge.callsOf('scan_wallet')[0].args).toEqual({ userId: '_restore', walletAddress: ADDRESS });
    fillPasswords(d, null, 'new password');
    fireEvent.click(within(d).getByRole('button', { name: 'Import from Wallet' }));
    await within(d).findByText('Done — sign in with your master password');
    expect(order).toEqual(['cat-nova', 'cat-orion']);
    expect(bridge.callsOf('import_from_wallet')[0].args).toEqual({ userId: '_restore', walletWif: '', categoryId: 'cat-nova', password: 'new password' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 4000 });
    expect(alerts).toEqual(['1 Velm(s) imported from wallet.\n\nPlease sign in with your master password.']);
    expect(signInFields()).toEqual({ user: '_restore', password: 'new password' });
  });
});
