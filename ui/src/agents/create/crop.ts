import type { Area } from 'react-easy-crop';
import { cropSide } from './tables';

/** Crops the area of the image into a square PNG (side at most 512) and gives its bare base64. */
export async function cropAvatarImage(src: string, area: Area): Promise<string> {
  const image = await new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('The image could not be read'));
    img.src = src;
  });
  const side = cropSide(area.width, area.height);
  const canvas = document.createElement('canvas');
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('No drawing surface for the crop');
  context.drawImage(image, area.x, area.y, area.width, area.height, 0, 0, side, side);
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf('base64,') + 'base64,'.length);
}

