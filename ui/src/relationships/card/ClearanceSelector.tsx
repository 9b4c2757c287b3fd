// The clearance chip of a relationship and its menu of profiles.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { ClearanceProfileData } from '../../shell/generated/commands';
import { replyError } from '../../shell/useCommand';
import { CLEARANCE_PROFILE_ORDER, clearanceChipColor, clearanceLabel } from '../tables';

export interface ClearanceSelectorProps {
  entityId: string;
  currentProfile: string;
  profiles: Record<string, ClearanceProfileData>;
  velmId: string;
  userId: string;
  password: string;
  onClearanceChange(profile: string): void;
  onOpenAdvanced?: () => void;
  disabled?: boolean;
}

export function ClearanceChip({ profile, icon, disabled, saving }: { profile: string; icon: string; disabled: boolean; saving: boolean }) {
  const { color, dim } = clearanceChipColor(profile);
  return (
    <span
      className={`rel-clearance-chip${dim ? ' is-dim' : ''}`}
      style={{ background: `${color}33`, borderColor: `${color}4d`, color: dim ? '#9ca3af' : `color-mix(in srgb, ${color} 45%, white)`, opacity: disabled ? 0.5 : 1 }}
    >
      {saving ? <span className="rel-spin">⚙️</span> : <span>{icon}</span>} {clearanceLabel(profile)}
      {!disabled && <span className="rel-clearance-caret"> ▼</span>}
    </span>
  );
}

export function ClearanceSelector({ entityId, currentProfile, profiles, velmId, userId, password, onClearanceChange, onOpenAdvanced, disabled = false }: ClearanceSelectorProps) {
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pos, setPos] = useState({ top: 0, left: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as globalThis.Node;
      if (menu.current?.contains(target) || button.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const toggle = () => {
    if (disabled || saving) return;
    if (!open && button.current) {
      const r = button.current.getBoundingClientRect();
      setPos({ top: r.bottom + 4, left: r.left });
    }
    setOpen((o) => !o);
  };

  const choose = async (profile: string) => {
    if (profile === currentProfile) {
      setOpen(false);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const reply = await command('set_relationship_clearance', { userId, velmId, entityId, profile, password });
      const refused = replyError('set_relationship_clearance', reply);
      if (refused === null) onClearanceChange(profile);
      else setError(refused);
    } catch (e) {
      console.error('Failed to set clearance:', e);
      setError(errorText(e));
    } finally {
      setSaving(false);
      setOpen(false);
    }
  };

  const icon = profiles[currentProfile]?.icon ?? '🚫';
  return (
    <div className="rel-clearance">
      <div className="rel-section-title">🔐 Clearance</div>
      <button ref={button} type="button" className="rel-clearance-button" onClick={toggle} disabled={disabled} aria-haspopup="menu" aria-expanded={open}>
        <ClearanceChip profile={currentProfile} icon={icon} disabled={disabled} saving={saving} />
      </button>
      {error && <div className="rel-error" role="alert">{error}</div>}
      {open &&
        createPortal(
          <div ref={menu} className="rel-clearance-menu" role="menu" style={{ position: 'fixed', top: pos.top, left: pos.left, minWidth: 200, zIndex: 10000 }}>
            {CLEARANCE_PROFILE_ORDER.filter((id) => profiles[id]).map((id) => (
              <button key={id} type="button" role="menuitem" className={`rel-clearance-row${id === currentProfile ? ' is-current' : ''}`} onClick={() => void choose(id)}>
                <span className="rel-clearance-row-icon">{profiles[id].icon}</span>
                <span className="rel-clearance-row-text">
                  <span>{clearanceLabel(id)}</span>
                  <small>{profiles[id].description}</small>
                </span>
                {id === currentProfile && <span className="rel-clearance-check">✓</span>}
              </button>
            ))}
            {onOpenAdvanced && (
              <>
                <div className="rel-clearance-sep" />
                <button
                  type="button"
                  role="menuitem"
                  className="rel-clearance-row"
                  onClick={() => {
                    setOpen(false);
                    onOpenAdvanced();
                  }}
                >
                  <span className="rel-clearance-row-icon">⚙️</span>
                  <span className="rel-clearance-row-text"><span>Customize overrides...</span></span>
                </button>
              </>
            )}
          </div>,
          document.body,
        )}
    </div>
  );
}
