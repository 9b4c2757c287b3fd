// A velm's avatar address: its own address, its local file, or the avatar file in its chain folder.
import { convertFileSrc } from '../shell/bridge';
import type { Velm } from '../shell/generated/commands';

export function avatarOf(v: Velm, userId: string, dataDir: string | null): string | null {
  if (v.avatar_url) return /^http/i.test(v.avatar_url) ? v.avatar_url : convertFileSrc(v.avatar_url);
  if (v.avatar_local_path) return convertFileSrc(v.avatar_local_path);
  if (!dataDir) return null;
  return convertFileSrc(`${dataDir}/users/${userId}/velms/${v.name}_${v.velm_id}/chain/${v.velm_id}_avatar.png`);
}
