// The chat's header: the velm's avatar, name, model, id, voice, creator, chain and birth date.
import { shortId } from '../../common/velmLabels';
import { velmColor } from '../../common/color';
import type { ReactNode } from 'react';
import { GlassCard } from '../../common/GlassCard';
import { modelDisplayName } from '../../common/modelDisplayName';
import type { Velm } from '../../shell/generated/commands';
import { voiceLabel } from '../../common/voiceLabel';
import { useFeatureApi } from '../../shell/featureApis';
import { Avatar } from './Avatar';

/** How the header names a velm's voice: the one label of every screen. */
export const voiceDisplay = (voice: string | null | undefined): string => voiceLabel(voice);

export interface ChatHeaderProps {
  velm: Velm;
  /** The model the velm answers with now (the last one announced), else its own. */
  model: string;
  userId: string;
  dataDir: string | null;
}

export function ChatHeader({ velm, model, userId, dataDir }: ChatHeaderProps) {
  const library = useFeatureApi('voice-library');
  const color = velmColor(velm.favorite_color);
  const born =
    typeof velm.birth_timestamp === 'number'
      ? new Date(velm.birth_timestamp * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })
      : 'Unknown';
  // `whole`: the value whole, read on hover where the column shows it shortened.
  const column = (label: string, value: ReactNode, whole?: string) => (
    <div className="chat-header-column">
      <div className="chat-header-label">{label}</div>
      <div className="chat-header-value" style={{ color }} title={whole}>
        {value}
      </div>
    </div>
  );
  return (
    <GlassCard className="chat-velm-header" style={{ borderLeftColor: color }}>
      <Avatar velm={velm} size={64} userId={userId} dataDir={dataDir} />
      {column('Name', velm.name)}
      {column('Model', `🤖 ${modelDisplayName(model)}`)}
      {column('Velm ID', `🆔 ${shortId(velm.velm_id)}`, velm.velm_id)}
      {column('Voice', `🎤 ${voiceLabel(velm.voice_model, library)}`)}
      {column('Creator', `👤 ${velm.creator || 'Unknown'}`)}
      {column(
        'Blockchain',
        velm.home_blockchain === 'bitcoincash' ? (
          <>
            <img className="chat-chain-logo" src="/bitcoin_cash_logo.svg" alt="BCH" /> Bitcoin Cash
          </>
        ) : (
          `⛓️ ${velm.home_blockchain || 'Unknown'}`
        ),
      )}
      {column('Born', `🎂 ${born}`)}
    </GlassCard>
  );
}
