// The clearance chip of a relationship and its menu of profiles. The menu is drawn over the page,
// inside the window (it scrolls within itself where the window is short); opened, it takes the
// focus, the arrow keys move through its rows, and Escape or a choice closes it with the focus back
// on the chip's button.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { usePopover } from '../../common/popover';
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
  const { anchor: button, popover: menu, style, close } = usePopover<HTMLButtonElement, HTMLDivElement>({ open, onClose: () => setOpen(false), mode: 'fixed' });

  // Once placed (a hidden menu takes no focus), the menu's current row, or its first, takes the focus.
  const placed = open && style.visibility !== 'hidden';
  useEffect(() => {
    if (!placed) return;
    const rows = [...(menu.current?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? [])];
    (rows.find((r) => r.classList.contains('is-current')) ?? rows[0])?.focus();
  }, [placed, menu]);

  const toggle = () => {
    if (disabled || saving) return;
    setOpen((o) => !o);
  };

  const onMenuKey = (e: KeyboardEvent) => {
    const rows = [...(menu.current?.querySelectorAll<HTMLElement>('[role=menuitem]') ?? [])];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const step = ({ ArrowDown: 1, ArrowUp: -1 } as Record<string, number | undefined>)[e.key];
    if (e.key === 'Tab') {
      e.preventDefault();
      close();
    } else if (step !== undefined && rows.length > 0) {
      e.preventDefault();
      rows[(at + step + rows.length) % rows.length].focus();
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      rows[e.key === 'Home' ? 0 : rows.length - 1]?.focus();
    }
  };

  const choose = async (profile: string) => {
    if (profile === currentProfile) {
      close();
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
      close();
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
          <div ref={menu} className="rel-clearance-menu" role="menu" aria-label="Clearance" style={{ ...style, minWidth: 200, zIndex: 10000 }} onKeyDown={onMenuKey}>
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
                    close();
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
