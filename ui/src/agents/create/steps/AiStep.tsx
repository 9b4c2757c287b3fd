// Step 2: the AI provider and model, from the model catalogue or the dialog's own lists.
import { SelectList } from '../../../common/SelectList';
import type { SelectOption } from '../../../common/SelectList';
import type { StepProps } from './BasicStep';

export interface AiStepProps extends Pick<StepProps, 'form'> {
  providers: SelectOption[];
  /** The models the chosen provider offers; the form's model is one of them. */
  models: SelectOption[];
  /** A provider picked: the dialog takes its default model. */
  onProvider: (provider: string) => void;
  onModel: (model: string) => void;
}

export function AiStep({ form, providers, models, onProvider, onModel }: AiStepProps) {
  return (
    <div className="create-step">
      <label className="modal-field">
        AI Provider
        <SelectList value={form.aiProvider} options={providers} onChange={onProvider} />
      </label>
      <label className="modal-field" data-picker="model">
        AI Model
        <SelectList value={form.aiModel} options={models} onChange={onModel} expanded visibleRows={8} />
      </label>
    </div>
  );
}
