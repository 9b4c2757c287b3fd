import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useAuthStore } from '../../shell/AuthStore';
import { installFakeBridge, type FakeBridgeConfig } from '../../shell/fakeBridge';
import { ProvideFeatureApi } from '../../shell/featureApis';
import { noWalletConnection, type WalletConnectionApi } from '../../wallet/connectionApi';
import { velm } from '../../test/fixtures';
import { backupAccountToFile } from '../../accounts/backup/accountBackup';
import { UNFINISHED_BROADCASTS_KEY, useUnfinishedBroadcasts } from '../../wallet/unfinishedBroadcasts';
import { DashboardPane } from '../DashboardPane';
import { CreateVelmModal } from './CreateVelmModal';
import { stepErrors, mintErrorText, cropSide } from './tables';
import { emptyModelCatalogue, type ModelCatalogueApi } from '../../models/catalogueApi';

vi.mock('react-easy-crop', () => ({
  default: function Cropper({ onCropComplete }: { onCropComplete: (a: object, p: object) => void }) {
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stand-in reports once, on mount
    useEffect(() => onCropComplete({}, { x: 0, y: 0, width: 100, height: 100 }), []);
    return <div data-testid="cropper" />;
  },
}));
vi.mock('./crop', () => ({ cropAvatarImage: vi.fn(async () => 'iVBORw0KGgo=') }));

const KEY = '02' + 'ab'.repeat(32);

function wallet(over: Partial<WalletConnectionApi> = {}): WalletConnectionApi {
  return {
    ...noWalletConnection,
    connected: true,
    address: 'bitcoincash:qqowner000000000000000000000000000000000',
    publicKey: KEY,
    publicKeySource: 'wallet',
    signTransaction: vi.fn(async () => ({ signedTransaction: 'hex', signedTransactionHash: 'tx-1' })),
    ...over,
  };
}

const replies: FakeBridgeConfig['replies'] = {
  get_configured_api_keys: { result: { providers: ['pinata_jwt'] } },
  get_available_models: { error: 'offline' },
  'plugin:dialog|open': { result: '/home/ada/me.png' },
  save_cropped_avatar: { result: '/tmp/velms_avatars/c.png' },
  prepare_velm_mint: { result: { pending_id: 'pend-1', velm_id: 'v-new', wc_transaction: '{"transaction":"00"}' } },
  finalize_velm_mint: { result: velm('v-new') },
};

function open(w: WalletConnectionApi, config: FakeBridgeConfig = {}) {
  const fake = installFakeBridge({ ...config, replies: { ...replies, ...config.replies } });
  useAuthStore.getState().login('ada', '/data', 'secret');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  const onClose = vi.fn();
  const onReload = vi.fn();
  const onCreate = vi.fn();
  render(
    <ProvideFeatureApi name="wallet-connection" value={w}>
      <CreateVelmModal isOpen onClose={onClose} onCreate={onCreate} onReload={onReload} />
    </ProvideFeatureApi>,
  );
  return { fake, onClose, onReload, onCreate };
}

/** The dashboard beside the dialog, with an empty velm list. */
function fakeDashboard() {
  render(
    <ProvideFeatureApi name="wallet-connection" value={wallet()}>
      <DashboardPane />
    </ProvideFeatureApi>,
  );
}

const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));

