import { useId, type ChangeEventHandler, type Ref } from 'react';

export interface GlassInputProps {
  label?: string;
  placeholder?: string;
  type?: string;
  value?: string;
  onChange?: ChangeEventHandler<HTMLInputElement>;
  error?: string;
  disabled?: boolean;
  className?: string;
  autoFocus?: boolean;
  /** The input element itself (to focus it, select its text). */
  inputRef?: Ref<HTMLInputElement>;
}

export function GlassInput({
  label,
  placeholder,
  type = 'text',
  value,
  onChange,
  error,
  disabled = false,
  className = '',
  autoFocus,
  inputRef,
}: GlassInputProps) {
  const id = useId();
  return (
    <div className="glass-input-field">
      {label && (
        <label htmlFor={id} className="glass-input-label">
          {label}
        </label>
      )}
      <input
        ref={inputRef}
        id={id}
        type={type}
        value={value}
        onChange={onChange}
        placeholder={placeholder}
        disabled={disabled}
        autoFocus={autoFocus}
        aria-invalid={error ? true : undefined}
        className={`glass-input${error ? ' has-error' : ''} ${className}`.trim()}
      />
      {error && <span className="glass-input-error">{error}</span>}
    </div>
  );
}
