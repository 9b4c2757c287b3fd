import { useState } from 'react';
import { type Area } from 'react-easy-crop';
import { AvatarCropFields } from '../AvatarCropFields';
import { Dialog } from '../../common/Dialog';

export interface AvatarCropDialogProps {
  image: string;
  color: string;
  saving: boolean;
  onCancel: () => void;
  onSave: (area: Area | null) => void;
}

/** Square crop of a chosen photo, zoomable from 1 to 3. */
export function AvatarCropDialog({ image, color, saving, onCancel, onSave }: AvatarCropDialogProps) {
  const [area, setArea] = useState<Area | null>(null);
  return (
    <Dialog label="Crop Avatar" onClose={onCancel} closeOnBackdrop busy={saving}>
      <div className="modal-card glass-card velm-crop-dialog" onClick={(e) => e.stopPropagation()}>
        <h3 className="modal-heading">Crop Avatar</h3>
        <AvatarCropFields image={image} shape="rect" areaClassName="velm-crop-area" zoomStep={0.01} onArea={setArea} />
        <div className="modal-actions">
          <button type="button" className="glass-button glass-button-ghost glass-button-sm" onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className="glass-button glass-button-sm"
            style={{ background: color, color: '#000' }}
            disabled={saving}
            onClick={() => onSave(area)}
          >
            {saving ? 'Saving...' : 'Save Photo'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
