// The interface's own message box (in place of the web view's native alert): a heading, the
// message in plain words with its details, and an OK button; Escape closes it too.
import { Dialog } from './Dialog';
import { ErrorText } from './ErrorText';
import { GlassButton } from './GlassButton';

export function NoticeDialog({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  return (
    <Dialog onClose={onClose}>
      <div className="glass-card shadow-glass-hover modal-card" role="alertdialog" aria-label={title}>
        <h2 className="modal-heading">{title}</h2>
        <div className="modal-text">
          <ErrorText text={text} />
        </div>
        <div className="modal-actions">
          <GlassButton onClick={onClose}>OK</GlassButton>
        </div>
      </div>
    </Dialog>
  );
}
