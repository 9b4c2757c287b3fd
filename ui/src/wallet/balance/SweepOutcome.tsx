// The sweep form's fields, and its outcome line, coloured by its first character, with its details folded.
import { useId } from 'react';
import { FailureText } from '../../common/FailureText';
import { FieldLabel } from '../../common/FieldLabel';
import { sweepOutcomeClass, type SweepForm } from './sweep';

export function SweepOutcome({ line, details }: { line: string; details: string | null }) {
  return (
    <div className={sweepOutcomeClass(line)}>
      <FailureText failure={{ sentence: line, details }} field="sweep-outcome" />
    </div>
  );
}

/**
 * The open sweep form's fields: the address with its label, the button that sweeps to it, and ✕ that closes the
 * form. Enter in the address does what the sweep button does, when that button can be pressed.
 */
export function SweepFields({
  form,
  onSweep,
  closing,
  confirm,
  autoFocus = false,
}: {
  form: SweepForm;
  onSweep: () => void;
  closing: boolean;
  /** The sweep button's class and its label, its label while the sweep runs, and its tooltip. */
  confirm: { className: string; label: string; busyLabel: string; title?: string };
  autoFocus?: boolean;
}) {
  const canSweep = !!form.address && !form.sweeping && !closing;
  const addressId = useId();
  return (
    <>
      <FieldLabel htmlFor={addressId}>Sweep to</FieldLabel>
      <input
        id={addressId}
        autoFocus={autoFocus}
        className="glass-input"
        placeholder="bitcoincash:q..."
        value={form.address}
        onChange={(e) => form.setAddress(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
          e.preventDefault();
          if (canSweep) onSweep();
        }}
      />
      <button type="button" className={confirm.className} title={confirm.title} aria-label={confirm.title} disabled={!canSweep} onClick={onSweep}>
        {form.sweeping ? confirm.busyLabel : confirm.label}
      </button>
      <button type="button" className="velm-card-icon-button" aria-label="Cancel sweep" title="Cancel sweep" onClick={form.close}>
        ✕
      </button>
    </>
  );
}
