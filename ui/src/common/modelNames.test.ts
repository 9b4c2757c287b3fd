import { describe, expect, it } from 'vitest';
import { modelModeName, providerLabel, PROVIDER_LABELS } from './modelNames';

describe('provider labels and model modes', () => {
  it('labels known providers and shows an unknown id as it is', () => {
    expect(Object.keys(PROVIDER_LABELS)).toEqual(['venice', 'google', 'openai', 'anthropic', 'openrouter', 'deepseek', 'xai', 'perplexity', 'ollama', 'nanogpt']);
    expect(providerLabel('xai')).toBe('xAI (Grok)');
    expect(providerLabel('mistral')).toBe('mistral');
    expect(providerLabel('toString')).toBe('toString');
  });

  it.each([
    [true, true, 'autonomous'],
    [true, false, 'autonomous'],
    [false, true, 'revolver'],
    [false, false, 'manual'],
  ] as const)('autonomous %s, revolver %s: %s', (a, r, name) => {
    expect(modelModeName(a, r)).toBe(name);
  });
});
