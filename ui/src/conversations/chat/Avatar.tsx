// A velm's round avatar in the chat (its first letter when the picture does not load) and the
// three bouncing dots of a pending reply.
import { velmColor } from '../../common/color';
import { useState } from 'react';
import { convertFileSrc } from '../../shell/bridge';
import type { Velm } from '../../shell/generated/commands';

/** The velm's avatar address: its own, its local file, or the file in the data folder. */
export function avatarSource(velm: Velm, userId: string, dataDir: string | null): string {
  if (velm.avatar_url) return velm.avatar_url;
  if (velm.avatar_local_path) return convertFileSrc(velm.avatar_local_path);
  const root = dataDir ?? '';
  return convertFileSrc(`${root}/users/${userId}/velms/${velm.name}_${velm.velm_id}/chain/${velm.velm_id}_avatar.png`);
}

export interface AvatarProps {
  velm: Velm;
  size: number;
  userId: string;
  dataDir: string | null;
  dim?: boolean;
  /** A picture that fails to load leaves nothing (instead of the first letter). */
  hideOnError?: boolean;
}

export function Avatar({ velm, size, userId, dataDir, dim = false, hideOnError = false }: AvatarProps) {
  const src = avatarSource(velm, userId, dataDir);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const failed = failedSrc === src;
  const color = velmColor(velm.favorite_color);
  const style = { width: size, height: size, borderColor: color, boxShadow: `0 0 8px ${color}80`, opacity: dim ? 0.6 : 1 };
  if (failed && hideOnError) return null;
  if (failed) {
    return (
      <span className="chat-avatar chat-avatar-letter" style={{ ...style, background: `linear-gradient(135deg, ${color}, ${color}40)` }}>
        {velm.name.charAt(0)}
      </span>
    );
  }
  return <img className="chat-avatar" src={src} alt={velm.name} style={style} onError={() => setFailedSrc(src)} />;
}

export function Dots({ color }: { color: string }) {
  return (
    <span className="chat-dots" aria-hidden="true">
      {[0, 0.2, 0.4].map((d) => (
        <span key={d} style={{ background: color, animationDelay: `${d}s` }} />
      ))}
    </span>
  );
}