async function toStep5() {
  fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
  fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
  click('Next');
  click('Next');
  await screen.findByText('Connect Wallet *');
  click('Next');
  await screen.findByText('Favorite Color (for glow effects)');
  await screen.findByText('Pinata IPFS configured - avatar will be uploaded to IPFS');
  fireEvent.click(screen.getByText('📁 Upload Avatar Image'));
  const crop = await screen.findByRole('dialog', { name: 'Crop Avatar' });
  // "Apply Crop" does nothing until the cropper has reported its area.
  await waitFor(() => {
    if (screen.queryByRole('dialog', { name: 'Crop Avatar' })) fireEvent.click(within(crop).getByRole('button', { name: 'Apply Crop' }));
    expect(screen.queryByText('Remove uploaded file')).not.toBeNull();
  });
  await screen.findByText('Remove uploaded file');
  // The cropped picture itself is shown, not the path of its file.
  expect(screen.getByAltText('Cropped avatar').getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent('/tmp/velms_avatars/c.png')}`);
  expect(document.body.textContent).not.toContain('/tmp/velms_avatars/c.png');
  click('Next');
  await screen.findByText('Confirm & Create');
}

describe('step checks', () => {
  const base = { name: 'Lyra', genesisPrompt: 'x', ownerPubkey: KEY, avatarFile: '/a.png', walletConnected: true, pinataConfigured: true };
  it.each([
    [1, { name: '   ' }, { name: 'Name is required' }],
    [1, { genesisPrompt: '' }, { genesisPrompt: 'Genesis prompt is required' }],
    [3, { walletConnected: false, ownerPubkey: 'anything' }, { ownerPubkey: 'Please connect your wallet first' }],
    [3, { ownerPubkey: ' ' }, { ownerPubkey: 'BCH public key is required for Velm wallet and NFT minting' }],
    [3, { ownerPubkey: '04' + 'ab'.repeat(64) }, { ownerPubkey: 'Must be compressed public key (02... or 03... + 64 hex chars)' }],
    [3, { ownerPubkey: ` 03${'AB'.repeat(32)} ` }, {}],
    [4, { avatarFile: undefined }, { avatar: 'Avatar is required. Please upload an image.' }],
    [4, { avatarFile: undefined, pinataConfigured: false }, { avatar: 'Pinata IPFS API key is required. Please configure it in Settings first.' }],
    [4, { pinataConfigured: null }, {}],
    [2, { name: '' }, {}],
  ])('step %i with %j', (step, change, errors) => {
    expect(stepErrors(step, { ...base, ...change })).toEqual(errors);
  });

  it.each([
    ['Error: USER_REJECTED by user', 'Transaction rejected by wallet'],
    ['User rejected the request', 'Transaction rejected by wallet'],
    ['Transaction signed but broadcast failed:\nhex...', 'Transaction signed but broadcast failed:\nhex...'],
    ['Invalid password', 'Failed to create Velm: Invalid password'],
  ])('the failure %j reads %j', (message, text) => {
    expect(mintErrorText(message)).toBe(text);
  });

  it('crops to the smaller side, at most 512', () => {
    expect(cropSide(1000, 800)).toBe(512);
    expect(cropSide(300, 300)).toBe(300);
  });

  it('the first step stays with its texts in the dialog', () => {
    open(wallet());
    click('Next');
    expect(screen.getByText('Name is required')).toBeTruthy();
    expect(screen.getByText('Genesis prompt is required')).toBeTruthy();
    expect(screen.getByText('Basic Information')).toBeTruthy();
  });
});

describe('keys', () => {
  const name = () => screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...');
  const prompt = () => screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise...");

  it('Enter in a field runs the step\'s checks as "Next" does and moves on; the first field of the new step takes the focus', async () => {
    open(wallet());
    fireEvent.keyDown(name(), { key: 'Enter' });
    expect(screen.getByText('Name is required')).toBeTruthy();
    fireEvent.change(name(), { target: { value: 'Lyra' } });
    fireEvent.change(prompt(), { target: { value: 'Curious.' } });
    // In the text area Enter is a new line, not a step.
    fireEvent.keyDown(prompt(), { key: 'Enter' });
    expect(screen.getByText('Basic Information')).toBeTruthy();
    fireEvent.keyDown(name(), { key: 'Enter' });
    expect(await screen.findByText('AI Configuration')).toBeTruthy();
    const dialog = screen.getByRole('dialog', { name: 'Create New Velm' });
    await waitFor(() => expect(dialog.querySelector('.create-body')!.contains(document.activeElement)).toBe(true));
  });

  it('Escape closes it when no mint runs', () => {
    const { onClose } = open(wallet());
    fireEvent.keyDown(name(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape after something was entered asks first: "Keep Editing" keeps the draft, "Discard" drops it', async () => {
    const { onClose } = open(wallet());
    fireEvent.change(name(), { target: { value: 'Lyra' } });
    fireEvent.change(prompt(), { target: { value: 'Curious.' } });
    click('Next');
    await screen.findByText('AI Configuration');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    const ask = screen.getByRole('alertdialog', { name: 'Discard this velm?' });
    expect(ask.contains(document.activeElement)).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    // Escape in the question answers it as "Keep Editing".
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.keyDown(screen.getByRole('button', { name: 'Next' }), { key: 'Escape' });
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Keep Editing' }));
    click('Back');
    expect((name() as HTMLInputElement).value).toBe('Lyra');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(name(), { key: 'Escape' });
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Discard' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect((name() as HTMLInputElement).value).toBe('');
  });
});

describe('step 3', () => {
  it('a step that stays scrolls its message into view: "Please connect your wallet first" without a wallet', async () => {
    const into = vi.fn();
    Element.prototype.scrollIntoView = into;
    try {
      open(noWalletConnection);
      fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
      fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
      click('Next');
      click('Next');
      await screen.findByText('Connect Wallet *');
      into.mockClear();
      click('Next');
      const message = screen.getByRole('alert');
      expect(message.textContent).toBe('Please connect your wallet first');
      expect(into.mock.contexts).toEqual([message]);
      // Pressed again, it is brought into view again (the user may have scrolled it away).
      click('Next');
      expect(into).toHaveBeenCalledTimes(2);
      expect(screen.getByText('Voice & Blockchain Configuration')).toBeTruthy();
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("the wallet's key goes with its wallet: Disconnect empties the field, a key typed by hand stays", async () => {
    installFakeBridge({ replies });
    useAuthStore.getState().login('ada', '/data', 'secret');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const view = (w: WalletConnectionApi) => (
      <ProvideFeatureApi name="wallet-connection" value={w}>
        <CreateVelmModal isOpen onClose={() => undefined} onCreate={async () => undefined} />
      </ProvideFeatureApi>
    );
    const { rerender } = render(view(wallet()));
    fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
    fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
    click('Next');
    click('Next');
    const field = () => screen.getByPlaceholderText(/Detecting from wallet|Connect your wallet above/) as HTMLInputElement;
    await waitFor(() => expect(field().value).toBe(KEY));
    rerender(view(noWalletConnection));
    await waitFor(() => expect(field().value).toBe(''));
    expect(screen.queryByText("This public key will:")).toBeNull();
    // A wallet that gives no key: the key typed by hand outlives its disconnect.
    rerender(view(wallet({ publicKey: null, publicKeySource: null })));
    const typed = '03' + 'cd'.repeat(32);
    fireEvent.change(field(), { target: { value: typed } });
    rerender(view(noWalletConnection));
    expect(field().value).toBe(typed);
  });
});

describe('mint', () => {
  it('prepares, signs, finalizes and shows the success view; Done reloads once; create_velm is never called', async () => {
    const w = wallet();
    const { fake, onReload, onClose, onCreate } = open(w);
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByText('Velm Minted!');
    expect(fake.callsOf('prepare_velm_mint')[0].args).toEqual({
      userId: 'ada', name: 'Lyra', genesisPrompt: 'Curious.', aiProvider: 'ollama', aiModel: 'deepseek-r1:8b',
      voiceModel: 'kokoro:af_heart', ownerPubkey: KEY, userAddress: w.address, password: 'secret', encryptGenesis: false,
      favoriteColor: '#00ff88', avatarFile: '/tmp/velms_avatars/c.png', generateAvatar: false, avatarStyle: 'cyberpunk',
    });
    expect(w.signTransaction).toHaveBeenCalledWith('{"transaction":"00"}');
    expect(fake.callsOf('finalize_velm_mint')[0].args).toEqual({ userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-1', password: 'secret' });
    expect(screen.getByText('Welcome to the world,', { exact: false }).textContent).toBe('Welcome to the world, Lyra!');
    click('Done');
    expect(onReload).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onCreate).not.toHaveBeenCalled();
    expect(fake.callsOf('create_velm')).toHaveLength(0);
  });

  it('a wallet rejection reads "Transaction rejected by wallet" and finalizes nothing', async () => {
    const w = wallet({ signTransaction: vi.fn(async () => Promise.reject({ message: 'USER_REJECTED' })) });
    const { fake } = open(w);
    await toStep5();
    click('Create & Mint Velm');
    expect(await screen.findByText('Transaction rejected by wallet')).toBeTruthy();
    expect(fake.callsOf('finalize_velm_mint')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'Create & Mint Velm' })).toBeTruthy();
  });

  it('a hash-less answer fails with its text', async () => {
    open(wallet({ signTransaction: vi.fn(async () => ({ signedTransaction: 'x', signedTransactionHash: '' })) }));
    await toStep5();
    click('Create & Mint Velm');
    expect(await screen.findByText('Failed to create Velm: Wallet did not return a transaction hash')).toBeTruthy();
  });

  it('cannot close while the wallet signs; a failed finalize is retried with the same ids and nothing is prepared again', async () => {
    let sign: (v: { signedTransaction: string; signedTransactionHash: string }) => void = () => undefined;
    const w = wallet({ signTransaction: vi.fn(() => new Promise<{ signedTransaction: string; signedTransactionHash: string }>((r) => (sign = r))) });
    const { fake, onClose } = open(w, {
      replies: { finalize_velm_mint: [{ error: 'Sidecar command timed out' }, { result: velm('v-new') }] },
    });
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByRole('button', { name: /Approve in your wallet/ });
    const cancel = screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement;
    expect(cancel.disabled).toBe(true);
    fireEvent.click(cancel);
    // Nor does Escape close it meanwhile.
    fireEvent.keyDown(cancel, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => sign({ signedTransaction: 'hex', signedTransactionHash: 'tx-9' }));
    expect(await screen.findByText('Failed to create Velm: Sidecar command timed out')).toBeTruthy();
    click('Retry Finalize');
    await screen.findByText('Velm Minted!');
    expect(fake.callsOf('prepare_velm_mint')).toHaveLength(1);
    expect(w.signTransaction).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('finalize_velm_mint').map((c) => c.args)).toEqual([
      { userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-9', password: 'secret' },
      { userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-9', password: 'secret' },
    ]);
  });

  it('a finalization whose answer was lost says it may have been carried out, the bridge text under Details', async () => {
    open(wallet(), { replies: { finalize_velm_mint: { error: 'Sidecar process terminated' } } });
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByRole('button', { name: 'Retry Finalize' });
    expect(
      screen.getByText((text) => text.startsWith("The mint's finalization may have been carried out") && text.includes('Details: Sidecar process terminated')),
    ).toBeTruthy();
  });

  it('a mint whose broadcast may have gone out is kept to be finalized, never minted anew unasked', async () => {
    const unsure = { txid: 'c'.repeat(64), sentence: `The transaction may have been sent: a server was handed it and gave no answer (No answer). It may be on the network; before sending again, look at the wallet's history or a block explorer for txid ${'c'.repeat(64)}.` };
    const lost = new Error('Transaction signed but broadcast failed');
    const w = wallet({ signTransaction: vi.fn(async () => Promise.reject(lost)), broadcastUnsure: (e) => (e === lost ? unsure : null) });
    const { fake } = open(w, { replies: { finalize_velm_mint: { result: velm('v-new') } } });
    await toStep5();
    click('Create & Mint Velm');
    expect(await screen.findByText((text) => text.startsWith(unsure.sentence) && text.includes('The mint is kept'))).toBeTruthy();
    expect(fake.callsOf('finalize_velm_mint')).toHaveLength(0);
    // The box says what the alert says: it may have been sent, never that it was broadcast.
    const box = document.querySelector('[data-field="mint-pending"]')?.textContent ?? '';
    expect(box).toContain(`The mint transaction ${'c'.repeat(64)} may have been sent`);
    expect(box).not.toMatch(/was broadcast|already broadcast/);
    expect(screen.queryByRole('button', { name: 'Retry Finalize' })).toBeNull();
    // Discarding asks in the same words.
    const asked: string[] = [];
    const confirm = vi.spyOn(window, 'confirm').mockImplementation((q?: string) => (asked.push(String(q)), false));
    click('Discard and mint again');
    expect(asked[0]).toContain('may have been sent');
    expect(asked[0]).not.toContain('was already broadcast');
    confirm.mockRestore();
    // The next press finalizes that mint with its txid: nothing is prepared or signed again.
    click('Finalize Mint');
    await screen.findByText('Velm Minted!');
    expect(fake.callsOf('prepare_velm_mint')).toHaveLength(1);
    expect(w.signTransaction).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('finalize_velm_mint')[0].args).toMatchObject({ pendingId: 'pend-1', mintTxid: 'c'.repeat(64) });
  });

  it("a mint whose broadcast reached no server says so in the broadcast's plain words, the hex left out, and may be minted again", async () => {
    const failed = new Error('Transaction signed but broadcast failed:\nFull signed tx hex (2 bytes):\nabcd');
    const sentence = 'Transaction signed but broadcast failed: no broadcast server could be reached (this computer may be offline; Timeout connecting to wss://e.example). No server was handed the transaction, so the money has not left the wallet.';
    const w = wallet({ signTransaction: vi.fn(async () => Promise.reject(failed)), broadcastTold: (e) => (e === failed ? sentence : null) });
    const { fake } = open(w);
    await toStep5();
    click('Create & Mint Velm');
    expect(await screen.findByText(sentence)).toBeTruthy();
    expect(document.body.textContent).not.toContain('abcd');
    expect(fake.callsOf('finalize_velm_mint')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'Create & Mint Velm' })).toBeTruthy();
  });

  it('a pending mint is discarded only when the user confirms it', async () => {
    const { fake } = open(wallet(), { replies: { finalize_velm_mint: { error: 'not yet' } } });
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByRole('button', { name: 'Retry Finalize' });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByText('Discard and mint again'));
    expect(screen.getByRole('button', { name: 'Retry Finalize' })).toBeTruthy();
    fireEvent.click(screen.getByText('Discard and mint again'));
    expect(confirm).toHaveBeenCalledTimes(2);
    click('Create & Mint Velm');
    await waitFor(() => expect(fake.callsOf('prepare_velm_mint')).toHaveLength(2));
  });
});

