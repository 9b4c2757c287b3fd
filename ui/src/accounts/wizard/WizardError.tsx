/** The error above the step, until dismissed or the step changes. */
export function WizardError({ error, onDismiss }: { error: string; onDismiss: () => void }) {
  return (
    <div className="wizard-error" role="alert">
      <span aria-hidden="true">⚠</span>
      <span>{error}</span>
      <button type="button" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
