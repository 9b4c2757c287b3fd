// The sweep form's outcome line, coloured by its first character, with its details folded.
import { FailureText } from '../../common/FailureText';
import { sweepOutcomeClass } from './sweep';

export function SweepOutcome({ line, details }: { line: string; details: string | null }) {
  return (
    <div className={sweepOutcomeClass(line)}>
      <FailureText failure={{ sentence: line, details }} field="sweep-outcome" />
    </div>
  );
}
