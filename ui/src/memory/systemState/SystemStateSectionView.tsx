// The picked section of the System State panel: a view per section type, each a part of ./sections;
// which folding groups are open is kept by useGroupState, by the host or by the view itself.
import type { ContextChain, ContextHealth, ContextMood, ContextRelationships, ContextSettings, ContextSkills, ContextStats, ContextWallet, GenesisIdentity, OwnerInfo, PreviewBlockList, VelmProfile } from '../../shell/generated/commands';
import type { SectionSelection } from './contextTypes';
import { BlockListView } from './sections/BlockListView';
import { ChainView } from './sections/ChainView';
import { FinancialView } from './sections/FinancialView';
import { HealthView } from './sections/HealthView';
import { IdentityView } from './sections/IdentityView';
import { MoodView } from './sections/MoodView';
import { OwnerInfoView } from './sections/OwnerInfoView';
import { ProfileView } from './sections/ProfileView';
import { RelationshipsView } from './sections/RelationshipsView';
import { SettingsView } from './sections/SettingsView';
import { SkillsView } from './sections/SkillsView';
import { StatsView } from './sections/StatsView';
import { useGroupState, type GroupState } from './useGroupState';

export interface SystemStateSectionViewProps {
  selection: SectionSelection;
  userId: string;
  groups?: GroupState;
}

const TYPE_ALIASES: Record<string, string> = {
  genesis: 'identity',
  wallet: 'financial',
  semantic_recalls: 'recalled',
  recent_permanent: 'history',
};

function SectionBody({ type, data, userId, groups }: { type: string; data: unknown; userId: string; groups: GroupState }) {
  switch (type) {
    case 'identity':
      return <IdentityView data={data as GenesisIdentity} />;
    case 'velm_profile':
      return <ProfileView data={data as VelmProfile} groups={groups} />;
    case 'owner_info':
      return <OwnerInfoView data={data as OwnerInfo} groups={groups} />;
    case 'stats':
      return <StatsView data={data as ContextStats} />;
    case 'settings':
      return <SettingsView data={data as ContextSettings | null} />;
    case 'skills':
      return <SkillsView data={data as ContextSkills} groups={groups} />;
    case 'relationships':
      return <RelationshipsView data={data as ContextRelationships} userId={userId} />;
    case 'financial':
      return <FinancialView data={data as ContextWallet} />;
    case 'mood':
      return <MoodView data={data as ContextMood} />;
    case 'health':
      return <HealthView data={data as ContextHealth} />;
    case 'chain':
      return <ChainView data={data as ContextChain} />;
    case 'recalled':
    case 'history':
      return <BlockListView kind={type} list={data as PreviewBlockList} />;
    case 'session':
      return <BlockListView kind="session" list={(data as { blocks?: PreviewBlockList } | undefined)?.blocks} />;
    default:
      return null;
  }
}

/** The picked section of the System State panel, in the Blocks tab's right-hand pane. */
export function SystemStateSectionView({ selection, userId, groups }: SystemStateSectionViewProps) {
  const own = useGroupState();
  const type = TYPE_ALIASES[selection.type] ?? selection.type;
  return (
    <section className="system-state-section" aria-label={selection.title}>
      <header className="section-head">
        <span className="section-icon">{selection.icon}</span>
        <h3>{selection.title}</h3>
      </header>
      <SectionBody type={type} data={selection.data} userId={userId} groups={groups ?? own} />
    </section>
  );
}
