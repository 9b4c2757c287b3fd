// One of the dialog's three mode sections: glyph, title, switch, what the mode does, and below
// it whatever the mode shows while on.
import type { ReactNode } from 'react';

export interface ModeSectionProps {
  glyph: string;
  title: string;
  on: boolean;
  onClick: () => void;
  description: string;
  children?: ReactNode;
}

export function ModeSection({ glyph, title, on, onClick, description, children }: ModeSectionProps) {
  return (
    <section className={`model-mode-section${on ? ' is-on' : ''}`} aria-label={title}>
      <header className="model-mode-head">
        <span className="model-mode-glyph" aria-hidden>
          {glyph}
        </span>
        <h3>{title}</h3>
        <button
          type="button"
          role="switch"
          aria-checked={on}
          aria-label={title}
          className={`model-mode-switch${on ? ' is-on' : ''}`}
          onClick={onClick}
        >
          <span />
        </button>
      </header>
      <p className="model-mode-text">{description}</p>
      {children}
    </section>
  );
}
