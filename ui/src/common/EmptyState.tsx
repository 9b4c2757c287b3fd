// The one empty state of the tabs: an icon, a heading and a line, alike on every tab. With an
// empty roster (once it has loaded) every tab says where the first velm is made instead of asking
// to pick one.
import type { ReactNode } from 'react';
import { useVelmStore } from '../shell/VelmStore';
import './EmptyState.css';

export const NO_VELMS_TITLE = 'No Velms Yet';
export const NO_VELMS_TEXT = 'Create your first velm on the Dashboard with "+ New Velm".';

export interface EmptyStateProps {
  icon: string;
  title: string;
  text: ReactNode;
  /** Left out when the roster is empty (a "select a velm" prompt): the first-velm hint stands instead. */
  needsVelm?: boolean;
  children?: ReactNode;
}

export function EmptyState({ icon, title, text, needsVelm = true, children }: EmptyStateProps) {
  const noVelms = useVelmStore((s) => s.loadedFor !== null && !s.loading && s.loadError === null && s.velms.length === 0);
  const first = needsVelm && noVelms;
  return (
    <div className="empty-state glass-card" data-empty-state={first ? 'no-velms' : 'prompt'}>
      <div className="empty-state-icon" aria-hidden="true">
        {first ? '🤖' : icon}
      </div>
      <h2 className="empty-state-title">{first ? NO_VELMS_TITLE : title}</h2>
      <p className="empty-state-text">{first ? NO_VELMS_TEXT : text}</p>
      {!first && children}
    </div>
  );
}
