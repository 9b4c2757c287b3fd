// The participants above the group's messages (avatar, name, model, voice in each velm's colour)
// and, while a conversation runs, Pause or Resume and Stop.
import { Fragment } from 'react';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import { modelDisplayName } from '../../common/modelDisplayName';
import type { Velm } from '../../shell/generated/commands';
import { Avatar } from '../chat/Avatar';
import { voiceLabel } from '../../common/voiceLabel';
import { useFeatureApi } from '../../shell/featureApis';

export interface GroupHeaderProps {
  velms: Velm[];
  userId: string;
  dataDir: string | null;
  active: boolean;
  paused: boolean;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

export function GroupHeader({ velms, userId, dataDir, active, paused, onPause, onResume, onStop }: GroupHeaderProps) {
  const library = useFeatureApi('voice-library');
  return (
    <GlassCard className="group-header">
      {velms.map((v, i) => {
        const color = v.favorite_color || '#8B5CF6';
        return (
          <Fragment key={v.velm_id}>
            {i > 0 && <span className="group-header-separator" />}
            <div className="group-participant" style={{ color }} data-testid="group-participant">
              <Avatar velm={v} size={64} userId={userId} dataDir={dataDir} hideOnError />
              <div>
                <div className="group-participant-name">{v.name}</div>
                <div>🤖 {modelDisplayName(v.ai_model)}</div>
                <div>🎤 {voiceLabel(v.voice_model, library)}</div>
              </div>
            </div>
          </Fragment>
        );
      })}
      {active && (
        <div className="group-controls">
          {paused ? <GlassButton onClick={onResume}>Resume</GlassButton> : <GlassButton onClick={onPause}>Pause</GlassButton>}
          <GlassButton variant="danger" onClick={onStop}>
            Stop
          </GlassButton>
        </div>
      )}
    </GlassCard>
  );
}