describe('a mint broadcast but not finalized', () => {
  it('reads as being finalized in the dialog and on the dashboard while the finalization runs', async () => {
    let answer: (v: unknown) => void = () => undefined;
    const { fake } = open(wallet({ signTransaction: vi.fn(async () => ({ signedTransaction: 'hex', signedTransactionHash: 'tx-5' })) }), {
      handlers: { finalize_velm_mint: () => new Promise((r) => (answer = r)) },
    });
    fake.setReply('list_velms', { result: [] });
    fakeDashboard();
    const dialog = screen.getAllByRole('dialog', { name: 'Create New Velm' })[0];
    await toStep5();
    click('Create & Mint Velm');
    await within(dialog).findByText(/the velm is being finalized/);
    // One gear: the button's own while it is busy.
    expect(within(dialog).getByRole('button', { name: /Finalizing\.\.\./ }).textContent).toBe('⚙️Finalizing...');
    expect(dialog.textContent).not.toContain('not finalized yet');
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByText('Finalizing mint: Lyra')).toBeTruthy();
    expect(within(offer).getByRole('status').textContent).toBe('Finalizing...');
    expect(offer.textContent!.match(/⚙️/g)).toHaveLength(1);
    expect(within(offer).queryByRole('button', { name: 'Finish Mint' })).toBeNull();
    await act(async () => answer(velm('v-new')));
    await screen.findByText('Velm Minted!');
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Unfinished transactions' })).toBeNull());
  });

  it('offers the retry and "Finish Mint" once a finalization failed', async () => {
    const { fake } = open(wallet(), { replies: { finalize_velm_mint: { error: 'offline' } } });
    fake.setReply('list_velms', { result: [] });
    fakeDashboard();
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByRole('button', { name: 'Retry Finalize' });
    expect(screen.getByText(/not finalized yet/)).toBeTruthy();
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByRole('button', { name: 'Finish Mint' })).toBeTruthy();
  });

  it('is kept over a restart, offered on the dashboard with the same ids, and holds off the backup clean-up', async () => {
    const { fake } = open(wallet({ signTransaction: vi.fn(async () => ({ signedTransaction: 'hex', signedTransactionHash: 'tx-7' })) }), {
      replies: { finalize_velm_mint: { error: 'Sidecar process terminated' } },
    });
    await toStep5();
    click('Create & Mint Velm');
    await screen.findByRole('button', { name: 'Retry Finalize' });
    expect(JSON.parse(localStorage.getItem(UNFINISHED_BROADCASTS_KEY) ?? '[]')).toEqual([
      { kind: 'mint', userId: 'ada', pendingId: 'pend-1', txid: 'tx-7', velmId: 'v-new', name: 'Lyra' },
    ]);

    // A restart: nothing of the page is left but its storage.
    cleanup();
    useUnfinishedBroadcasts.setState({ records: [] });
    fake.setReply('finalize_velm_mint', [{ error: 'still offline' }, { result: velm('v-new') }]);
    fake.setReply('plugin:dialog|save', { result: '/home/ada/ada.velm-backup' });
    fake.setReply('export_account_backup', { result: { success: true, file_path: '/home/ada/ada.velm-backup', velm_count: 1 } });
    fake.setReply('cleanup_incomplete_velms', { result: { success: true, deleted_count: 1 } });
    fake.setReply('list_velms', { result: [] });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render(
      <ProvideFeatureApi name="wallet-connection" value={wallet({ connected: false, address: null })}>
        <DashboardPane />
      </ProvideFeatureApi>,
    );
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByText('Unfinished mint: Lyra')).toBeTruthy();
    expect(offer.textContent).toContain('tx-7');

    // A file backup meanwhile leaves the unfinished velm alone.
    await act(async () => {
      expect(await backupAccountToFile()).toBe(true);
    });
    expect(fake.callsOf('export_account_backup')).toHaveLength(1);
    expect(fake.callsOf('cleanup_incomplete_velms')).toHaveLength(0);

    fireEvent.click(within(offer).getByRole('button', { name: 'Finish Mint' }));
    const dialog = await screen.findByRole('dialog', { name: 'Create New Velm' });
    // The blank form is not the mint's: only its name is shown.
    expect(within(dialog).getByText(/started in an earlier session/)).toBeTruthy();
    expect(within(dialog).queryByText('AI Model:')).toBeNull();
    // Without a connected wallet: only the finalization is left, nothing is prepared or signed.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retry Finalize' }));
    expect(await screen.findByText('Failed to create Velm: still offline')).toBeTruthy();
    expect(localStorage.getItem(UNFINISHED_BROADCASTS_KEY)).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Retry Finalize' }));
    await screen.findByText('Velm Minted!');
    expect(fake.callsOf('prepare_velm_mint')).toHaveLength(1);
    expect(fake.callsOf('finalize_velm_mint').map((c) => c.args)).toEqual([
      { userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-7', password: 'secret' },
      { userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-7', password: 'secret' },
      { userId: 'ada', pendingId: 'pend-1', mintTxid: 'tx-7', password: 'secret' },
    ]);
    // Finalized: the record is gone, the offer too, and the next backup cleans up again.
    expect(localStorage.getItem(UNFINISHED_BROADCASTS_KEY)).toBeNull();
    expect(screen.queryByRole('region', { name: 'Unfinished transactions' })).toBeNull();
    await act(async () => {
      await backupAccountToFile();
    });
    expect(fake.callsOf('cleanup_incomplete_velms')).toHaveLength(1);
  });
});

