// The line below the group's messages: who is being prepared or is ready to speak next.
import type { Velm } from '../../shell/generated/commands';
import { Avatar, Dots } from '../chat/Avatar';
import type { GroupState } from './types';

export const NO_SPEAKER_COLOR = '#8B5CF6';

export interface StatusLine {
  speakerId: string | null;
  name: string | null;
  label: 'processing response' | 'generating audio' | 'ready';
}

/** What the indicator shows, or null when it is hidden. */
export function statusLine(s: GroupState): StatusLine | null {
  const loose = s.toolCalls.filter((c) => !c.messageId);
  if (loose.some((c) => c.status === 'in_progress')) return null;
  if (loose.length > 0) {
    return { speakerId: loose[0].speakerId, name: null, label: s.stage.kind === 'generating_tts' ? 'generating audio' : 'processing response' };
  }
  if (s.active) {
    for (const p of s.pipelines) {
      if (p.status === 'processing') return { speakerId: null, name: null, label: 'processing response' };
      if (p.status === 'generating_tts' || p.status === 'ready') {
        return { speakerId: p.velmId, name: p.velmName, label: p.status === 'ready' ? 'ready' : 'generating audio' };
      }
    }
  }
  if ((s.stage.kind === 'processing' || s.stage.kind === 'generating_tts') && s.stage.speakerId) {
    return { speakerId: s.stage.speakerId, name: s.stage.speakerName ?? null, label: s.stage.kind === 'generating_tts' ? 'generating audio' : 'processing response' };
  }
  if (s.busy || s.stage.kind === 'processing') return { speakerId: null, name: null, label: 'processing response' };
  return null;
}

export function GroupStatus({ state, find, userId, dataDir }: { state: GroupState; find: (id: string) => Velm | undefined; userId: string; dataDir: string | null }) {
  const line = statusLine(state);
  if (!line) return null;
  const velm = line.speakerId ? find(line.speakerId) : undefined;
  const color = velm?.favorite_color || NO_SPEAKER_COLOR;
  const name = line.name ?? velm?.name ?? null;
  return (
    <div className="group-status" style={{ borderColor: color }} data-testid="group-status">
      {velm && <Avatar velm={velm} size={24} userId={userId} dataDir={dataDir} dim hideOnError />}
      {name && <span style={{ color }}>{name}</span>}
      <span>{line.label}</span>
      {line.label === 'ready' ? <span style={{ color }}>✓</span> : <Dots color={color} />}
    </div>
  );
}
