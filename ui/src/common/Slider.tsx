// A labelled range control: the label line (the label and, when given, the value as shown) over the
// track, and an optional help line. Where it sits decides its layout: by default the value stands at
// the right of the label line; a place may give its own class (e.g. a velm card's compact control).
import type { PointerEventHandler, TouchEventHandler } from 'react';

export interface SliderProps {
  label: string;
  /** The value as shown on the label line. */
  shown?: string;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  help?: string;
  /** The track's and the knob's colour (the theme's accent by default). */
  color?: string;
  /** Added to the control's own class, for the layout of the place it sits in. */
  className?: string;
  onChange: (value: number) => void;
  onPointerUp?: PointerEventHandler<HTMLInputElement>;
  onTouchEnd?: TouchEventHandler<HTMLInputElement>;
}

export function Slider({ label, shown, value, min, max, step, disabled, help, color, className, onChange, onPointerUp, onTouchEnd }: SliderProps) {
  return (
    <label className={className ? `slider ${className}` : 'slider'}>
      <span className="slider-line">
        {/* The space shows where the line is not laid out as a row. */}
        <span>{label}</span> {shown !== undefined && <span className="slider-value">{shown}</span>}
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        style={color ? { accentColor: color } : undefined}
        onChange={(e) => onChange(Number(e.target.value))}
        onPointerUp={onPointerUp}
        onTouchEnd={onTouchEnd}
      />
      {help && <span className="slider-help">{help}</span>}
    </label>
  );
}