describe('the model shown is the model minted', () => {
  const catalogue: ModelCatalogueApi = {
    ...emptyModelCatalogue,
    isLoaded: true,
    providers: [{ value: 'ollama', label: 'Ollama (Local)' }, { value: 'openai', label: 'OpenAI' }],
    models: {
      ollama: [{ value: 'llama3.2', label: 'Llama 3.2' }, { value: 'mistral:7b', label: 'Mistral 7B' }],
      openai: [{ value: 'gpt-5.4', label: 'GPT-5.4' }, { value: 'gpt-4o', label: 'GPT-4o' }],
    },
    defaults: { ollama: 'llama3.2', openai: 'gpt-4o' },
    getModelsForProvider: (p) => catalogue.models[p] ?? [],
    getDefaultModel: (p) => catalogue.defaults[p] ?? '',
  };

  function Opener({ w }: { w: WalletConnectionApi }) {
    const [isOpen, setOpen] = useState(true);
    return (
      <ProvideFeatureApi name="model-catalogue" value={catalogue}>
        <ProvideFeatureApi name="wallet-connection" value={w}>
          <button onClick={() => setOpen(true)}>+ New Velm</button>
          <CreateVelmModal isOpen={isOpen} onClose={() => setOpen(false)} onCreate={vi.fn()} />
        </ProvideFeatureApi>
      </ProvideFeatureApi>
    );
  }

  const chosen = () => within(screen.getByText('AI Model').closest('label') as HTMLElement).getByRole('option', { selected: true }).textContent;
  const toStep2 = () => {
    fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
    fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
    click('Next');
  };
  const mintedModels = (fake: ReturnType<typeof installFakeBridge>) => fake.callsOf('prepare_velm_mint').map((c) => (c.args as { aiModel: string }).aiModel);

  it('every opening shows the default as chosen, and mints, names and shows that one; a provider change takes its default', async () => {
    const fake = installFakeBridge({ replies });
    useAuthStore.getState().login('ada', '/data', 'secret');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    render(<Opener w={wallet()} />);

    // First opening: a model picked by the user is the one minted.
    toStep2();
    expect(chosen()).toBe('Llama 3.2');
    fireEvent.click(screen.getByRole('option', { name: 'Mistral 7B' }));
    click('Back');
    await toStep5();
    expect(screen.getByText('AI Model:').parentElement?.textContent).toContain('Mistral 7B');
    click('Create & Mint Velm');
    await screen.findByText('Velm Minted!');
    expect(screen.getByText(/^AI: /).textContent).toContain('Mistral 7B');
    click('Done');

    // Second opening: nothing picked, so the provider's default is shown, named and minted.
    click('+ New Velm');
    toStep2();
    expect(chosen()).toBe('Llama 3.2');
    // Another provider: its default, and the earlier provider's again on the way back.
    fireEvent.click(screen.getByRole('button', { name: 'AI Provider' }));
    fireEvent.click(screen.getByRole('option', { name: 'OpenAI' }));
    expect(chosen()).toBe('GPT-4o');
    click('Back');
    await toStep5();
    expect(screen.getByText('AI Model:').parentElement?.textContent).toBe('AI Model: OpenAI - GPT-4o');
    click('Create & Mint Velm');
    await screen.findByText('Velm Minted!');
    expect(screen.getByText(/^AI: /).textContent).toBe('AI: OpenAI / GPT-4o');
    expect(mintedModels(fake)).toEqual(['mistral:7b', 'gpt-4o']);
  });
});
