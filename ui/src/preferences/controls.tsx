// Small controls the settings sections share.
import type { PointerEventHandler, TouchEventHandler } from 'react';

export function Switch({
  on,
  label,
  large = false,
  disabled = false,
  onToggle,
}: {
  on: boolean;
  label: string;
  large?: boolean;
  disabled?: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={`settings-switch${large ? ' is-large' : ''}${on ? ' is-on' : ''}`}
      onClick={onToggle}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}

export interface SliderProps {
  label: string;
  /** The value as shown on the right of the label line (or after the label when none). */
  shown?: string;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  help?: string;
  onChange: (value: number) => void;
  onPointerUp?: PointerEventHandler<HTMLInputElement>;
  onTouchEnd?: TouchEventHandler<HTMLInputElement>;
}

export function Slider({ label, shown, value, min, max, step, disabled, help, onChange, onPointerUp, onTouchEnd }: SliderProps) {
  return (
    <label className="settings-slider">
      <span className="settings-slider-line">
        <span>{label}</span>
        {shown !== undefined && <span className="text-secondary">{shown}</span>}
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
        onPointerUp={onPointerUp}
        onTouchEnd={onTouchEnd}
      />
      {help && <span className="settings-help">{help}</span>}
    </label>
  );
}
