// The avatar for a new velm: an image file picked, cropped round (CropDialog), and saved.
import { useState } from 'react';
import type { Area } from 'react-easy-crop';
import { convertFileSrc, errorText, openDialog } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { cropAvatarImage } from './crop';

export function useAvatarCrop(onSaved: (path: string) => void) {
  const [source, setSource] = useState<string | null>(null);
  const [cropping, setCropping] = useState(false);

  const choose = async () => {
    try {
      const picked = await openDialog({ multiple: false, filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp'] }] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      setSource(convertFileSrc(path));
    } catch (e) {
      console.error('Error opening file dialog:', errorText(e));
    }
  };

  const apply = async (area: Area | null) => {
    if (!source || !area) return;
    setCropping(true);
    try {
      const base64Data = await cropAvatarImage(source, area);
      const path = await command('save_cropped_avatar', { base64Data });
      onSaved(path);
      setSource(null);
    } catch (e) {
      console.error('Failed to crop avatar:', errorText(e));
    } finally {
      setCropping(false);
    }
  };

  return { source, cropping, choose, apply, cancel: () => setSource(null) };
}
