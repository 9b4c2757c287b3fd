// The label shown under a velm's name for its model id: the built-in table of modelNames.ts, with
// the few ids whose label here is the model's full name rather than its short one.
import { BUILTIN_MODEL_TABLE, builtinModelName } from './modelNames';

const VELM_LABEL_OVERRIDES: ReadonlyMap<string, string> = new Map([
  ['gemini-3.1-pro-preview', 'Gemini 3.1 Pro Preview'],
  ['gemini-3-flash-preview', 'Gemini 3 Flash Preview'],
  ['qwen3.5-35b-a3b', 'Qwen3.5 35B'],
  ['grok-code-fast-1', 'Grok Code Fast 1'],
  ['hermes-3-llama-3.1-405b', 'Hermes 3 Llama 3.1 405B'],
  ['qwen3:235b', 'Qwen3 235B'],
  ['qwen3:30b', 'Qwen3 30B'],
  ['qwen2.5:7b', 'Qwen2.5 7B'],
  ['phi4:14b', 'Phi-4 14B'],
  ['codellama:7b', 'Code Llama 7B'],
]);

export const MODEL_LABEL_TABLE: ReadonlyMap<string, string> = new Map(
  [...BUILTIN_MODEL_TABLE].map(([id, label]) => [id, VELM_LABEL_OVERRIDES.get(id) ?? label]),
);

/** The table's label (with this screen's overrides), then the naming rules of builtinModelName. */
export function modelDisplayName(modelId: string): string {
  return VELM_LABEL_OVERRIDES.get(modelId) ?? builtinModelName(modelId);
}
