import { describe, expect, it } from 'vitest';
import { builtinModelName, modelModeName, providerLabel, PROVIDER_LABELS } from './modelNames';

describe('builtinModelName', () => {
  // The table is consulted before the rules; then gpt-, claude-, gemini-, and anything else unchanged.
  it.each([
    ['claude-opus-4.1', 'Claude Opus 4.1'], // the rules alone would give "Claude Opus"
    ['qwen3-4b', 'Venice Small'],
    ['gemini-3.1-pro-preview', 'Gemini 3.1 Pro'],
    ['phi4:14b', 'Phi 4 14B'],
    ['gpt-4-turbo', 'GPT-4-TURBO'],
    ['claude-opus-4-5', 'Claude Opus 4.5'],
    ['claude-instant-1', 'Claude Instant'],
    ['claude-3-opus', 'Claude 3'],
    ['claude-sonnet-4-7-20270101', 'Claude Sonnet 4.7'],
    ['gemini-2.0-flash-exp', 'Gemini 2.0 Flash Exp'],
    ['mistral-large', 'mistral-large'],
    ['GPT-4o', 'GPT-4o'], // matched case-sensitively: not the table's gpt-4o, and not "gpt-"
    ['', ''],
  ])('%s gives %s', (value, label) => {
    expect(builtinModelName(value)).toBe(label);
  });
});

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
