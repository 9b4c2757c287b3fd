import type { ReactNode } from 'react';
import './Placeholder.css';

export interface PlaceholderProps {
  /** The component this stands in for until its screen is built. */
  name: string;
  /** What the frame hands it, shown as short lines so the wiring can be checked by eye. */
  inputs?: Record<string, unknown>;
  children?: ReactNode;
}

function describe(value: unknown): string {
  if (Array.isArray(value)) {
    const names = value.map((v) => (v && typeof v === 'object' && 'name' in v ? String((v as { name: unknown }).name) : String(v)));
    return `[${names.join(', ')}]`;
  }
  if (typeof value === 'function') return 'action';
  if (value === null || value === undefined) return 'none';
  if (typeof value === 'object') return 'object';
  return String(value);
}

/** A clearly named stand-in for a screen that a later part of the interface provides. */
export function Placeholder({ name, inputs = {}, children }: PlaceholderProps) {
  return (
    <section className="placeholder glass-card" data-placeholder={name} aria-label={name}>
      <h2 className="placeholder-title font-display">{name}</h2>
      <p className="placeholder-note text-tertiary">This screen is not built yet.</p>
      {Object.keys(inputs).length > 0 && (
        <dl className="placeholder-inputs font-mono">
          {Object.entries(inputs).map(([key, value]) => (
            <div key={key}>
              <dt>{key}</dt>
              <dd>{describe(value)}</dd>
            </div>
          ))}
        </dl>
      )}
      {children}
    </section>
  );
}
