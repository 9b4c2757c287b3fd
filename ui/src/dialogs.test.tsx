// Every dialog in its one frame: opened from a button, it takes the focus, keeps Tab inside, closes
// on Escape and gives the focus back to the button; a dialog whose run cannot be stopped stays.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ResetDialog } from './agents/dashboard/ResetDialog';
import { DeleteVelmDialog } from './agents/DeleteVelmDialog';
import { CreateVelmModal } from './agents/create/CreateVelmModal';
import { initialForm } from './agents/create/createState';
import { CropDialog } from './agents/create/steps/CropDialog';
import { MintedView } from './agents/create/steps/MintedView';
import { AvatarCropDialog } from './agents/dashboard/AvatarCropDialog';
import { ScanWalletDialog } from './agents/scan/ScanWalletDialog';
import { useWalletScan } from './agents/scan/useWalletScan';
import { TransferVelmDialog } from './agents/transfer/TransferVelmDialog';
import { useTransfer } from './agents/transfer/useTransfer';
import { useBackupActivity } from './accounts/backup/accountBackup';
import DashboardBackupTools from './accounts/backup/DashboardBackupTools';
import { DashboardRestoreDialog } from './accounts/backup/DashboardRestoreDialog';
import { LoginRestoreFile } from './accounts/backup/LoginRestoreFile';
import { LoginRestoreIpfs } from './accounts/backup/LoginRestoreIpfs';
import VelmIpfsBackupDialog from './accounts/backup/VelmIpfsBackupDialog';
import { RunningWritesDialog } from './app/RunningWritesDialog';
import { Dialog, DialogLayerContext, focusableIn } from './common/Dialog';
import { NoticeDialog } from './common/NoticeDialog';
import { SaveConversationDialog } from './memory/SaveConversationDialog';
import { SessionDialogs } from './memory/blocks/SessionDialogs';
import type { BlockBrowserState } from './memory/blocks/useBlockBrowser';
import type { SessionActions } from './memory/blocks/useSessionActions';
import { ModelSettingsModal } from './models/ModelSettingsModal';
import { ClearanceOverridesDialog } from './relationships/card/ClearanceOverridesDialog';
import { ClearanceSelector } from './relationships/card/ClearanceSelector';
import { DEFAULT_CLEARANCE_PROFILES } from './relationships/tables';
import { IntroductionDialog } from './relationships/connect/IntroductionDialog';
import { useAuthStore } from './shell/AuthStore';
import { ProvideFeatureApi } from './shell/featureApis';
import { installFakeBridge, type FakeReply } from './shell/fakeBridge';
import { velm } from './test/fixtures';
import { noWalletConnection, type WalletConnectionApi } from './wallet/connectionApi';
import { WalletSecurityModal } from './wallet/security/WalletSecurityModal';

vi.mock('react-easy-crop', () => ({
  default: function Cropper({ onCropComplete }: { onCropComplete?: (a: object, p: object) => void }) {
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stand-in reports once, on mount
    useEffect(() => onCropComplete?.({}, { x: 0, y: 0, width: 100, height: 100 }), []);
    return <div data-testid="cropper" />;
  },
}));
vi.mock('./agents/create/crop', () => ({ cropAvatarImage: vi.fn(async () => 'iVBORw0KGgo=') }));

type Close = () => void;
interface Case {
  name: string;
  /** The dialog's accessible name (the overlay's, or its card's). */
  label: string;
  dialog: (close: Close) => ReactNode;
  /** The field that takes the focus on opening, when it is not the dialog's first. */
  focused?: string;
  /** The button that opens it, when what is drawn carries its own (a toolbar); `dialog` is then
   *  drawn from the start and its `close` is not used. */
  opener?: string;
}

const WALLET: WalletConnectionApi = { ...noWalletConnection, connected: true, address: 'bitcoincash:qownerwallet' };

