// Display names of providers that many screens show without the model catalogue, and the name of
// a velm's model mode. A model's label is getModelLabel's (./velmLabels).

/** Display labels of provider ids, in the order the settings show them. */
export const PROVIDER_LABELS: Readonly<Record<string, string>> = {
  venice: 'Venice AI',
  google: 'Google (Gemini)',
  openai: 'OpenAI',
  anthropic: 'Anthropic',
  openrouter: 'OpenRouter',
  deepseek: 'DeepSeek',
  xai: 'xAI (Grok)',
  perplexity: 'Perplexity',
  ollama: 'Ollama (Local)',
  nanogpt: 'NanoGPT',
};

/** The label of a provider id, or the id itself where the table has none. */
export function providerLabel(providerId: string): string {
  return Object.hasOwn(PROVIDER_LABELS, providerId) ? PROVIDER_LABELS[providerId] : providerId;
}

export const capitalise = (part: string): string => (part ? part[0].toUpperCase() + part.slice(1) : part);

export type ModelModeName = 'autonomous' | 'revolver' | 'manual';

export function modelModeName(autonomous: boolean, revolver: boolean): ModelModeName {
  if (autonomous) return 'autonomous';
  if (revolver) return 'revolver';
  return 'manual';
}
