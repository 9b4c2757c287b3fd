// The sweep form's fields, and its outcome line, coloured by its first character, with its details folded.
import { FailureText } from '../../common/FailureText';
import { sweepOutcomeClass, type SweepForm } from './sweep';

export function SweepOutcome({ line, details }: { line: string; details: string | null }) {
  return (
    <div className={sweepOutcomeClass(line)}>
      <FailureText failure={{ sentence: line, details }} field="sweep-outcome" />
    </div>
  );
}

/** The open sweep form's fields: the address, the button that sweeps to it, and ✕ that closes the form. */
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
  /** The sweep button's class and its label, and its label while the sweep runs. */
  confirm: { className: string; label: string; busyLabel: string };
  autoFocus?: boolean;
}) {
  return (
    <>
      <input
        autoFocus={autoFocus}
        className="glass-input"
        placeholder="bitcoincash:q..."
        value={form.address}
        onChange={(e) => form.setAddress(e.target.value)}
      />
      <button type="button" className={confirm.className} disabled={!form.address || form.sweeping || closing} onClick={onSweep}>
        {form.sweeping ? confirm.busyLabel : confirm.label}
      </button>
      <button type="button" className="velm-card-icon-button" onClick={form.close}>
        ✕
      </button>
    </>
  );
}
