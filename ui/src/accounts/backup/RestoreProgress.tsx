// The progress of a restore from a wallet scan: a bar and the steps, done, current and ahead.
export type RestoreStep = 'downloading' | 'uploading' | 'done';

export interface RestoreProgressValue {
  current: number;
  total: number;
  step: RestoreStep;
}

export interface StepLabel {
  step: RestoreStep;
  icon: string;
  label: (p: RestoreProgressValue) => string;
}

/** The bar's width in percent: all at "done", 80 while uploading, else the share imported of 60. */
export function progressPercent(p: RestoreProgressValue): number {
  if (p.step === 'done') return 100;
  if (p.step === 'uploading') return 80;
  return p.total > 0 ? Math.round((p.current / p.total) * 60) : 0;
}

export function RestoreProgress({ progress, steps }: { progress: RestoreProgressValue; steps: StepLabel[] }) {
  const at = steps.findIndex((s) => s.step === progress.step);
  return (
    <div className="backup-progress" role="status" aria-live="polite">
      <div className="backup-progress-track">
        <div className="backup-progress-bar" style={{ width: `${progressPercent(progress)}%` }} />
      </div>
      <ul className="backup-progress-steps">
        {steps.map((s, i) => (
          <li key={s.step} className={i < at ? 'is-done' : i === at ? 'is-current' : 'is-ahead'}>
            <span className="backup-progress-mark">{i < at ? '✓' : i === at ? s.icon : '○'}</span> {s.label(progress)}
            {i === at && s.step !== 'done' && <span className="backup-progress-pulse">...</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
