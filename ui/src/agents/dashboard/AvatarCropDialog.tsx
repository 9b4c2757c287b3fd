import { useState } from 'react';
import Cropper, { type Area } from 'react-easy-crop';

export interface AvatarCropDialogProps {
  image: string;
  color: string;
  saving: boolean;
  onCancel: () => void;
  onSave: (area: Area | null) => void;
}

/** Square crop of a chosen photo, zoomable from 1 to 3. */
export function AvatarCropDialog({ image, color, saving, onCancel, onSave }: AvatarCropDialogProps) {
  const [crop, setCrop] = useState({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  const [area, setArea] = useState<Area | null>(null);
  return (
    <div className="modal-overlay" role="dialog" aria-label="Crop Avatar" onClick={onCancel}>
      <div className="modal-card glass-card velm-crop-dialog" onClick={(e) => e.stopPropagation()}>
        <h3 className="modal-heading">Crop Avatar</h3>
        <div className="velm-crop-area">
          <Cropper
            image={image}
            crop={crop}
            zoom={zoom}
            aspect={1}
            cropShape="rect"
            onCropChange={setCrop}
            onZoomChange={setZoom}
            onCropComplete={(_, pixels) => setArea(pixels)}
          />
        </div>
        <label className="modal-field">
          Zoom
          <input type="range" min={1} max={3} step={0.01} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} />
        </label>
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
    </div>
  );
}
