// The cropper and its zoom slider shared by the avatar crop dialogs: a square frame over the picked
// image, zoomable from 1 to 3. The dialog around it keeps the chosen area and its own buttons.
import { useState } from 'react';
import Cropper, { type Area } from 'react-easy-crop';

export interface AvatarCropFieldsProps {
  image: string;
  shape: 'round' | 'rect';
  /** Class of the box the cropper fills (it sets the height). */
  areaClassName: string;
  zoomStep: number;
  showGrid?: boolean;
  onArea: (area: Area) => void;
}

export function AvatarCropFields({ image, shape, areaClassName, zoomStep, showGrid, onArea }: AvatarCropFieldsProps) {
  const [crop, setCrop] = useState({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  return (
    <>
      <div className={areaClassName}>
        <Cropper
          image={image}
          crop={crop}
          zoom={zoom}
          aspect={1}
          cropShape={shape}
          showGrid={showGrid}
          onCropChange={setCrop}
          onZoomChange={setZoom}
          onCropComplete={(_, pixels) => onArea(pixels)}
        />
      </div>
      <label className="modal-field">
        Zoom
        <input type="range" min={1} max={3} step={zoomStep} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} />
      </label>
    </>
  );
}
