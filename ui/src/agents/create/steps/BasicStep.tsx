// Step 1: the velm's name and genesis prompt.
import { GlassInput } from '../../../common/GlassInput';
import type { CreateVelmForm } from '../createState';
import { FieldError } from './FieldError';

export interface StepProps {
  form: CreateVelmForm;
  change: (patch: Partial<CreateVelmForm>) => void;
  fieldErrors: Record<string, string>;
}

export function BasicStep({ form, change, fieldErrors }: StepProps) {
  return (
    <div className="create-step">
      <GlassInput label="Velm Name *" placeholder="e.g., Athena, Hermes, Apollo..." value={form.name} onChange={(e) => change({ name: e.target.value })} />
      <FieldError errors={fieldErrors} field="name" />
      <label className="modal-field">
        Genesis Prompt *
        <textarea
          className="glass-input"
          rows={5}
          placeholder="Describe your Velm's purpose, personality, and expertise..."
          value={form.genesisPrompt}
          onChange={(e) => change({ genesisPrompt: e.target.value })}
        />
      </label>
      <FieldError errors={fieldErrors} field="genesisPrompt" />
    </div>
  );
}
