import { describe, expect, it } from 'vitest';
import { MODEL_LABEL_TABLE, modelDisplayName } from './modelDisplayName';

describe('modelDisplayName', () => {
  it('knows the 88 built-in ids', () => {
    expect(MODEL_LABEL_TABLE.size).toBe(88);
  });

  it.each([
    ['gpt-4.1-mini', 'GPT-4.1 Mini'],
    ['gemini-2.5-flash', 'Gemini 2.5 Flash'],
    ['llama3.2:3b', 'Llama 3.2 3B'],
    ['claude-sonnet-4-5-20250929', 'Claude Sonnet 4.5'],
    ['qwen3-235b-a22b-instruct-2507', 'Qwen3 235B Instruct'],
    ['qwen3-4b', 'Venice Small'],
    ['mistral-31-24b', 'Venice Medium'],
    ['dolphin-2.9.3-mistral-7b', 'Venice Uncensored'],
    ['venice-uncensored', 'Venice Uncensored'],
    ['openai-gpt-54', 'GPT-5.4 (Venice)'],
    ['claude-opus-46', 'Claude Opus 4.6 (Venice)'],
    ['claude-sonnet-46', 'Claude Sonnet 4.6 (Venice)'],
    ['nanogpt/gpt-4o-mini', 'GPT-4o Mini (NanoGPT)'],
    ['o3', 'O3'],
  ])('table: %s reads %s', (id, label) => {
    expect(modelDisplayName(id)).toBe(label);
  });

  it.each([
    ['gpt-9-turbo', 'GPT-9-TURBO'],
    ['claude-opus-5-1', 'Claude Opus 5.1'],
    ['claude-opus-5-1-20300101', 'Claude Opus 5.1'],
    ['claude-nova', 'Claude Nova'],
    ['claude-nova-7', 'Claude Nova'],
    ['gemini-4.0-ultra-max', 'Gemini 4.0 Ultra Max'],
    ['mixtral:8x22b', 'mixtral:8x22b'],
    ['', ''],
  ])('fallback: %j reads %j', (id, label) => {
    expect(modelDisplayName(id)).toBe(label);
  });

  it('labels every "nanogpt/" id with " (NanoGPT)"', () => {
    for (const [id, label] of MODEL_LABEL_TABLE) if (id.startsWith('nanogpt/')) expect(label).toMatch(/ \(NanoGPT\)$/);
  });
});
