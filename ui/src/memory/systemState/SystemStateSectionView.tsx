// The picked section of the System State panel: a view per section type, each a part of ./sections;
// which folding groups are open is kept by useGroupState, by the host or by the view itself.
import type { RecordTypes } from '../../shell/generated/readers';
import { readRecord, unreadableText, unreadAsEmpty, type RecordName, type Unreadable } from '../../shell/readers';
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

/** The record each section's data is read as. */
const SECTION_RECORDS = {
  identity: 'GenesisIdentity',
  velm_profile: 'VelmProfile',
  owner_info: 'OwnerInfo',
  stats: 'ContextStats',
  settings: 'ContextSettings',
  skills: 'ContextSkills',
  relationships: 'ContextRelationships',
  financial: 'ContextWallet',
  mood: 'ContextMood',
  health: 'ContextHealth',
  chain: 'ContextChain',
  recalled: 'PreviewBlockList',
  history: 'PreviewBlockList',
} as const satisfies Record<string, RecordName>;

/** A session's data holds its block list under `blocks`. */
const sessionBlocks = (data: unknown): unknown => (typeof data === 'object' && data !== null ? (data as { blocks?: unknown }).blocks : undefined);

/** What of the section's data could not be read as its record. */
function unreadableOf(type: string, data: unknown): Unreadable[] {
  if (type === 'session') return readRecord('PreviewBlockList', sessionBlocks(data)).unreadable.map((u) => ({ ...u, key: `blocks${u.key ? `.${u.key}` : ''}` }));
  const name = (SECTION_RECORDS as Record<string, RecordName | undefined>)[type];
  return name ? readRecord(name, data).unreadable : [];
}

/** A section that shows no amount: what did not read is left empty (named above the section). */
const plain = <N extends RecordName>(name: N, data: unknown): RecordTypes[N] => unreadAsEmpty<RecordTypes[N]>(readRecord(name, data).value);

function SectionBody({ type, data, userId, groups }: { type: string; data: unknown; userId: string; groups: GroupState }) {
  switch (type) {
    case 'identity':
      return <IdentityView data={plain('GenesisIdentity', data)} />;
    case 'velm_profile':
      return <ProfileView data={plain('VelmProfile', data)} groups={groups} />;
    case 'owner_info':
      return <OwnerInfoView data={plain('OwnerInfo', data)} groups={groups} />;
    case 'stats':
      return <StatsView data={readRecord('ContextStats', data).value} />;
    case 'settings':
      return <SettingsView data={data === null || data === undefined ? null : plain('ContextSettings', data)} />;
    case 'skills':
      return <SkillsView data={plain('ContextSkills', data)} totals={readRecord('ContextSkills', data).value.totals} groups={groups} />;
    case 'relationships':
      return <RelationshipsView data={plain('ContextRelationships', data)} userId={userId} />;
    case 'financial': {
      const { value, unreadable } = readRecord('ContextWallet', data);
      return <FinancialView data={value} unknown={new Set(unreadable.map((u) => u.key))} />;
    }
    case 'mood':
      return <MoodView data={plain('ContextMood', data)} />;
    case 'health':
      return <HealthView data={plain('ContextHealth', data)} />;
    case 'chain':
      return <ChainView data={readRecord('ContextChain', data).value} />;
    case 'recalled':
    case 'history':
      return <BlockListView kind={type} list={plain('PreviewBlockList', data)} />;
    case 'session':
      return <BlockListView kind="session" list={plain('PreviewBlockList', sessionBlocks(data))} />;
    default:
      return null;
  }
}

/** The picked section of the System State panel, in the Blocks tab's right-hand pane. */
export function SystemStateSectionView({ selection, userId, groups }: SystemStateSectionViewProps) {
  const own = useGroupState();
  const type = TYPE_ALIASES[selection.type] ?? selection.type;
  const unreadable = unreadableOf(type, selection.data);
  return (
    <section className="system-state-section" aria-label={selection.title}>
      <header className="section-head">
        <span className="section-icon">{selection.icon}</span>
        <h3>{selection.title}</h3>
      </header>
      <SectionBody type={type} data={selection.data} userId={userId} groups={groups ?? own} />
      {unreadable.length > 0 && (
        <p className="text-tertiary" role="status" data-field="section-unknown">
          Shown as unknown: {unreadable.map(unreadableText).join('; ')}
        </p>
      )}
    </section>
  );
}
