// The round crop of the picked avatar image, zoomable from 1 to 3.
import { useState } from 'react';
import Cropper, { type Area } from 'react-easy-crop';
import { GlassButton } from '../../../common/GlassButton';
import { GlassCard } from '../../../common/GlassCard';

export interface CropDialogProps {
  source: string;
  cropping: boolean;
  onCancel: () => void;
  onApply: (area: Area | null) => void;
}

export function CropDialog({ source, cropping, onCancel, onApply }: CropDialogProps) {
  const [crop, setCrop] = useState({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  const [area, setArea] = useState<Area | null>(null);
  return (
    <div className="modal-overlay create-crop-overlay" role="dialog" aria-label="Crop Avatar">
      <GlassCard className="create-crop-card">
        <h3>Crop Avatar</h3>
        <div className="create-crop-area">
          <Cropper
            image={source}
            crop={crop}
            zoom={zoom}
            aspect={1}
            cropShape="round"
            showGrid={false}
            onCropChange={setCrop}
            onZoomChange={setZoom}
            onCropComplete={(_, pixels) => setArea(pixels)}
          />
        </div>
        <label className="modal-field">
          Zoom
          <input type="range" min={1} max={3} step={0.1} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} />
        </label>
        <div className="modal-actions">
          <GlassButton variant="ghost" onClick={onCancel}>
            Cancel
          </GlassButton>
          <GlassButton loading={cropping} onClick={() => onApply(area)}>
            Apply Crop
          </GlassButton>
        </div>
      </GlassCard>
    </div>
  );
}
