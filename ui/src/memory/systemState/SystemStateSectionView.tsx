import { useCallback, useState, type ReactNode } from 'react';
import { modelDisplayName } from '../../common/modelDisplayName';
import type {
  ContextChain,
  ContextHealth,
  ContextMood,
  ContextRelationships,
  ContextSettings,
  ContextSkillCategory,
  ContextSkills,
  ContextStats,
  ContextWallet,
  FactEntry,
  GenesisIdentity,
  OwnerInfo,
  PreviewBlockList,
  VelmProfile,
} from '../../shell/generated/commands';
import type { SectionSelection } from './contextTypes';
import {
  blockTypeCounts,
  capitalizeWords,
  categoryIcon,
  colorThemeLabel,
  groupPool,
  keyLabel,
  localDate,
  localDateTime,
  moodEmoji as moodOf,
  relationshipLabel,
  relevanceTone,
  skillDisplayName,
  spaced,
  tierIcon,
  trustPercent,
  trustTone,
  voiceLabel,
  waveformStyleName,
} from './format';

/** Which groups of the section views are open; the host keeps it while the Blocks tab is open. */
export interface GroupState {
  isOpen(key: string): boolean;
  toggle(key: string): void;
}

export function useGroupState(): GroupState {
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const toggle = useCallback(
    (key: string) =>
      setOpen((prev) => {
        const next = new Set(prev);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );
  return { isOpen: (key) => open.has(key), toggle };
}

export interface SystemStateSectionViewProps {
  selection: SectionSelection;
  userId: string;
  groups?: GroupState;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string => (v === undefined || v === null ? '' : String(v));
const grouped = (n: number): string => n.toLocaleString();

function Empty({ icon, children }: { icon: string; children: ReactNode }) {
  return (
    <div className="section-empty">
      <span className="section-empty-icon">{icon}</span>
      {children}
    </div>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="section-field">
      <span className="section-field-label">{label}</span>
      <span className="section-field-value">{children}</span>
    </div>
  );
}

function Fold({
  id,
  groups,
  head,
  children,
  className = '',
}: {
  id: string;
  groups: GroupState;
  head: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  const open = groups.isOpen(id);
  return (
    <div className={`section-group ${className}`.trim()}>
      <button type="button" className="section-group-head" aria-expanded={open} onClick={() => groups.toggle(id)}>
        {head}
        <span className="fold-mark">{open ? '▼' : '▶'}</span>
      </button>
      {open && <div className="section-group-body">{children}</div>}
    </div>
  );
}

const OWNER_CATEGORIES = [
  { id: 'standard', icon: '📋', label: 'Basic Info', color: 'slate' },
  { id: 'physical', icon: '🏠', label: 'Physical', color: 'orange' },
  { id: 'preferences', icon: '⭐', label: 'Preferences', color: 'fuchsia' },
  { id: 'people', icon: '👥', label: 'People', color: 'cyan' },
  { id: 'dates', icon: '📅', label: 'Important Dates', color: 'rose' },
  { id: 'dynamic', icon: '✨', label: 'Other', color: 'indigo' },
];

const PROFILE_CATEGORIES = [
  { id: 'preferences', icon: '⭐', label: 'Preferences', color: 'fuchsia' },
  { id: 'traits', icon: '🎭', label: 'Traits', color: 'cyan' },
  { id: 'opinions', icon: '💭', label: 'Opinions', color: 'orange' },
  { id: 'goals', icon: '🎯', label: 'Goals', color: 'emerald' },
  { id: 'style', icon: '✨', label: 'Style', color: 'rose' },
  { id: 'interests', icon: '💡', label: 'Interests', color: 'amber' },
  { id: 'custom', icon: '📁', label: 'Custom', color: 'indigo' },
];

function FactList({ facts, privateValues }: { facts: FactEntry[]; privateValues: boolean }) {
  return (
    <ul className="fact-list">
      {facts.map((f, i) => (
        <li key={`${text(f.key)}-${i}`}>
          <div className="fact-key">{keyLabel(text(f.key))}</div>
          <div className={`fact-value${privateValues ? ' tone-yellow' : ''}`}>{text(f.value)}</div>
        </li>
      ))}
    </ul>
  );
}

function OwnerInfoView({ data, groups }: { data?: OwnerInfo; groups: GroupState }) {
  if (!data || !num(data.total_fields)) {
    return (
      <Empty icon="👤">
        <p>No owner info recorded yet.</p>
        <p>Chat with your Velm and share personal details - they'll remember!</p>
      </Empty>
    );
  }
  const facts = data.fields ?? data.top_fields ?? [];
  const privateFacts = facts.filter((f) => f.sensitivity === 'private' || f.sensitivity === 'secret');
  const publicFacts = facts.filter((f) => f.sensitivity === 'public');
  const sides = [
    { id: 'private', icon: '🔒', label: 'Private', count: num(data.private_fields) + num(data.secret_fields), facts: privateFacts },
    { id: 'public', icon: '🌐', label: 'Public', count: num(data.public_fields), facts: publicFacts },
  ];
  return (
    <div className="owner-info">
      {sides.map((side) => (
        <Fold
          key={side.id}
          id={`owner:${side.id}`}
          groups={groups}
          head={
            <>
              <span>{side.icon}</span> <span>{side.label}</span> <span className="muted">{side.count} fields</span>
            </>
          }
        >
          {side.facts.length === 0 ? (
            <p className="muted">No {side.id} fields stored yet</p>
          ) : (
            OWNER_CATEGORIES.map((cat) => {
              const inCat = side.facts.filter((f) => {
                const c = OWNER_CATEGORIES.some((k) => k.id === f.category) ? f.category : 'dynamic';
                return c === cat.id;
              });
              if (inCat.length === 0) return null;
              return (
                <Fold
                  key={cat.id}
                  id={`owner:${side.id}:${cat.id}`}
                  groups={groups}
                  className={`color-${cat.color}`}
                  head={
                    <>
                      <span>{cat.icon}</span> <span>{cat.label}</span> <span className="muted">({inCat.length})</span>
                    </>
                  }
                >
                  <FactList facts={inCat} privateValues={side.id === 'private'} />
                </Fold>
              );
            })
          )}
        </Fold>
      ))}
    </div>
  );
}

function ProfileView({ data, groups }: { data?: VelmProfile; groups: GroupState }) {
  if (!data || !num(data.total_fields)) {
    return (
      <Empty icon="🪞">
        <p>No profile data yet - this is where I store my self-identity!</p>
        <p>Available categories:</p>
        <ul className="profile-categories">
          {PROFILE_CATEGORIES.filter((c) => c.id !== 'custom').map((c) => (
            <li key={c.id}>
              {c.icon} {c.label}
            </li>
          ))}
        </ul>
        <p>Ask me about my preferences - I'll save what I discover about myself!</p>
      </Empty>
    );
  }
  const fields = data.fields ?? [];
  return (
    <div className="velm-profile">
      {PROFILE_CATEGORIES.map((cat) => {
        const inCat = fields.filter((f) => (f.category || 'custom') === cat.id);
        if (inCat.length === 0) return null;
        return (
          <Fold
            key={cat.id}
            id={`profile:${cat.id}`}
            groups={groups}
            className={`color-${cat.color}`}
            head={
              <>
                <span>{cat.icon}</span> <span>{cat.label}</span> <span className="muted">({inCat.length})</span>
              </>
            }
          >
            <FactList facts={inCat} privateValues={false} />
          </Fold>
        );
      })}
    </div>
  );
}

function IdentityView({ data }: { data?: GenesisIdentity }) {
  const d = data ?? {};
  const tools = d.available_tools ?? [];
  return (
    <div className="identity">
      <div className="identity-head">
        <span className="identity-icon">🤖</span>
        <div>
          <div className="identity-name">{text(d.name)}</div>
          <div className="muted">Sovereign AI Entity</div>
        </div>
      </div>
      <div className="section-sub">Genesis Prompt:</div>
      <p className="genesis-prompt">{text(d.genesis_prompt)}</p>
      <div className="section-sub">Configuration</div>
      <Field label="Velm ID">{text(d.velm_id)}</Field>
      <Field label="AI Provider">{d.ai_provider || 'Unknown'}</Field>
      <Field label="AI Model">{text(d.ai_model)}</Field>
      <Field label="Voice">{voiceLabel(d.voice_model)}</Field>
      {d.nft_category_id && (
        <>
          <Field label="Network">
            <span className="tag tone-green">NFT Minted</span>
          </Field>
          <Field label="Blockchain">● {d.blockchain || 'Bitcoin Cash'}</Field>
          {d.velm_wallet_address && <Field label="Velm Wallet">{d.velm_wallet_address}</Field>}
          <Field label="Category">{d.nft_category_id}</Field>
          {d.mint_txid && <Field label="Mint TX">{d.mint_txid}</Field>}
        </>
      )}
      {tools.length > 0 && (
        <>
          <div className="section-sub">Tools ({tools.length} available)</div>
          <div className="tag-row">
            {tools.map((t) => (
              <span key={t} className="tag">
                {spaced(t)}
              </span>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

function RelationshipsView({ data, userId }: { data?: ContextRelationships; userId: string }) {
  const entries = data?.top_relationships ?? [];
  if (entries.length === 0) return <Empty icon="👥">No relationships yet.</Empty>;
  return (
    <ul className="relationship-list">
      {entries.map((entry, i) => {
        const l = relationshipLabel(entry, userId);
        const trust = trustPercent(entry.trust_level);
        return (
          <li key={`${l.id}-${i}`} className="relationship-entry">
            <div className="relationship-line">
              <span>{l.icon}</span>
              <span className="relationship-name">{l.label}</span>
              {l.mark && <span className="muted">{l.mark}</span>}
              {l.status && <span className="relationship-status">{l.status}</span>}
            </div>
            <div className="relationship-figures">
              <span>
                Trust: <span className={`tone-${trustTone(trust)}`}>{trust}%</span>
              </span>
              <span>Interactions: {num(entry.interaction_count)}</span>
            </div>
          </li>
        );
      })}
    </ul>
  );
}

/** One skill category, folded at first; folded, it names its first skills with experience. */
export function SkillCategoryCard({ category, groups }: { category: ContextSkillCategory; groups: GroupState }) {
  const id = `skills:${text(category.category_id)}:${text(category.category_name)}`;
  const open = groups.isOpen(id);
  const skills = category.skills ?? [];
  const withXp = skills.filter((s) => num(s.xp) > 0);
  const summary =
    withXp
      .slice(0, 3)
      .map((s) => `${skillDisplayName(s.skill_id ?? s.id)}: ${num(s.xp)}`)
      .join(', ') + (withXp.length > 3 ? ` +${withXp.length - 3} more` : '');
  return (
    <div className="skill-category">
      <button type="button" className="section-group-head" aria-expanded={open} onClick={() => groups.toggle(id)}>
        <span>{categoryIcon(category.category_id)}</span>
        <span>{text(category.category_name)}</span>
        <span className="muted">({skills.length} skills)</span>
        <span className="skill-xp">{num(category.total_xp)} XP</span>
        <span className="fold-mark">{open ? '▼' : '▶'}</span>
      </button>
      {!open && withXp.length > 0 && <div className="skill-summary muted">{summary}</div>}
      {open && (
        <ul className="skill-rows">
          {skills.map((s, i) => (
            <li key={`${text(s.skill_id ?? s.id)}-${i}`} className={`skill-row${i % 2 ? ' shaded' : ''}${s.unlocked ? '' : ' locked'}`}>
              <span>{tierIcon(s.tier)}</span>
              <span className="skill-name">{skillDisplayName(s.skill_id ?? s.id)}</span>
              {s.tool_unlock && <span title={`Unlocks: ${s.tool_unlock}`}>🔧</span>}
              {!s.unlocked && <span>🔒</span>}
              <span className="skill-level">
                Lv {num(s.level)} · {num(s.xp)} XP
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SkillsView({ data, groups }: { data?: ContextSkills; groups: GroupState }) {
  const totals = data?.totals ?? {};
  const categories = Object.values(data?.categories ?? {});
  return (
    <div className="skills-section">
      <div className="skills-totals">
        <span>Total XP: {num(totals.total_xp)}</span> <span>Unlocked: {num(totals.unlocked_skills)}</span>{' '}
        <span>Categories: {num(totals.categories)}</span>
      </div>
      {categories.length === 0 ? (
        <Empty icon="⚡">No skills recorded yet.</Empty>
      ) : (
        categories.map((c, i) => <SkillCategoryCard key={`${text(c.category_id)}-${i}`} category={c} groups={groups} />)
      )}
    </div>
  );
}

const bch = (sats: unknown): number => num(sats) / 100000000;

function FinancialView({ data }: { data?: ContextWallet }) {
  const txs = data?.recent_transactions ?? [];
  return (
    <div className="financial">
      <Field label="P2SH Address:">{text(data?.p2sh_address)}</Field>
      <Field label="Balance:">{bch(data?.balance_sats)} BCH</Field>
      {txs.length > 0 && (
        <>
          <div className="section-sub">Recent Transactions:</div>
          <ul className="tx-list">
            {txs.map((tx, i) => {
              const received = tx.type === 'received';
              const amount = `${Math.abs(bch(tx.amount_sats))} BCH`;
              return (
                <li key={i} className={received ? 'tone-green' : 'tone-red'}>
                  <span>{received ? '↓ Received' : '↑ Sent'}</span>{' '}
                  <span>
                    {received ? '+' : '-'}
                    {amount}
                  </span>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}

const LIST_EMPTY: Record<string, [string, string]> = {
  recalled: ['🔮', 'No relevant memories recalled.'],
  history: ['📚', 'No recent permanent blocks.'],
  session: ['⚡', 'No session blocks yet.'],
};

const badgeTone = (type: string | null | undefined): string =>
  type === 'MESSAGE' ? 'tone-green' : type === 'SUMMARY' ? 'tone-fuchsia' : 'tone-neutral';

function BlockListView({ kind, list }: { kind: 'recalled' | 'history' | 'session'; list?: PreviewBlockList }) {
  const blocks = list?.blocks ?? [];
  if (blocks.length === 0) {
    const [icon, message] = LIST_EMPTY[kind];
    return <Empty icon={icon}>{message}</Empty>;
  }
  return (
    <ul className={`memory-list memory-${kind}`}>
      {blocks.map((b, i) => (
        <li key={`${text(b.block_number)}-${i}`} className="memory-entry">
          <span className={`type-badge ${badgeTone(b.block_type)}`}>{text(b.block_type)}</span>
          <span className="block-number">#{text(b.block_number)}</span>
          {kind === 'recalled' && typeof b.relevance_score === 'number' && (
            <span className={`match tone-${relevanceTone(b.relevance_score)}`}>
              {Math.round(b.relevance_score * 100)}% match
            </span>
          )}
          <p className="memory-preview">{text(b.preview)}</p>
        </li>
      ))}
    </ul>
  );
}

function BlockTypeList({ counts }: { counts?: Record<string, number> | null }) {
  const entries = blockTypeCounts(counts);
  return (
    <div className="tag-row">
      {entries.map(([type, n]) => (
        <span key={type} className={`tag block-type bt-${type}`}>
          {type}: {n}
        </span>
      ))}
    </div>
  );
}

function StatsView({ data }: { data?: ContextStats }) {
  const d = data ?? {};
  const sw = d.model_switches ?? {};
  const switches = [
    ['🔄 Revolver', num(sw.revolver)],
    ['🤖 Autonomous', num(sw.autonomous)],
    ['👆 Manual', num(sw.manual)],
  ] as const;
  const byModel = Object.entries(d.tokens_by_model ?? {});
  const byTool = Object.entries(d.api_calls_by_tool ?? {});
  return (
    <div className="stats">
      <Field label="Total Tokens">{grouped(num(d.total_tokens))}</Field>
      <Field label="Total Cost">${num(d.total_cost).toFixed(4)}</Field>
      <Field label="Total Anchors">{num(d.total_anchors)}</Field>
      <div className="section-sub">Model Switches</div>
      {switches.map(([label, n]) => (
        <Field key={label} label={label}>
          {n}
        </Field>
      ))}
      <Field label="📊 Total">{switches.reduce((s, [, n]) => s + n, 0)}</Field>
      {byModel.length > 0 && (
        <>
          <div className="section-sub">Tokens by Model</div>
          {byModel.map(([model, n]) => (
            <Field key={model} label={model}>
              {grouped(num(n))}
            </Field>
          ))}
        </>
      )}
      {byTool.length > 0 && (
        <>
          <div className="section-sub">API Calls by Tool</div>
          {byTool.map(([tool, n]) => (
            <Field key={tool} label={spaced(tool)}>
              {num(n)}
            </Field>
          ))}
        </>
      )}
      {blockTypeCounts(d.block_counts).length > 0 && (
        <>
          <div className="section-sub">Block Counts</div>
          <BlockTypeList counts={d.block_counts} />
        </>
      )}
      {d.first_interaction !== undefined && d.first_interaction !== null && (
        <Field label="First Interaction">{localDate(d.first_interaction)}</Field>
      )}
      {d.last_interaction !== undefined && d.last_interaction !== null && (
        <Field label="Last Interaction">{localDate(d.last_interaction)}</Field>
      )}
    </div>
  );
}

function PoolView({ pool, empty }: { pool?: string[] | null; empty: string }) {
  const groups = groupPool(pool);
  if (!pool || pool.length === 0) return <p className="muted">{empty}</p>;
  return (
    <div className="pool-groups">
      {groups.map((g) => (
        <div key={g.id} className={`pool-group color-${g.color}`} data-provider={g.id}>
          <div className="pool-group-label">{g.label}</div>
          <ul>
            {g.models.map((m, i) => (
              <li key={`${m}-${i}`}>{m}</li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}

const enabled = (on: unknown, tone = 'accent') => (
  <span className={`tag ${on ? `tone-${tone}` : 'tone-neutral'}`}>{on ? 'Enabled' : 'Disabled'}</span>
);

function SettingsView({ data }: { data?: ContextSettings | null }) {
  const d = data ?? {};
  const label = d.model_mode ?? 'Manual';
  const box =
    label === 'Revolver'
      ? { tone: 'green', icon: '🎰', text: 'Revolver Mode' }
      : label === 'Autonomous'
        ? { tone: 'purple', icon: '🤖', text: 'Autonomous' }
        : { tone: 'yellow', icon: '🔒', text: 'Manual Mode' };
  const viz = d.visualizer ?? {};
  const sensitivity = viz.sensitivity ?? 50;
  return (
    <div className="settings-section">
      <div className={`mode-box tone-${box.tone}`}>
        <span>{box.icon}</span> <span>{box.text}</span>
        {d.model_locked_to && label === 'Manual' && (
          <div className="muted">Locked to: {modelDisplayName(d.model_locked_to)}</div>
        )}
      </div>
      {label === 'Revolver' && (
        <>
          <div className="section-sub">Model Pool</div>
          <PoolView pool={d.revolver_mode_pool} empty="All available models (no restrictions)" />
        </>
      )}
      {label === 'Autonomous' && (
        <>
          <div className="section-sub">Model Pool</div>
          <PoolView pool={d.autonomous_mode_pool} empty="All available models (Velm decides)" />
        </>
      )}
      <div className="section-sub">Memory &amp; Anchoring</div>
      {(
        [
          ['Individual Chat', d.individual_auto_anchor_enabled, d.individual_auto_anchor_threshold],
          ['Group Chat', d.group_auto_anchor_enabled, d.group_auto_anchor_threshold],
        ] as const
      ).map(([chat, on, threshold]) => (
        <div key={chat} className="anchor-setting">
          <div className="section-field-label">{chat}</div>
          <Field label="Auto-Anchor">{enabled(on)}</Field>
          {on && <Field label="Threshold">{text(threshold)} messages</Field>}
        </div>
      ))}
      <div className="section-sub">Voice &amp; Interface</div>
      <Field label="TTS">{enabled(d.tts_enabled)}</Field>
      {d.voice_model && <Field label="Voice Model">{voiceLabel(d.voice_model)}</Field>}
      <Field label="Visualizer">{enabled(viz.enabled, 'cyan')}</Field>
      {viz.enabled && (
        <>
          <Field label="Waveform Style">{waveformStyleName(viz.waveform_style)}</Field>
          <Field label="Color Theme">{colorThemeLabel(viz.color_theme)}</Field>
          <Field label="Sensitivity">
            <span className="bar">
              <span style={{ width: `${Math.max(0, Math.min(100, sensitivity))}%` }} />
            </span>
            {sensitivity}%
          </Field>
          <Field label="Smoothness">{viz.animation_smoothness || 'Medium'}</Field>
          <Field label="Frequency Range">{viz.frequency_range ?? 20}%</Field>
          {viz.audio_offset_ms !== undefined && viz.audio_offset_ms !== 0 && (
            <Field label="Audio Offset">{viz.audio_offset_ms}ms</Field>
          )}
          <Field label="Output Monitor">{!viz.output_monitor ? 'Primary' : `Monitor ${viz.output_monitor}`}</Field>
        </>
      )}
    </div>
  );
}

function LevelBar({ label, level }: { label: string; level: unknown }) {
  const n = num(level);
  return (
    <Field label={label}>
      <span className="bar">
        <span style={{ width: `${Math.max(0, Math.min(100, n * 10))}%` }} />
      </span>
      {n}/10
    </Field>
  );
}

function MoodView({ data }: { data?: ContextMood }) {
  const d = data ?? {};
  const mood = d.current_mood;
  return (
    <div className="mood">
      <div className="mood-head">
        <span className="mood-emoji">{moodOf(mood)}</span> <span>{mood ? capitalizeWords(mood) : 'Neutral'}</span>
      </div>
      <LevelBar label="Energy Level" level={d.energy_level} />
      <LevelBar label="Stress Level" level={d.stress_level} />
      {d.last_update !== undefined && d.last_update !== null && (
        <p className="muted">Last updated: {localDateTime(d.last_update)}</p>
      )}
    </div>
  );
}

function HealthView({ data }: { data?: ContextHealth }) {
  const d = data ?? {};
  const healthy = d.overall_status === 'healthy';
  const issues = d.issues ?? [];
  return (
    <div className="health">
      <div className={`health-box tone-${healthy ? 'green' : 'yellow'}`}>
        <span>{healthy ? '💚' : '⚠️'}</span> <span>{d.overall_status ? capitalizeWords(d.overall_status) : 'Unknown'}</span>
      </div>
      <Field label="Integrity Verified">
        {d.integrity_verified ? <span className="tone-green">Verified</span> : <span className="tone-red">Not Verified</span>}
      </Field>
      {issues.length > 0 && (
        <>
          <div className="section-sub">Issues</div>
          <ul className="issues">
            {issues.map((issue, i) => (
              <li key={i}>{issue}</li>
            ))}
          </ul>
        </>
      )}
      {d.last_check !== undefined && d.last_check !== null && <p className="muted">Last checked: {localDateTime(d.last_check)}</p>}
    </div>
  );
}

function ChainView({ data }: { data?: ContextChain }) {
  const d = data ?? {};
  return (
    <div className="chain">
      <div className="chain-tiles">
        <div className="tile">
          <div className="tile-value">{num(d.total_blocks).toLocaleString()}</div>
          <div className="tile-label">Total</div>
        </div>
        <div className="tile tone-fuchsia">
          <div className="tile-value">{num(d.permanent_blocks)}</div>
          <div className="tile-label">Permanent</div>
        </div>
        <div className="tile tone-sky">
          <div className="tile-value">{num(d.session_blocks)}</div>
          <div className="tile-label">Session</div>
        </div>
      </div>
      {d.genesis_hash && (
        <Field label="Genesis Hash">
          <code>{d.genesis_hash}</code>
        </Field>
      )}
      {d.latest_block_hash && (
        <Field label="Latest Block Hash">
          <code>{d.latest_block_hash}</code>
        </Field>
      )}
      {d.last_anchor_block !== undefined && d.last_anchor_block !== null && (
        <Field label="Last Anchor Block">#{d.last_anchor_block}</Field>
      )}
      {blockTypeCounts(d.block_counts).length > 0 && (
        <>
          <div className="section-sub">Block Types</div>
          <BlockTypeList counts={d.block_counts} />
        </>
      )}
    </div>
  );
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
