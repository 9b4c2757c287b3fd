// Every dialog in its one frame: opened from a button, it takes the focus, keeps Tab inside, closes
// on Escape and gives the focus back to the button; a dialog whose run cannot be stopped stays.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DeleteVelmDialog } from './agents/DeleteVelmDialog';
import { CreateVelmModal } from './agents/create/CreateVelmModal';
import { AvatarCropDialog } from './agents/dashboard/AvatarCropDialog';
import { DashboardRestoreDialog } from './accounts/backup/DashboardRestoreDialog';
import { LoginRestoreFile } from './accounts/backup/LoginRestoreFile';
import VelmIpfsBackupDialog from './accounts/backup/VelmIpfsBackupDialog';
import { Dialog, DialogLayerContext, focusableIn } from './common/Dialog';
import { NoticeDialog } from './common/NoticeDialog';
import { SaveConversationDialog } from './memory/SaveConversationDialog';
import { ModelSettingsModal } from './models/ModelSettingsModal';
import { IntroductionDialog } from './relationships/connect/IntroductionDialog';
import { useAuthStore } from './shell/AuthStore';
import { installFakeBridge } from './shell/fakeBridge';
import { velm } from './test/fixtures';

vi.mock('react-easy-crop', () => ({ default: () => <div data-testid="cropper" /> }));

type Close = () => void;
interface Case {
  name: string;
  /** The dialog's accessible name (the overlay's, or its card's). */
  label: string;
  dialog: (close: Close) => ReactNode;
  /** The field that takes the focus on opening, when it is not the dialog's first. */
  focused?: string;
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
];

/** A page with a button that opens the dialog and a field after it; the dialog drawn in a layer. */
function Page({ dialog }: { dialog: (close: Close) => ReactNode }) {
  const [open, setOpen] = useState(false);
  const [layer, setLayer] = useState<HTMLDivElement | null>(null);
  return (
    <DialogLayerContext.Provider value={layer}>
      <div className="frame">
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <input aria-label="behind" />
        {open && layer && dialog(() => setOpen(false))}
        <div ref={setLayer} />
      </div>
    </DialogLayerContext.Provider>
  );
}

function openPage(dialog: Case['dialog']) {
  installFakeBridge({ replies: { get_configured_api_keys: { result: { providers: [] } }, get_available_models: { error: 'offline' } } });
  useAuthStore.getState().login('ada', '/data', 'secret');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  render(<Page dialog={dialog} />);
  const opener = screen.getByRole('button', { name: 'Open' });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

const named = (label: string) => screen.queryByRole('dialog', { name: label }) ?? screen.queryByRole('alertdialog', { name: label });

describe('every dialog', () => {
  it.each(CASES)('$name: takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async ({ label, dialog, focused }) => {
    const opener = openPage(dialog);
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
