import { useState } from 'react';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { replyError } from '../../shell/useCommand';
import { formatXP, PARENT_XP_NEEDED, type SkillCategory, type SkillRecord } from './skillTree';

export const TIERS: Record<string, { label: string; color: string }> = {
  novice: { label: 'Novice', color: '#888888' },
  intermediate: { label: 'Intermediate', color: '#4A90E2' },
  advanced: { label: 'Advanced', color: '#9B59B6' },
  expert: { label: 'Expert', color: '#F39C12' },
};

const KIND_BADGES: Record<string, string> = { sun: '☀️ Sun', planet: '🪐 Planet', moon: '🌙 Moon' };

export interface UnlockState {
  parent: SkillRecord | undefined;
  needed: number;
  canUnlock: boolean;
}

/** Whether a locked skill may be unlocked: its parent exists, is unlocked and has enough XP. */
export function unlockState(skill: SkillRecord, all: SkillRecord[]): UnlockState {
  const parent = skill.parentSkill ? all.find((s) => s.id === skill.parentSkill) : undefined;
  const needed = PARENT_XP_NEEDED[skill.nodeType] ?? 0;
  const canUnlock = skill.unlocked !== true && !!parent && parent.unlocked === true && (parent.xp ?? 0) >= needed;
  return { parent, needed, canUnlock };
}

export interface SkillDetailsPanelProps {
  skill: SkillRecord;
  category: SkillCategory | undefined;
  allSkills: SkillRecord[];
  velmId: string;
  onClose: () => void;
  onSkillUnlocked?: () => void;
}

export function SkillDetailsPanel({ skill, category, allSkills, velmId, onClose, onSkillUnlocked }: SkillDetailsPanelProps) {
  const userId = useAuthStore((s) => s.userId);
  const [unlocking, setUnlocking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const color = category?.color ?? '#888';
  const tier = TIERS[skill.tier] ?? { label: skill.tier, color: '#888' };
  const unlocked = skill.unlocked === true;
  const percent = skill.maxXP ? ((skill.xp ?? 0) / skill.maxXP) * 100 : 0;
  const { parent, needed, canUnlock } = unlockState(skill, allSkills);
  const evidence = Array.isArray(skill.evidence) ? skill.evidence : [];

  const unlock = async () => {
    if (!canUnlock || !userId || unlocking) return;
    setUnlocking(true);
    setFailure(null);
    try {
      const reply = await command('unlock_skill', { userId, velmId, skillId: skill.id });
      const refused = replyError('unlock_skill', reply);
      // A refusal is shown and changes nothing.
      if (refused) setFailure(`Could not unlock the skill: ${refused}`);
      else onSkillUnlocked?.();
    } catch (error) {
      console.error('Failed to unlock skill:', errorText(error));
    } finally {
      setUnlocking(false);
    }
  };

  return (
    <aside className="skill-panel" style={{ borderLeftColor: color }} aria-label="Skill details">
      <GlassCard className="skill-panel-head">
        {category && (
          <span className="skill-panel-icon" style={{ background: `${color}33` }}>
            {category.icon}
          </span>
        )}
        <div className="skill-panel-title">
          <h3>{skill.name}</h3>
          <div className="skills-small">{category?.name ?? 'Unknown Category'}</div>
        </div>
        <GlassButton variant="ghost" size="sm" onClick={onClose} title="Close">
          ×
        </GlassButton>
      </GlassCard>
      <div className="skill-panel-badges">
        <span className="skill-badge" style={{ color: tier.color, borderColor: tier.color }}>{tier.label}</span>
        {KIND_BADGES[skill.nodeType] && <span className="skill-badge">{KIND_BADGES[skill.nodeType]}</span>}
        {!unlocked && <span className="skill-badge">🔒 Locked</span>}
      </div>
      <GlassCard><p>{skill.description}</p></GlassCard>
      {unlocked && (
        <GlassCard>
          <div className="skill-panel-row"><span>Level</span><strong style={{ color }}>{skill.level}</strong></div>
          <div className="skill-panel-row"><span>Experience</span><span>{formatXP(skill.xp ?? 0)} / {skill.maxXP} XP</span></div>
          <div className="skills-progress"><div style={{ width: `${Math.max(0, Math.min(100, percent))}%`, background: color }} /></div>
          <div className="skills-small">{percent.toFixed(1)}%</div>
        </GlassCard>
      )}
      {skill.prerequisite && (
        <GlassCard>
          <h4>Prerequisites</h4>
          <div>🔗 Requires: {skill.prerequisite}</div>
        </GlassCard>
      )}
      {skill.toolCallReward && (
        <GlassCard>
          <h4>Reward</h4>
          <div>🎁 <code>{skill.toolCallReward}()</code></div>
          <div className="skills-small">Unlocked at max level</div>
        </GlassCard>
      )}
      {evidence.length > 0 && (
        <GlassCard>
          <h4>Evidence ({evidence.length})</h4>
          <ul className="skill-evidence">
            {evidence.map((entry, i) =>
              typeof entry === 'string' ? (
                <li key={i}>{entry}</li>
              ) : (
                <li key={i}>
                  <div>{entry.block_id}</div>
                  {entry.description && <div className="skills-small">{entry.description}</div>}
                  {typeof entry.xp_gained === 'number' && <div className="skills-small">+{formatXP(entry.xp_gained)} XP</div>}
                </li>
              ),
            )}
          </ul>
        </GlassCard>
      )}
      <GlassCard>
        <h4>Stats</h4>
        <div className="skill-panel-row"><span>Node Type</span><span>{skill.nodeType ? skill.nodeType[0].toUpperCase() + skill.nodeType.slice(1) : ''}</span></div>
        <div className="skill-panel-row"><span>Tier</span><span>{tier.label}</span></div>
        <div className="skill-panel-row"><span>Max XP</span><span>{skill.maxXP}</span></div>
        <div className="skill-panel-row"><span>Status</span><span>{unlocked ? '✅ Unlocked' : '🔒 Locked'}</span></div>
      </GlassCard>
      {!unlocked && (
        <GlassCard>
          <h4>Unlock Requirements</h4>
          {parent ? (
            <>
              <div>Parent skill: {parent.name}</div>
              <div>Required XP: {needed} XP</div>
              <div>Current XP: {formatXP(parent.xp ?? 0)} XP</div>
              {canUnlock ? (
                <GlassButton className="skill-unlock" onClick={() => void unlock()} disabled={unlocking}>
                  {unlocking ? 'Unlocking...' : '🔓 Unlock This Skill'}
                </GlassButton>
              ) : (
                <GlassButton className="skill-unlock" disabled>
                  {parent.unlocked === true ? `Need ${formatXP(needed - (parent.xp ?? 0))} more XP in ${parent.name}` : `Unlock ${parent.name} first`}
                </GlassButton>
              )}
              {failure && <div className="skills-notice" role="alert">{failure}</div>}
            </>
          ) : (
            <div>This skill should be unlocked by default.</div>
          )}
        </GlassCard>
      )}
      {skill.level >= 100 && (
        <GlassCard className="skill-mastered">
          <div className="skills-empty-icon">🏆</div>
          <h4>Mastered!</h4>
          {skill.toolCallReward && <div>Tool unlocked: {skill.toolCallReward}</div>}
        </GlassCard>
      )}
    </aside>
  );
}
