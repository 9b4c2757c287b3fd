// A field's short visible name, tied to the field through the field's id: small text that sits
// beside the field in a row, on its own line above a row of controls, or (`LabelAbove`) right
// above the field as one item of a row.
import type { ReactNode } from 'react';
import './FieldLabel.css';

export function FieldLabel({ htmlFor, className, children }: { htmlFor: string; className?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className={className ? `field-label ${className}` : 'field-label'}>
      {children}
    </label>
  );
}

/** The field (`children`, whose id is `htmlFor`) with its label above it, taking the room the row gives it. */
export function LabelAbove({ htmlFor, label, className, children }: { htmlFor: string; label: string; className?: string; children: ReactNode }) {
  return (
    <span className={className ? `field-label-above ${className}` : 'field-label-above'}>
      <FieldLabel htmlFor={htmlFor} className="is-above">
        {label}
      </FieldLabel>
      {children}
    </span>
  );
}
