import { GlassButton } from '../common/GlassButton';
import { Placeholder } from '../common/Placeholder';
import type { ExitDialogProps } from '../shell/slots';

export type SaveConversationDialogProps = ExitDialogProps;

/** The exit dialog: anchors or discards the open sessions, then hands back to the frame. */
export function SaveConversationDialog({ userId, velms, onComplete, onCancel }: SaveConversationDialogProps) {
  return (
    <div className="modal-overlay" role="dialog" aria-label="SaveConversationDialog">
      <Placeholder name="SaveConversationDialog" inputs={{ userId, velms }}>
        <div className="placeholder-actions">
          <GlassButton onClick={onComplete}>Done</GlassButton>
          <GlassButton variant="ghost" onClick={onCancel}>
            Cancel
          </GlassButton>
        </div>
      </Placeholder>
    </div>
  );
}
