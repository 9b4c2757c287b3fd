import type { ModelModeBadgeProps } from './slots';
import './models.css';

export type { ModelModeBadgeProps };

/** Stand-in for the chat velm's model-mode badge. */
export function ModelModeBadge({ velmId }: ModelModeBadgeProps) {
  return (
    <span className="model-mode-badge font-mono" data-placeholder="ModelModeBadge">
      ModelModeBadge{velmId ? `: ${velmId}` : ''}
    </span>
  );
}
