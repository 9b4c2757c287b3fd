import type { Area } from 'react-easy-crop';
import { cropToPngBase64 } from '../dashboard/helpers';
import { cropSide } from './tables';

/** Crops the area of the image into a square PNG (side at most 512) and gives its bare base64. */
export function cropAvatarImage(src: string, area: Area): Promise<string> {
  const side = cropSide(area.width, area.height);
  return cropToPngBase64(src, area, side, side);
}
