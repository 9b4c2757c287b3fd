// A field's short visible name, tied to the field through the field's id: small text that sits
// beside the field in a row, or on its own line above a row of controls.
import type { ReactNode } from 'react';
import './FieldLabel.css';

export function FieldLabel({ htmlFor, className, children }: { htmlFor: string; className?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className={className ? `field-label ${className}` : 'field-label'}>
      {children}
    </label>
  );
}
