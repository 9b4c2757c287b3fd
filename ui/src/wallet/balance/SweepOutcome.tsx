// The sweep form's fields, and its outcome line, coloured by its first character, with its details folded.
import { useId, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { FOCUS_NEXT } from '../../common/focus';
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
 * form. Enter in the address does what the sweep button does, when that button can be pressed; Escape in
 * any of them closes the form, as ✕ does, while no sweep runs, and gives the focus back to the button that
 * opened it (of the class SWEEP_OPENER, in the form's place).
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
  const onEscape = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'Escape' || form.sweeping) return;
    e.preventDefault();
    e.stopPropagation();
    // The place around the form, where its opener comes back.
    const place = e.currentTarget.parentElement?.parentElement ?? null;
    flushSync(() => form.close());
    if (place) FOCUS_NEXT.sweepClosed(place)?.focus();
  };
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
          onEscape(e);
          if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
          e.preventDefault();
          if (canSweep) onSweep();
        }}
      />
      <button type="button" className={confirm.className} title={confirm.title} aria-label={confirm.title} disabled={!canSweep} onClick={onSweep} onKeyDown={onEscape}>
        {form.sweeping ? confirm.busyLabel : confirm.label}
      </button>
      <button type="button" className="velm-card-icon-button" aria-label="Cancel sweep" title="Cancel sweep" onClick={form.close} onKeyDown={onEscape}>
        ✕
      </button>
    </>
  );
}