/** The dashboard's wallet scan as the dashboard holds it: its state, with the wallet connected. */
function ScanHost({ close }: { close: Close }) {
  const state = useWalletScan({ userId: 'ada', password: 'secret', pinataConfigured: true });
  return (
    <ProvideFeatureApi name="wallet-connection" value={WALLET}>
      <ScanWalletDialog state={{ ...state, close: () => (state.close(), close()) }} />
    </ProvideFeatureApi>
  );
}

/** A velm's transfer, opened for Nova. */
function TransferHost({ close }: { close: Close }) {
  const state = useTransfer({ userId: 'ada', password: 'secret', wallet: WALLET });
  useEffect(() => state.openFor(velm('nova')), []); // eslint-disable-line react-hooks/exhaustive-deps -- opens once, on mount
  return (
    <ProvideFeatureApi name="wallet-connection" value={WALLET}>
      {state.open && <TransferVelmDialog state={{ ...state, cancel: () => (state.cancel(), close()) }} />}
    </ProvideFeatureApi>
  );
}

/** The session dialogs of the memory view, one of them open. */
function sessionDialog(which: 'anchor' | 'discard', close: Close) {
  const browser = { sessionBlocks: [], multi: new Set<number>(), shown: null } as unknown as BlockBrowserState;
  const actions = {
    dialog: which,
    setDialog: (d: string | null) => d === null && close(),
    anchoring: false,
    confirmAnchor: async () => undefined,
    discardSelected: async () => undefined,
    discardAll: async () => undefined,
  } as unknown as SessionActions;
  return <SessionDialogs velm={velm('nova')} browser={browser} actions={actions} />;
}

const noPools = { modelLocked: true, lockedToModel: null, revolverMode: false, revolverModePool: [], autonomousMode: false, autonomousModePool: [] };

