import { useEffect, useRef, useState } from 'react';
import { Dialog } from '../common/Dialog';
import { forceExit, quitAnyway, runningWrites, writeLabel } from './exitCheck';
import './exit.css';

/** How often the dialog asks the shell what is still running while it is shown. */
export const RUNNING_POLL_MS = 500;

export interface RunningWritesDialogProps {
  /** The commands still running when the exit was asked for, oldest first. */
  names: string[];
  /** The user keeps the program open. */
  onCancel: () => void;
}

type Step = 'ask' | 'waiting' | 'warn';

/**
 * Shown when the program is asked to end while writes that must not be cut off are running: the
 * user waits for them (the program then ends by itself) or quits anyway after a warning that
 * names what may be lost. Escape takes the safe way out: from the warning back to the question,
 * from the question (or the wait, which Cancel also ends) to the program kept open.
 *
 * Whatever the step, the dialog follows the shell's list of running writes: the names shown are
 * those still running, and once the last one has ended the exit goes on by itself, as after
 * "Wait", so that a user who walked away does not find the program still open.
 */
export function RunningWritesDialog({ names: initial, onCancel }: RunningWritesDialogProps) {
  const [step, setStep] = useState<Step>('ask');
  const [names, setNames] = useState(initial);
  // A step's change takes away the button that was pressed: the focus goes to the step's safe
  // choice (Back, Cancel) rather than out of the dialog.
  const safeChoice = useRef<HTMLButtonElement>(null);
  const focusedStep = useRef(step);
  useEffect(() => {
    if (focusedStep.current === step) return;
    focusedStep.current = step;
    safeChoice.current?.focus();
  }, [step]);

  const exitAsked = useRef(false);
  // Asks again and again what is still running (at once after "Wait", otherwise after a pause: the
  // names given were just listed); once nothing is, the exit goes on.
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = async () => {
      const still = await runningWrites();
      if (stopped) return;
      if (still.length === 0) {
        // Once: a step changed while the program ends asks nothing more.
        if (!exitAsked.current) {
          exitAsked.current = true;
          forceExit();
        }
        return;
      }
      setNames(still);
      timer = setTimeout(() => void look(), RUNNING_POLL_MS);
    };
    if (step === 'waiting') void look();
    else timer = setTimeout(() => void look(), RUNNING_POLL_MS);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [step]);

  const labels = names.map(writeLabel);
  const list = (
    <ul className="running-writes-list">
      {labels.map((label, i) => (
        <li key={`${label}-${i}`}>{label}</li>
      ))}
    </ul>
  );
  return (
    <Dialog className="running-writes-overlay" label="Still Working" onClose={step === 'warn' ? () => setStep('ask') : onCancel} overLock>
      <div className="glass-card modal-card running-writes-card">
        <h2 className="modal-heading">Still Working</h2>
        {step === 'warn' ? (
          <>
            <div className="running-writes-warning" role="alert">
              <p>Quitting now stops these in the middle. What they were writing may be lost or left half done:</p>
              {list}
            </div>
            <div className="modal-actions">
              <button type="button" className="glass-button glass-button-danger" onClick={quitAnyway}>
                Quit anyway
              </button>
              <button ref={safeChoice} type="button" className="glass-button glass-button-ghost" onClick={() => setStep('ask')}>
                Back
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="modal-text">
              {step === 'waiting'
                ? 'Waiting for these to finish. The program ends by itself once they are done:'
                : 'These are still running. The program can end once they are done:'}
            </p>
            {list}
            {step === 'waiting' && (
              <div className="running-writes-progress" role="status">
                <p>Waiting for {labels.join(', ')}...</p>
                <div className="running-writes-bar" aria-hidden="true">
                  <div />
                </div>
              </div>
            )}
            <div className="modal-actions">
              <button type="button" className="glass-button" disabled={step === 'waiting'} onClick={() => setStep('waiting')}>
                {step === 'waiting' ? 'Waiting...' : 'Wait'}
              </button>
              <button type="button" className="glass-button glass-button-danger" onClick={() => setStep('warn')}>
                Quit anyway
              </button>
              <button ref={safeChoice} type="button" className="glass-button glass-button-ghost" onClick={onCancel}>
                Cancel
              </button>
            </div>
          </>
        )}
      </div>
    </Dialog>
  );
}
