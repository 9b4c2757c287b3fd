import { stepLabel, WIZARD_STEPS } from './rules';

/** The steps in a row: the done ones ticked, the current one and those before it marked active. */
export function WizardProgress({ index }: { index: number }) {
  return (
    <ol className="wizard-progress">
      {WIZARD_STEPS.map((s, i) => (
        <li key={s} className={`wizard-progress-step${i <= index ? ' is-active' : ''}${i < index ? ' is-completed' : ''}`}>
          <span className="wizard-dot">{i < index ? '✓' : i + 1}</span>
          <span className="wizard-progress-label">{stepLabel(s)}</span>
        </li>
      ))}
    </ol>
  );
}