const CASES: Case[] = [
  {
    name: 'Delete Velm',
    label: 'Delete Velm',
    dialog: (close) => <DeleteVelmDialog velm={velm('nova')} userId="ada" sessionPassword="secret" onClose={close} onReload={() => undefined} />,
    focused: 'Master password',
  },
  {
    name: 'Model Settings',
    label: 'Model Settings',
    dialog: (close) => (
      <ModelSettingsModal isOpen velmId="nova" velmName="Nova" currentModel="gpt-5" {...noPools} onClose={close} onUpdate={() => undefined} />
    ),
  },
  { name: 'Create New Velm', label: 'Create New Velm', dialog: (close) => <CreateVelmModal isOpen onClose={close} onCreate={async () => undefined} />, focused: 'e.g., Athena, Hermes, Apollo...' },
  { name: 'Restore from Backup', label: 'Restore from Backup', dialog: (close) => <DashboardRestoreDialog pinataConfigured onClose={close} /> },
  { name: 'Restore from Local File', label: 'Restore from Local File', dialog: (close) => <LoginRestoreFile onClose={close} onRestored={() => undefined} /> },
  { name: 'a velm to IPFS', label: 'Backup Nova to IPFS', dialog: (close) => <VelmIpfsBackupDialog velmId="nova" velmName="Nova" onClose={close} /> },
  { name: 'the notice', label: 'Backup failed', dialog: (close) => <NoticeDialog title="Backup failed" text="The disk is full." onClose={close} /> },
  {
    name: 'the exit dialog',
    label: 'SaveConversationDialog',
    dialog: (close) => <SaveConversationDialog userId="ada" password="secret" velms={[velm('nova')]} onComplete={() => undefined} onCancel={close} />,
  },
  {
    name: 'an introduction',
    label: 'Send Introduction to Orion',
    dialog: (close) => (
      <IntroductionDialog
        entry={{ velm_id: 'orion', name: 'Orion' } as never}
        message="Hello"
        aiGenerated={false}
        composing={false}
        loading={false}
        onChange={() => undefined}
        onCancel={close}
        onSend={() => undefined}
      />
    ),
  },
  { name: 'the avatar crop', label: 'Crop Avatar', dialog: (close) => <AvatarCropDialog image="/a.png" color="#00ff88" saving={false} onCancel={close} onSave={() => undefined} /> },
  { name: 'Scan Wallet', label: 'Scan Wallet', dialog: (close) => <ScanHost close={close} /> },
  { name: 'Transfer', label: 'Transfer Nova', dialog: (close) => <TransferHost close={close} />, focused: 'bitcoincash:qz...' },
  {
    name: 'Wallet Security',
    label: 'Wallet Security',
    dialog: (close) => (
      <WalletSecurityModal
        isOpen
        velm={velm('nova')}
        velms={[velm('nova'), velm('orion', { wallet_address: 'bitcoincash:porion' })]}
        walletSecurity={{ addresses_with_keys: [], whitelists: {} }}
        userId="ada"
        password="secret"
        onClose={close}
        onSave={() => undefined}
      />
    ),
  },
  {
    name: 'Clearance Overrides',
    label: 'Clearance Overrides',
    dialog: (close) => (
      <ClearanceOverridesDialog
        isOpen
        entityId="e1"
        entityName="Orion"
        currentProfile="social"
        currentFieldGrants={[]}
        currentFieldDenials={[]}
        velmId="nova"
        userId="ada"
        password="secret"
        onClose={close}
        onSave={() => undefined}
      />
    ),
  },
  { name: 'Restore from IPFS', label: 'Restore from IPFS', dialog: (close) => <LoginRestoreIpfs onClose={close} onRestored={() => undefined} /> },
  { name: 'the toolbar\'s ☁ IPFS Backup', label: '☁ IPFS Backup', opener: '☁ IPFS Backup', dialog: () => <DashboardBackupTools pinataConfigured /> },
  { name: 'the toolbar\'s Backup', label: 'Backup', opener: 'Backup', dialog: () => <DashboardBackupTools pinataConfigured /> },
  { name: 'the toolbar\'s Restore', label: 'Restore from Backup', opener: 'Restore', dialog: () => <DashboardBackupTools pinataConfigured /> },
  {
    name: 'Reset velm',
    label: 'Reset Nova?',
    dialog: (close) => <ResetDialog velm={velm('nova', { name: 'Nova' })} resetting={false} onCancel={close} onConfirm={() => undefined} />,
  },
  { name: 'Anchor Session', label: 'Anchor Session', dialog: (close) => sessionDialog('anchor', close) },
  { name: 'Discard Session', label: 'Discard Session Blocks', dialog: (close) => sessionDialog('discard', close) },
  { name: 'Velm Minted', label: 'Velm Minted!', dialog: (close) => <MintedView form={{ ...initialForm(), name: 'Athena' }} onDone={close} /> },
  {
    name: 'the creation crop',
    label: 'Crop Avatar',
    dialog: (close) => <CropDialog source="/a.png" cropping={false} onCancel={close} onApply={() => undefined} />,
  },
  { name: 'Still Working', label: 'Still Working', dialog: (close) => <RunningWritesDialog names={['change_master_password']} onCancel={close} /> },
];

/** A page with a button that opens the dialog (or what carries its own) and a field after it; the
 *  dialog drawn in a layer. */
function Page({ dialog, ownOpener }: { dialog: (close: Close) => ReactNode; ownOpener: boolean }) {
  const [open, setOpen] = useState(false);
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  return (
    <DialogLayerContext.Provider value={layer}>
      <div className="frame">
        {!ownOpener && (
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
        )}
        <input aria-label="behind" />
        {(open || ownOpener) && layer && dialog(() => setOpen(false))}
        <div ref={setLayer} />
      </div>
    </DialogLayerContext.Provider>
  );
}

function openPage(dialog: Case['dialog'], ownOpener?: string, replies: Record<string, FakeReply> = {}) {
  const fake = installFakeBridge({
    replies: { get_configured_api_keys: { result: { providers: [] } }, get_available_models: { error: 'offline' }, ...replies },
  });
  useAuthStore.getState().login('ada', '/data', 'secret');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  render(<Page dialog={dialog} ownOpener={!!ownOpener} />);
  const opener = screen.getByRole('button', { name: ownOpener ?? 'Open' });
  opener.focus();
  fireEvent.click(opener);
  return { opener, fake };
}

const named = (label: string) => screen.queryByRole('dialog', { name: label }) ?? screen.queryByRole('alertdialog', { name: label });

