// The session's confirmation dialogs (anchor, discard) and the overlay while it is anchored.
import { Dialog } from '../../common/Dialog';
import type { Velm } from '../../shell/generated/commands';
import { blocksText } from '../systemState/format';
import { num } from './BlockListParts';
import type { BlockBrowserState } from './useBlockBrowser';
import type { SessionActions } from './useSessionActions';

export function SessionDialogs({ velm, browser, actions }: { velm: Velm; browser: BlockBrowserState; actions: SessionActions }) {
  const { sessionBlocks, multi, shown } = browser;
  const { dialog, setDialog } = actions;
  const multiList = [...multi].sort((a, b) => b - a);
  const shownNegative = shown !== null && num(shown.block.block_number) < 0;
  return (
    <>
      {dialog === 'anchor' && (
        <Dialog label="Anchor Session" onClose={() => setDialog(null)}>
          <div className="glass-card modal-card">
            <h2 className="modal-heading">⚓ Anchor Session to Chain?</h2>
            <p>
              Session Blocks to Anchor: <strong>{blocksText(sessionBlocks.length)}</strong>
            </p>
            <p className="modal-text">
              This will permanently commit {sessionBlocks.length} session block{sessionBlocks.length === 1 ? '' : 's'} to {velm.name}'s memory
              chain. These memories will become part of their permanent identity and cannot be undone.
            </p>
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-ghost" onClick={() => setDialog(null)}>
                Cancel
              </button>
              <button type="button" className="glass-button glass-button-primary" onClick={() => void actions.confirmAnchor()}>
                ⚓ Anchor to Chain
              </button>
            </div>
          </div>
        </Dialog>
      )}
      {dialog === 'discard' && (
        <Dialog label="Discard Session Blocks" onClose={() => setDialog(null)}>
          <div className="glass-card modal-card">
            <h2 className="modal-heading">⚠️ Discard Session Blocks?</h2>
            {multi.size > 0 ? (
              <>
                <p>
                  Selected Blocks: {blocksText(multi.size)} selected
                </p>
                <p>
                  {multiList.slice(0, 5).map((n) => `#${n}`).join(', ')}
                  {multiList.length > 5 && ` +${multiList.length - 5} more`}
                </p>
                <p className="modal-text">
                  You can discard the {multi.size} selected block{multi.size === 1 ? '' : 's'} or all {sessionBlocks.length} session blocks. This
                  action cannot be undone.
                </p>
              </>
            ) : shownNegative ? (
              <>
                <p>
                  Selected Block: Block #{num(shown?.block.block_number)} ({shown?.block.block_type})
                </p>
                <p className="modal-text">
                  You can discard the selected session block or all {sessionBlocks.length} session blocks. This action cannot be undone.
                </p>
              </>
            ) : (
              <p className="modal-text">Are you sure you want to discard all {sessionBlocks.length} session blocks? This action cannot be undone.</p>
            )}
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-ghost" onClick={() => setDialog(null)}>
                Cancel
              </button>
              {(multi.size > 0 || shownNegative) && (
                <button type="button" className="glass-button glass-button-danger" onClick={() => void actions.discardSelected()}>
                  Discard {multi.size > 0 ? `${multi.size} ` : ''}Selected
                </button>
              )}
              <button type="button" className="glass-button glass-button-danger" onClick={() => void actions.discardAll()}>
                Discard All
              </button>
            </div>
          </div>
        </Dialog>
      )}
      {actions.anchoring && (
        <div className="modal-overlay" role="status">
          <div className="glass-card modal-card bb-anchoring">
            <div className="bb-notice-icon">⚓</div>
            <h3>Anchoring Blocks...</h3>
            <p>Converting session blocks to permanent blockchain entries.</p>
            <div className="bb-bar" />
          </div>
        </div>
      )}
    </>
  );
}
