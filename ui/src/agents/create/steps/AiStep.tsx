// Step 2: the AI provider and model, from the model catalogue or the dialog's own lists.
import { SelectList } from '../../../common/SelectList';
import type { SelectOption } from '../../../common/SelectList';
import type { StepProps } from './BasicStep';

export interface AiStepProps extends Pick<StepProps, 'form' | 'change'> {
  providers: SelectOption[];
  modelsOf: (provider: string) => SelectOption[];
  defaultOf: (provider: string) => string;
}

export function AiStep({ form, change, providers, modelsOf, defaultOf }: AiStepProps) {
  return (
    <div className="create-step">
      <label className="modal-field">
        AI Provider
        <SelectList value={form.aiProvider} options={providers} onChange={(p) => change({ aiProvider: p, aiModel: defaultOf(p) })} />
      </label>
      <label className="modal-field" data-picker="model">
        AI Model
        <SelectList value={form.aiModel} options={modelsOf(form.aiProvider)} onChange={(m) => change({ aiModel: m })} expanded visibleRows={8} />
      </label>
    </div>
  );
}