describe('every dialog', () => {
  it.each(CASES)('$name: takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async ({ label, dialog, focused, opener: own }) => {
    const { opener } = openPage(dialog, own);
    const shown = await waitFor(() => named(label)!);
    const frame = shown.closest('.modal-overlay')!;
    // Over everything: in the layer, not beside the button it opened from.
    expect(frame.parentElement?.previousElementSibling).not.toBeNull();
    expect(frame.contains(document.activeElement)).toBe(true);
    if (focused) expect((document.activeElement as HTMLInputElement).placeholder).toBe(focused);

    // Tab from the last stop goes round to the first, Shift+Tab from the first to the last.
    const stops = focusableIn(frame as HTMLElement);
    expect(stops.length).toBeGreaterThan(0);
    stops[stops.length - 1].focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(stops[0]);
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(stops[stops.length - 1]);
    // Focus put behind it comes back in.
    act(() => screen.getByRole('textbox', { name: 'behind' }).focus());
    expect(frame.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(named(label)).toBeNull());
    expect(document.activeElement).toBe(opener);
  });
});

interface BusyCase extends Pick<Case, 'name' | 'label' | 'dialog' | 'opener'> {
  /** The command of the run that cannot be stopped; it never answers here. */
  command: string;
  /** Starts the run from the open dialog. */
  start: (dialog: HTMLElement) => void;
}

const press = (dialog: HTMLElement, name: string) => fireEvent.click(within(dialog).getByRole('button', { name }));

const BUSY: BusyCase[] = [
  {
    name: 'Delete Velm while it deletes',
    label: 'Delete Velm',
    dialog: CASES[0].dialog,
    command: 'delete_velm',
    start: (dialog) => {
      fireEvent.change(within(dialog).getByPlaceholderText('Master password'), { target: { value: 'secret' } });
      press(dialog, 'Delete Velm');
    },
  },
  {
    name: '☁ IPFS Backup while it uploads',
    label: '☁ IPFS Backup',
    opener: '☁ IPFS Backup',
    dialog: () => <DashboardBackupTools pinataConfigured />,
    command: 'export_account_backup_ipfs',
    start: (dialog) => press(dialog, 'Backup Now'),
  },
  {
    name: "a velm's IPFS backup while it uploads",
    label: 'Backup Nova to IPFS',
    dialog: (close) => <VelmIpfsBackupDialog velmId="nova" velmName="Nova" onClose={close} />,
    command: 'sync_velm_to_ipfs_backup',
    start: (dialog) => press(dialog, 'Backup to IPFS'),
  },
];

describe('a dialog whose run cannot be stopped', () => {
  afterEach(() => useBackupActivity.setState({ syncing: false, ipfsDialogOpen: false }));

  it.each(BUSY)('$name: Escape leaves it open and the focus inside', async ({ label, dialog, opener: own, command, start }) => {
    const { fake } = openPage(dialog, own, { [command]: { pending: true } });
    const shown = await waitFor(() => named(label)!);
    start(shown);
    await waitFor(() => expect(fake.callsOf(command)).toHaveLength(1));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(named(label)).not.toBeNull();
    expect(shown.closest('.modal-overlay')!.contains(document.activeElement)).toBe(true);
  });
});

