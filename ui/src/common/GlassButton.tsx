import type { MouseEventHandler, ReactNode } from 'react';

export interface GlassButtonProps {
  children?: ReactNode;
  onClick?: MouseEventHandler<HTMLButtonElement>;
  variant?: 'primary' | 'secondary' | 'danger' | 'ghost';
  size?: 'sm' | 'md' | 'lg';
  disabled?: boolean;
  loading?: boolean;
  className?: string;
  type?: 'button' | 'submit' | 'reset';
  title?: string;
  /** The control a dialog gives the focus to when it opens, instead of its first one. */
  dialogFocus?: boolean;
}

export function GlassButton({
  children,
  onClick,
  variant = 'primary',
  size = 'md',
  disabled = false,
  loading = false,
  className = '',
  type = 'button',
  title,
  dialogFocus = false,
}: GlassButtonProps) {
  const inactive = disabled || loading;
  return (
    <button
      type={type}
      title={title}
      data-autofocus={dialogFocus ? '' : undefined}
      // A loading button is not disabled for assistive technology, but it ignores clicks.
      disabled={disabled}
      aria-busy={loading || undefined}
      className={`glass-button glass-button-${variant} glass-button-${size}${inactive ? ' is-inactive' : ''} ${className}`.trim()}
      onClick={(event) => {
        if (inactive) {
          event.preventDefault();
          return;
        }
        onClick?.(event);
      }}
    >
      {loading && (
        <span className="animate-spin" aria-hidden="true">
          ⚙️
        </span>
      )}
      {children}
    </button>
  );
}
