import { useState, type MouseEvent } from 'react';
import type { Velm } from '../shell/generated/commands';
import { rgbaOr, velmColor } from '../common/color';
import { modelDisplayName } from '../common/modelDisplayName';

export interface RosterItemProps {
  velm: Velm;
  selected: boolean;
  active: boolean;
  onClick: (event: MouseEvent) => void;
  /** The item that Tab stops at in the roster; the arrow keys move between the items. */
  tabStop?: boolean;
  onFocus?: () => void;
}

/** The name of the pulse animation of one velm (ids may hold characters that names may not). */
export function pulseName(velmId: string): string {
  return `roster-pulse-${velmId.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

function pulseKeyframes(name: string, c: string): string {
  return `@keyframes ${name} {
  0%, 100% { box-shadow: 0 0 25px ${c}80, 0 0 50px ${c}40; }
  50% { box-shadow: 0 0 35px ${c}99, 0 0 60px ${c}66; }
}`;
}

export function RosterItem({ velm, selected, active, onClick, tabStop = false, onFocus }: RosterItemProps) {
  const [hover, setHover] = useState(false);
  const c = velmColor(velm.favorite_color);
  const highlighted = active || selected;
  const animation = pulseName(velm.velm_id);

  // Longhand properties only: mixing a shorthand with its longhands across renders lets the
  // browser drop one of them when the item changes state.
  const style: React.CSSProperties = highlighted
    ? {
        borderLeftWidth: 4,
        borderLeftColor: c,
        background: rgbaOr(c, 0.05, '0D'),
        boxShadow: active ? undefined : `0 0 20px ${c}60`,
        animation: active ? `${animation} 2s ease-in-out infinite` : undefined,
      }
    : hover
      ? {
          borderTopColor: `${c}4D`,
          borderRightColor: `${c}4D`,
          borderBottomColor: `${c}4D`,
          borderLeftColor: `${c}4D`,
          boxShadow: `0 0 15px ${rgbaOr(c, 0.2, '33')}`,
        }
      : {};

  return (
    <li
      className={`roster-item glass-card${selected ? ' is-selected' : ''}${active ? ' is-active' : ''}`}
      data-velm-id={velm.velm_id}
      role="option"
      aria-selected={selected}
      tabIndex={tabStop ? 0 : -1}
      onFocus={onFocus}
      style={style}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      {active && <style>{pulseKeyframes(animation, c)}</style>}
      <div
        className="roster-avatar"
        style={{
          color: c,
          background: `linear-gradient(135deg, ${c}40, ${c}20)`,
          border: `2px solid ${c}`,
          boxShadow: `0 0 15px ${c}40`,
        }}
      >
        {velm.name.charAt(0).toUpperCase()}
      </div>
      <div className="roster-text">
        <div className="roster-name">{velm.name}</div>
        <div className="roster-model text-tertiary">{modelDisplayName(velm.ai_model)}</div>
      </div>
      {velm.home_blockchain === 'bitcoincash' && (
        <img className="roster-chain-logo" src="/bitcoin_cash_logo.svg" alt="BCH" title="Bitcoin Cash" width={24} height={24} />
      )}
    </li>
  );
}