describe('the dialog frame', () => {
  it('a dialog that takes the place of another gives the focus back to the first one\'s opener', () => {
    function Wizard() {
      const [page, setPage] = useState<'open' | 'steps' | 'done'>('open');
      return (
        <>
          <button type="button" onClick={() => setPage('steps')}>
            Open
          </button>
          {page === 'steps' && (
            <Dialog label="Steps" onClose={() => setPage('open')}>
              <button type="button" onClick={() => setPage('done')}>
                Finish
              </button>
            </Dialog>
          )}
          {page === 'done' && (
            <Dialog label="Done" onClose={() => setPage('open')}>
              <button type="button">OK</button>
            </Dialog>
          )}
        </>
      );
    }
    render(<Wizard />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    screen.getByRole('button', { name: 'Finish' }).focus();
    fireEvent.click(screen.getByRole('button', { name: 'Finish' }));
    expect(screen.getByRole('dialog', { name: 'Done' }).contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });


  it('ignores Escape and the backdrop while a run that cannot be stopped is going', () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <Dialog label="Restoring" onClose={onClose} busy closeOnBackdrop>
        <button type="button">Restore</button>
      </Dialog>,
    );
    const frame = screen.getByRole('dialog', { name: 'Restoring' });
    fireEvent.keyDown(screen.getByRole('button', { name: 'Restore' }), { key: 'Escape' });
    fireEvent.click(frame);
    expect(onClose).not.toHaveBeenCalled();
    // Once the run ended, both close it.
    rerender(
      <Dialog label="Restoring" onClose={onClose} closeOnBackdrop>
        <button type="button">Restore</button>
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByRole('button', { name: 'Restore' }), { key: 'Escape' });
    fireEvent.click(frame);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('closes only the dialog in front, and a list open inside a dialog before the dialog', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <Dialog label="Outer" onClose={outer}>
        <button type="button">Outer button</button>
        <Dialog label="Inner" onClose={inner}>
          <button type="button" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()}>
            List
          </button>
          <button type="button">Inner button</button>
        </Dialog>
      </Dialog>,
    );
    // The inner dialog took the focus.
    expect(screen.getByRole('dialog', { name: 'Inner' }).contains(document.activeElement)).toBe(true);
    // A control that used Escape itself (an open list) keeps the dialog open.
    fireEvent.keyDown(screen.getByRole('button', { name: 'List' }), { key: 'Escape' });
    expect(inner).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole('button', { name: 'Inner button' }), { key: 'Escape' });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it("keeps the keys typed in it from the window's own shortcuts", () => {
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    try {
      render(
        <Dialog label="Typing" onClose={() => undefined}>
          <input aria-label="field" />
        </Dialog>,
      );
      fireEvent.keyDown(screen.getByRole('textbox', { name: 'field' }), { key: '1' });
      fireEvent.keyDown(screen.getByRole('textbox', { name: 'field' }), { key: 'Escape' });
      expect(onWindowKey).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', onWindowKey);
    }
  });
});

/** The stacking order of the open overlays: each one's z-index, by its accessible name. */
function stacking(): Record<string, number> {
  const order: Record<string, number> = {};
  document.querySelectorAll<HTMLElement>('.modal-overlay').forEach((o) => {
    const name = o.getAttribute('aria-label') ?? o.querySelector('[aria-label]')?.getAttribute('aria-label') ?? '?';
    order[name] = Number(o.style.zIndex);
  });
  return order;
}

