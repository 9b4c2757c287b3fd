import { Dialog } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import type { Velm } from '../../shell/generated/commands';

/** Asks before a velm goes back to a fresh state, and says what goes and what stays. */
export function ResetDialog({ velm, resetting, onCancel, onConfirm }: { velm: Velm; resetting: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Dialog label={`Reset ${velm.name}?`} onClose={onCancel} busy={resetting}>
      <div className="modal-card glass-card">
        <h3 className="modal-heading">Reset {velm.name}?</h3>
        <p className="modal-text">This will reset the velm to a fresh state (like a new save slot).</p>
        <p className="modal-text">The following will be DELETED:</p>
        <ul className="modal-text">
          <li>All conversation blocks (except genesis)</li>
          <li>All relationships and evaluations</li>
          <li>All skill progress and history</li>
          <li>Semantic search index</li>
          <li>Snapshots and audio cache</li>
        </ul>
        <p className="modal-text">The genesis block, NFT info, and cryptographic identity will be preserved.</p>
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={resetting} onClick={onCancel}>
            Cancel
          </GlassButton>
          <GlassButton variant="danger" size="sm" disabled={resetting} onClick={onConfirm}>
            {resetting ? 'Resetting...' : 'Reset Velm'}
          </GlassButton>
        </div>
      </div>
    </Dialog>
  );
}
