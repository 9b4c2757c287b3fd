import { Placeholder } from '../common/Placeholder';

export interface CreateVelmModalProps {
  isOpen: boolean;
  onClose: () => void;
  onCreate: (data: unknown) => Promise<void>;
  onReload: () => void;
}

export function CreateVelmModal({ isOpen, onClose, onCreate, onReload }: CreateVelmModalProps) {
  if (!isOpen) return null;
  return (
    <div className="modal-overlay" role="dialog" aria-label="CreateVelmModal">
      <Placeholder name="CreateVelmModal" inputs={{ onCreate, onReload }}>
        <div className="placeholder-actions">
          <button type="button" className="glass-button glass-button-ghost glass-button-sm" onClick={onClose}>
            Close
          </button>
        </div>
      </Placeholder>
    </div>
  );
}
