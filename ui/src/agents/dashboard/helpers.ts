// What the dashboard and its cards compute from a velm record and the wallet cache.
import { convertFileSrc } from '../../shell/bridge';
import type { Velm } from '../../shell/generated/commands';

export const SATS_PER_BCH = 100_000_000;

/** An amount in satoshis as BCH with 8 decimals. */
export function formatBch(sats: number): string {
  return (sats / SATS_PER_BCH).toFixed(8);
}

/** The image source of a velm: its address, its local file, or the file the backend keeps by default. */
export function getAvatarPath(velm: Velm, userId: string, dataDir: string): string {
  if (velm.avatar_url) return velm.avatar_url;
  if (velm.avatar_local_path) return convertFileSrc(velm.avatar_local_path);
  return convertFileSrc(`${dataDir}/users/${userId}/velms/${velm.name}_${velm.velm_id}/chain/${velm.velm_id}_avatar.png`);
}

/** The velms shown: those whose name or model holds the search text, ignoring case. */
export function filterVelms(velms: Velm[], search: string): Velm[] {
  const needle = search.toLowerCase();
  if (!needle) return velms;
  return velms.filter((v) => v.name.toLowerCase().includes(needle) || v.ai_model.toLowerCase().includes(needle));
}

/** A status text with the first letter of each word in upper case. */
export function statusLabel(status: string): string {
  return status.replace(/\b\w/g, (c) => c.toUpperCase());
}

export function statusColor(status: string): string {
  if (status === 'active') return '#00ff88';
  if (status === 'inactive') return '#ff3366';
  return 'var(--warning, #ffaa00)';
}

export const blockchainName = (value: string) => (value === 'bitcoincash' ? 'Bitcoin Cash' : value);

/** Birth date as the card's back writes it: a local date with short month, numeric day and two-digit year. */
export function birthDate(unixSeconds: number): string {
  return new Date(unixSeconds * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: '2-digit' });
}

export { DEFAULT_VISUALIZER_SETTINGS, visualizerSettingsText, type VisualizerSettings } from '../../common/visualizerSettings';

export interface PixelArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Cuts the area out of the image, scaled to width x height (the area's own pixel size when not
 * given), and gives the PNG as base64 without prefix.
 */
export async function cropToPngBase64(imageSrc: string, area: PixelArea, width = area.width, height = area.height): Promise<string> {
  const image = await new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('The image could not be read'));
    img.src = imageSrc;
  });
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(width);
  canvas.height = Math.round(height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('No drawing surface for the crop');
  context.drawImage(image, area.x, area.y, area.width, area.height, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}
