// The round crop of the picked avatar image (the cropper and zoom are the shared AvatarCropFields).
import { useState } from 'react';
import { type Area } from 'react-easy-crop';
import { AvatarCropFields } from '../../AvatarCropFields';
import { Dialog } from '../../../common/Dialog';
import { GlassButton } from '../../../common/GlassButton';
import { GlassCard } from '../../../common/GlassCard';

export interface CropDialogProps {
  source: string;
  cropping: boolean;
  onCancel: () => void;
  onApply: (area: Area | null) => void;
}

export function CropDialog({ source, cropping, onCancel, onApply }: CropDialogProps) {
  const [area, setArea] = useState<Area | null>(null);
  return (
    <Dialog className="create-crop-overlay" label="Crop Avatar" onClose={onCancel}>
      <GlassCard className="create-crop-card">
        <h3>Crop Avatar</h3>
        <AvatarCropFields image={source} shape="round" showGrid={false} areaClassName="create-crop-area" zoomStep={0.1} onArea={setArea} />
        <div className="modal-actions">
          <GlassButton variant="ghost" onClick={onCancel}>
            Cancel
          </GlassButton>
          <GlassButton loading={cropping} onClick={() => onApply(area)}>
            Apply Crop
          </GlassButton>
        </div>
      </GlassCard>
    </Dialog>
  );
}
