export interface ModelModeBadgeProps {
  velmId: string | null;
  userId: string;
  password: string;
}

/** Stand-in for the chat velm's model-mode badge. */
export function ModelModeBadge({ velmId }: ModelModeBadgeProps) {
  return (
    <span className="model-mode-badge font-mono" data-placeholder="ModelModeBadge">
      ModelModeBadge{velmId ? `: ${velmId}` : ''}
    </span>
  );
}
