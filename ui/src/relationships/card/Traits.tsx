// The traits detected in one relationship, as badges, with a control that hides one.
import { useState } from 'react';
import { errorText, invoke } from '../../shell/bridge';
import type { TraitDefinitionData, TraitScore } from '../../shell/generated/commands';
import { replyError } from '../../shell/useCommand';
import { badgeTraits, isWarningTrait, moreCount, round, traitLabel, traitOpacity, traitTooltip, visibleTraits } from '../format';

export interface TraitBadgeListProps {
  traitScores: Record<string, TraitScore>;
  traitDefinitions: Record<string, TraitDefinitionData>;
  maxDisplay?: number;
  showEmerging?: boolean;
  onRemoveTrait?: (trait: string) => void;
}

export function TraitBadgeList({ traitScores, traitDefinitions, maxDisplay = 8, showEmerging = true, onRemoveTrait }: TraitBadgeListProps) {
  const shown = badgeTraits(traitScores, maxDisplay, showEmerging);
  const more = moreCount(traitScores, maxDisplay);
  return (
    <div className="rel-traits">
      {shown.length === 0 && <i className="rel-traits-none">No traits detected yet</i>}
      {shown.map(([name, t]) => {
        const def = Object.hasOwn(traitDefinitions, name) ? traitDefinitions[name] : undefined;
        const kind = isWarningTrait(name) ? 'is-warning' : t.is_confident ? 'is-confident' : 'is-emerging';
        return (
          <span key={name} className={`rel-trait ${kind}`} data-trait={name} title={traitTooltip(name, t, def?.description)} style={{ opacity: traitOpacity(t) }}>
            <span>{def?.icon ?? '🏷️'}</span> <span>{traitLabel(name)}</span> <span>{round(t.score)}%</span>
            {(t.volatility ?? 0) > 25 && <span className="rel-trait-volatile" title="Volatile/inconsistent">⚡</span>}
            {t.trend === 'rising' && <span className="rel-trait-up">↑</span>}
            {t.trend === 'falling' && <span className="rel-trait-down">↓</span>}
            {!t.is_confident && <span className="rel-trait-emerging">(emerging)</span>}
            {onRemoveTrait && (
              <button
                type="button"
                className="rel-trait-hide"
                title="Hide this trait"
                aria-label={`Hide ${traitLabel(name)}`}
                onClick={(e) => {
                  e.stopPropagation();
                  onRemoveTrait(name);
                }}
              >
                ×
              </button>
            )}
          </span>
        );
      })}
      {more > 0 && <span className="rel-traits-more">+{more} more</span>}
    </div>
  );
}

export interface RelationshipTraitsSectionProps {
  entityId: string;
  traitScores: Record<string, TraitScore>;
  traitDefinitions: Record<string, TraitDefinitionData>;
  manualOverrides: Record<string, boolean>;
  velmId: string;
  userId: string;
  password: string;
  onTraitOverride(trait: string, visible: boolean): void;
  disabled?: boolean;
  maxDisplay?: number;
}

/** The shell's answer when it has no command that stores a hidden trait. */
const UNAVAILABLE = /Command set_trait_override not found|set_trait_override is not available/;

export function RelationshipTraitsSection(props: RelationshipTraitsSectionProps) {
  const { entityId, traitScores, traitDefinitions, manualOverrides, velmId, userId, password, onTraitOverride, disabled = false, maxDisplay = 8 } = props;
  const [pending, setPending] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const visible = visibleTraits(traitScores, manualOverrides);
  const hiddenCount = Object.keys(traitScores).length - Object.keys(visible).length;

  const hide = async (trait: string) => {
    if (disabled || pending !== null) return;
    setPending(trait);
    setNotice(null);
    try {
      // No row of the command table stores a hidden trait (the shell answers "not found"), so there
      // is no typed command to call: the name goes to the bridge as it is.
      const reply = await invoke<unknown>('set_trait_override', { userId, velmId, entityId, trait, visible: false, password });
      const refused = replyError('set_trait_override', reply);
      if (refused === null) onTraitOverride(trait, false);
      else setNotice(refused);
    } catch (e) {
      // Not stored means not hidden: the trait stays, and the user learns why.
      const text = errorText(e);
      console.debug('Trait override not yet implemented in backend:', text);
      setNotice(UNAVAILABLE.test(text) ? 'Hiding traits is not available yet; the trait stays shown.' : `The trait could not be hidden: ${text}`);
    } finally {
      setPending(null);
    }
  };

  return (
    <div className="rel-traits-section">
      <div className="rel-section-title">
        🧬 Traits <span className="rel-muted">(AI-detected)</span>
        {hiddenCount > 0 && <span className="rel-muted"> ({hiddenCount} hidden)</span>}
      </div>
      <TraitBadgeList traitScores={visible} traitDefinitions={traitDefinitions} maxDisplay={maxDisplay} showEmerging onRemoveTrait={disabled ? undefined : (t) => void hide(t)} />
      {pending !== null && <div className="rel-muted">Updating...</div>}
      {notice && <div className="rel-notice" role="status">{notice}</div>}
    </div>
  );
}

export const TraitBadges = TraitBadgeList;
export const TraitsSection = RelationshipTraitsSection;
