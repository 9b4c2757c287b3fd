import type { CSSProperties, MouseEventHandler, ReactNode } from 'react';

export interface GlassCardProps {
  children?: ReactNode;
  className?: string;
  variant?: 'default' | 'elevated' | 'interactive';
  onClick?: MouseEventHandler<HTMLDivElement>;
  onMouseDown?: MouseEventHandler<HTMLDivElement>;
  style?: CSSProperties;
}

const VARIANT_CLASSES: Record<NonNullable<GlassCardProps['variant']>, string> = {
  default: 'glass-card',
  elevated: 'glass-card shadow-glass-hover',
  interactive: 'glass-card glass-card-hover is-interactive',
};

export function GlassCard({ children, className = '', variant = 'default', onClick, onMouseDown, style }: GlassCardProps) {
  return (
    <div
      className={`${VARIANT_CLASSES[variant]} ${className}`.trim()}
      onClick={onClick}
      onMouseDown={onMouseDown}
      style={variant === 'interactive' ? { cursor: 'pointer', ...style } : style}
    >
      {children}
    </div>
  );
}
