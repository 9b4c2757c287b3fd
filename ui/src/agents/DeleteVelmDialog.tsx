import { useState } from 'react';
import { Dialog } from '../common/Dialog';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { failureAsText, isLostAnswer, lostAnswer } from '../common/failure';
import { failureText, plainReason } from '../common/plainError';
import { command } from '../shell/commands';
import { forgetVelmApprovals } from './forgetApprovals';
import { formatBch } from './dashboard/helpers';
import type { Velm } from '../shell/generated/commands';
import { ClosingNotice } from '../common/ClosingNotice';
import { useProgramClosing } from '../shell/ClosingStore';

export interface DeleteVelmDialogProps {
  velm: Velm;
  userId: string;
  sessionPassword: string;
  onClose: () => void;
  onReload: () => void;
}

/** The alert text for a finished deletion that swept funds: sats shown as BCH with eight decimals. */
export function sweptText(sweptSats: number): string {
  return `Swept ${formatBch(sweptSats)} BCH before deletion.`;
}

/**
 * The alert text for a deletion whose call failed. A deletion (and the sweep before it) is never
 * sent again: when its answer was lost it may have been carried out, so the text says where to
 * look before trying again, with the bridge's own text under Details.
 */
export function deleteFailedText(name: string, sweepAddress: string, failure: unknown): string {
  if (!isLostAnswer(failure)) return failureAsText({ sentence: failureText('Error deleting velm', failure), details: plainReason(failure).details });
  const lost = sweepAddress
    ? lostAnswer(
        `The deletion of ${name}, with the sweep of its wallet to ${sweepAddress},`,
        `the dashboard (a deleted velm is gone from it) and the history of the wallet ${sweepAddress}`,
        failure,
      )
    : lostAnswer(`The deletion of ${name}`, 'the dashboard (a deleted velm is gone from it)', failure);
  return failureAsText({ ...lost, sentence: `Error deleting velm: ${lost.sentence}` });
}

export function DeleteVelmDialog({ velm, userId, sessionPassword, onClose, onReload }: DeleteVelmDialogProps) {
  const [sweepAddress, setSweepAddress] = useState('');
  const [password, setPassword] = useState('');
  const [deleting, setDeleting] = useState(false);
  const closing = useProgramClosing();

  const close = () => {
    setSweepAddress('');
    setPassword('');
    onClose();
  };

  const remove = async () => {
    setDeleting(true);
    try {
      const reply = await command('delete_velm', {
        userId,
        velmId: velm.velm_id,
        password,
        sweepAddress: sweepAddress === '' ? null : sweepAddress,
      });
      if (reply.success) {
        // Deleted through this program: the marks of its approved spends go with it.
        await forgetVelmApprovals(userId, velm.velm_id);
        if ((reply.swept_sats ?? 0) > 0) window.alert(sweptText(reply.swept_sats ?? 0));
      } else {
        console.error('Failed to delete velm:', reply.error);
        window.alert(failureText('Failed to delete velm', reply.error));
      }
    } catch (error) {
      console.error('Error deleting velm:', error);
      window.alert(deleteFailedText(velm.name, sweepAddress, error));
    } finally {
      setDeleting(false);
      close();
      onReload();
    }
  };

  return (
    <Dialog label="Delete Velm" onClose={close} busy={deleting}>
      <GlassCard variant="elevated" className="modal-card">
        <h2 className="modal-heading text-accent-danger">⚠️ Delete Velm?</h2>
        <p className="modal-text">
          Are you sure you want to delete <strong className="text-accent-danger">{velm.name}</strong>? This will permanently
          delete all of its data, including memory blocks, relationships, and cryptographic keys. This action cannot be
          undone.
        </p>
        <label className="modal-field">
          <span>BCH address to sweep remaining funds to (optional):</span>
          <input
            className="glass-input"
            value={sweepAddress}
            placeholder="bitcoincash:q... (leave empty if no funds)"
            onChange={(e) => setSweepAddress(e.target.value)}
          />
        </label>
        <label className="modal-field">
          <span>Enter your master password to confirm:</span>
          <input
            className="glass-input"
            type="password"
            value={password}
            placeholder="Master password"
            autoFocus
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <ClosingNotice />
        <div className="modal-actions">
          <GlassButton variant="ghost" onClick={close}>
            Cancel
          </GlassButton>
          <GlassButton variant="danger" disabled={password !== sessionPassword || deleting || closing} onClick={remove}>
            {deleting ? 'Deleting...' : 'Delete Velm'}
          </GlassButton>
        </div>
      </GlassCard>
    </Dialog>
  );
}
