// The pieces the section views share: the empty note, a labelled field, a folding group, a list of facts,
// the block type counts and a level bar.
import type { ReactNode } from 'react';
import type { FactEntry } from '../../../shell/generated/commands';
import { blockTypeCounts, keyLabel } from '../format';
import type { GroupState } from '../useGroupState';
import { known, text } from './values';

export function Empty({ icon, children }: { icon: string; children: ReactNode }) {
  return (
    <div className="section-empty">
      <span className="section-empty-icon">{icon}</span>
      {children}
    </div>
  );
}

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="section-field">
      <span className="section-field-label">{label}</span>
      <span className="section-field-value">{children}</span>
    </div>
  );
}

export function Fold({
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

/** A fact's value, which may be of any kind. */
const factText = (v: unknown): string => (v === undefined || v === null ? '' : String(v));

export function FactList({ facts, privateValues }: { facts: FactEntry[]; privateValues: boolean }) {
  return (
    <ul className="fact-list">
      {facts.map((f, i) => (
        <li key={`${text(f.key)}-${i}`}>
          <div className="fact-key">{keyLabel(text(f.key))}</div>
          <div className={`fact-value${privateValues ? ' tone-yellow' : ''}`}>{factText(f.value)}</div>
        </li>
      ))}
    </ul>
  );
}

export function BlockTypeList({ counts }: { counts?: Record<string, number> | null }) {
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

export function LevelBar({ label, level }: { label: string; level: number | null | undefined }) {
  const n = known(level);
  return (
    <Field label={label}>
      <span className="bar">
        <span style={{ width: `${Math.max(0, Math.min(100, n * 10))}%` }} />
      </span>
      {n}/10
    </Field>
  );
}