describe('dialogs opened from a dialog', () => {
  it('the creation dialog\'s crop lies in front of it and owns the focus and Escape until it closes', async () => {
    const w: WalletConnectionApi = { ...WALLET, publicKey: '02' + 'ab'.repeat(32), publicKeySource: 'wallet' };
    installFakeBridge({
      replies: {
        get_configured_api_keys: { result: { providers: ['pinata_jwt'] } },
        get_available_models: { error: 'offline' },
        'plugin:dialog|open': { result: '/home/ada/me.png' },
        save_cropped_avatar: { result: '/tmp/velms_avatars/c.png' },
      },
    });
    useAuthStore.getState().login('ada', '/data', 'secret');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    render(
      <ProvideFeatureApi name="wallet-connection" value={w}>
        <CreateVelmModal isOpen onClose={() => undefined} onCreate={async () => undefined} />
      </ProvideFeatureApi>,
    );
    fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
    fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    const upload = (await screen.findByText('📁 Upload Avatar Image')).closest('button')!;
    upload.focus();
    fireEvent.click(upload);
    const crop = await screen.findByRole('dialog', { name: 'Crop Avatar' });

    const z = stacking();
    expect(z['Crop Avatar']).toBeGreaterThan(z['Create New Velm']);
    expect(crop.contains(document.activeElement)).toBe(true);
    // Focus put on the creation card behind comes back into the crop.
    act(() => screen.getByRole('button', { name: 'Back' }).focus());
    expect(crop.contains(document.activeElement)).toBe(true);
    // Escape closes the crop alone: the creation dialog stays on its step, the focus back on the
    // button that opened the crop.
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Crop Avatar' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Create New Velm' })).toBeTruthy();
    expect(screen.getByText('Favorite Color (for glow effects)')).toBeTruthy();
    expect(document.activeElement).toBe(upload);

    // Opened again, "Apply Crop" sets the avatar and gives the focus back into the creation dialog.
    fireEvent.click(upload);
    const again = await screen.findByRole('dialog', { name: 'Crop Avatar' });
    await waitFor(() => {
      if (screen.queryByRole('dialog', { name: 'Crop Avatar' })) fireEvent.click(within(again).getByRole('button', { name: 'Apply Crop' }));
      expect(screen.queryByText('Remove uploaded file')).not.toBeNull();
    });
    expect(screen.getByRole('dialog', { name: 'Create New Velm' }).contains(document.activeElement)).toBe(true);
  });

  it("the creation dialog's voice list lies over the card, and Escape closes the list alone", async () => {
    installFakeBridge({ replies: { get_configured_api_keys: { result: { providers: [] } }, get_available_models: { error: 'offline' } } });
    useAuthStore.getState().login('ada', '/data', 'secret');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const onClose = vi.fn();
    render(<CreateVelmModal isOpen onClose={onClose} onCreate={async () => undefined} />);
    fireEvent.change(screen.getByPlaceholderText('e.g., Athena, Hermes, Apollo...'), { target: { value: 'Lyra' } });
    fireEvent.change(screen.getByPlaceholderText("Describe your Velm's purpose, personality, and expertise..."), { target: { value: 'Curious.' } });
    for (let i = 0; i < 2; i++) fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Voice & Blockchain Configuration');
    const dialog = screen.getByRole('dialog', { name: 'Create New Velm' });
    const voice = within(dialog).getAllByRole('button').find((b) => b.classList.contains('create-voice-button'))!;
    voice.focus();
    fireEvent.click(voice);
    const list = screen.getByRole('listbox');
    // In the overlay, beside the card (whose scrolling body would cut it), not inside it.
    expect(list.parentElement).toBe(dialog);
    expect(dialog.querySelector('.create-card')!.contains(list)).toBe(false);
    fireEvent.keyDown(within(list).getAllByRole('option')[0], { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(voice);
    // The next Escape is the dialog's: with a name typed it asks before the draft goes.
    fireEvent.keyDown(voice, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(within(screen.getByRole('alertdialog', { name: 'Discard this velm?' })).getByRole('button', { name: 'Discard' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  function Stack({ nested, later }: { nested: boolean; later: boolean }) {
    const [inner, setInner] = useState(nested);
    return (
      <>
        <Dialog label="First" onClose={() => undefined}>
          <button type="button" onClick={() => setInner(true)}>
            Open inner
          </button>
          {inner && (
            <Dialog label="Inner" onClose={() => setInner(false)}>
              <button type="button">Inner button</button>
            </Dialog>
          )}
        </Dialog>
        {later && (
          <Dialog label="Later" onClose={() => undefined}>
            <button type="button">Later button</button>
          </Dialog>
        )}
      </>
    );
  }

  it.each([
    ['one opened from a button of another', { nested: false, later: false }, ['First', 'Inner'], 'click'],
    ['one drawn inside another, both opening together', { nested: true, later: false }, ['First', 'Inner'], 'none'],
    ['one opened after a pair that opened together', { nested: true, later: true }, ['First', 'Inner', 'Later'], 'none'],
  ] as const)('%s: stacked by the order of opening, the last in front with the focus', (_name, props, order, open) => {
    const { rerender } = render(<Stack nested={props.nested} later={false} />);
    if (open === 'click') fireEvent.click(screen.getByRole('button', { name: 'Open inner' }));
    if (props.later) rerender(<Stack nested={props.nested} later />);
    const z = stacking();
    expect(Object.keys(z).sort((a, b) => z[a] - z[b])).toEqual(order);
    expect(new Set(Object.values(z)).size).toBe(order.length);
    expect(screen.getByRole('dialog', { name: order[order.length - 1] }).contains(document.activeElement)).toBe(true);
  });
});

describe('the focus given back', () => {
  it('Model Settings: to the button that opened it, though the press did not focus it', async () => {
    installFakeBridge({ replies: { get_available_models: { error: 'offline' }, get_configured_api_keys: { result: { providers: [] } } } });
    useAuthStore.getState().login('ada', '/data', 'secret');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Card() {
      const [open, setOpen] = useState<boolean | null>(null);
      return (
        <div className="frame">
          <button type="button" title="Model settings" onClick={() => setOpen(true)}>
            ⚙️
          </button>
          {open !== null && (
            <ModelSettingsModal isOpen={open} velmId="nova" velmName="Nova" currentModel="gpt-5" {...noPools} onClose={() => setOpen(false)} onUpdate={() => undefined} />
          )}
        </div>
      );
    }
    render(<Card />);
    const gear = screen.getByRole('button', { name: '⚙️' });
    for (const close of ['Escape', 'Close', 'backdrop'] as const) {
      // A pointer's press and click, as a web view that does not focus a pressed button gives them.
      fireEvent.pointerDown(gear);
      fireEvent.mouseDown(gear);
      fireEvent.click(gear);
      const shown = await screen.findByRole('dialog', { name: 'Model Settings' });
      expect(shown.contains(document.activeElement)).toBe(true);
      if (close === 'Escape') fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      if (close === 'Close') fireEvent.click(within(shown).getByRole('button', { name: 'Close' }));
      if (close === 'backdrop') fireEvent.click(shown);
      expect(screen.queryByRole('dialog', { name: 'Model Settings' })).toBeNull();
      expect(document.activeElement, `closed by ${close}`).toBe(gear);
    }
  });

  it('Clearance Overrides: to the clearance button whose menu opened it (the menu row is gone)', async () => {
    installFakeBridge({ replies: {} });
    function Card() {
      const [overrides, setOverrides] = useState(false);
      return (
        <div className="frame">
          <ClearanceSelector
            entityId="e1"
            currentProfile="public"
            profiles={DEFAULT_CLEARANCE_PROFILES}
            velmId="nova"
            userId="ada"
            password="pw"
            onClearanceChange={() => undefined}
            onOpenAdvanced={() => setOverrides(true)}
          />
          {overrides && (
            <ClearanceOverridesDialog
              isOpen
              entityId="e1"
              entityName="Orion"
              currentProfile="public"
              currentFieldGrants={[]}
              currentFieldDenials={[]}
              velmId="nova"
              userId="ada"
              password="pw"
              onClose={() => setOverrides(false)}
              onSave={() => undefined}
            />
          )}
        </div>
      );
    }
    render(<Card />);
    const chip = screen.getByRole('button', { expanded: false });
    chip.focus();
    fireEvent.click(chip);
    const row = screen.getByRole('menuitem', { name: /Customize overrides/ });
    row.focus();
    fireEvent.pointerDown(row);
    fireEvent.click(row);
    const shown = await screen.findByRole('dialog', { name: 'Clearance Overrides' });
    expect(shown.contains(document.activeElement)).toBe(true);
    fireEvent.click(within(shown).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Clearance Overrides' })).toBeNull());
    expect(document.activeElement).toBe(chip);
  });

  it('a dialog that closes behind the one in front leaves the focus in front', () => {
    function Two({ first }: { first: boolean }) {
      return (
        <>
          {first && (
            <Dialog label="Behind" onClose={() => undefined}>
              <button type="button">Behind button</button>
            </Dialog>
          )}
          <Dialog label="Front" onClose={() => undefined}>
            <button type="button">Front button</button>
          </Dialog>
        </>
      );
    }
    const { rerender } = render(<Two first />);
    const front = screen.getByRole('button', { name: 'Front button' });
    expect(document.activeElement).toBe(front);
    rerender(<Two first={false} />);
    expect(document.activeElement).toBe(front);
  });
});
