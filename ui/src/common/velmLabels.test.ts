import { describe, expect, it } from 'vitest';
import {
  defaultVoiceByProvider,
  fallbackModels,
  getListModelLabel,
  getListVoiceLabel,
  getModelLabel,
  getVoiceGenderSuffix,
  getVoiceLabel,
  inferProviderFromModel,
  voiceProviders,
  voicesByProvider,
} from './velmLabels';

describe('model labels', () => {
  it.each([
    // id, card label, list label
    ['gpt-4o', 'GPT-4o', 'GPT-4o'],
    ['o4-mini', 'O4 Mini (Reasoning)', 'O4 Mini'],
    ['o1', 'O1 (Reasoning)', 'O1'],
    ['o3', 'O3 (Reasoning)', 'O3'],
    ['gpt-4o-mini', 'GPT-4o Mini', 'GPT-4o Mini'],
    ['llama3.2', 'Llama 3.2', 'Llama 3.2'],
    ['qwen3:30b', 'Qwen3 30B', 'Qwen 3 30B'],
    ['sonar', 'Sonar', 'Sonar (Fast)'],
    ['llama-3.2-3b', 'Llama 3.2 3B (Fast)', 'Llama 3.2 3B'],
    ['qwen3-4b', 'Venice Small (Fast)', 'Venice Small'],
    ['deepseek-v3.2', 'DeepSeek V3.2 (Venice)', 'DeepSeek V3.2'],
    ['qwen3:235b', 'Qwen3 235B', 'Qwen 3 235B'],
    ['phi4:14b', 'Phi-4 14B', 'Phi 4 14B'],
    ['dolphin-2.9.3-mistral-7b', 'dolphin-2.9.3-mistral-7b', 'Venice Uncensored'],
    ['gpt-4-turbo', 'GPT-4-TURBO', 'gpt-4-turbo'],
    ['claude-opus-5-1-20270101', 'Claude Opus 5.1', 'claude-opus-5-1-20270101'],
    ['claude-next', 'Claude Next', 'claude-next'],
    ['gemini-exp-1206', 'Gemini Exp 1206', 'gemini-exp-1206'],
    ['sonar-mini', 'Sonar Mini', 'sonar-mini'],
    ['deepseek-coder', 'Deepseek Coder', 'deepseek-coder'],
    ['llama3.1:8b', 'llama3.1:8b', 'Llama3.1 8b'],
    ['mixtral', 'mixtral', 'mixtral'],
  ])('%s: card %s, list %s', (id, card, list) => {
    expect(getModelLabel(id)).toBe(card);
    expect(getListModelLabel(id)).toBe(list);
  });

  it('keeps the fallback lists in their order per provider', () => {
    expect(fallbackModels.perplexity.map((m) => m.value)).toEqual(['sonar-pro', 'sonar', 'sonar-reasoning-pro', 'sonar-deep-research']);
    expect(fallbackModels.ollama).toHaveLength(14);
    expect(fallbackModels.venice).toHaveLength(23);
  });
});

describe('inferProviderFromModel', () => {
  // Each row is decided by the rule named beside it; the earlier rule wins where two would apply.
  it.each([
    ['nanogpt/claude-3-haiku', 'nanogpt'], // 1, before "contains :"-free claude rule
    ['venice/llama-3.3-70b', 'venice'], // 2
    ['claude-opus-46', 'venice'], // 3 before 5
    ['openai-gpt-54', 'venice'], // 3 before 4 ("o")
    ['grok-41-fast', 'venice'], // 3
    ['gpt-5', 'openai'], // 4
    ['o3-mini', 'openai'], // 4
    ['ollama:llama3', 'openai'], // 4: "o" comes before ":"
    ['claude-sonnet-4', 'anthropic'], // 5
    ['gemini-2.5-pro', 'google'], // 6
    ['sonar-pro', 'perplexity'], // 7
    ['mistral:7b', 'ollama'], // 8
    ['deepseek-r1:8b', 'ollama'], // 8 before 9
    ['deepseek-chat', 'deepseek'], // 9
    ['mixtral', 'openai'], // 10
    ['', 'openai'], // 10
  ])('%s belongs to %s', (id, provider) => {
    expect(inferProviderFromModel(id)).toBe(provider);
  });
});

describe('voice labels', () => {
  const library = { v1: { name: 'Narrator', voice_type: 'clone' } };

  it.each([
    ['', 'Not set', 'Not set'],
    [null, 'Not set', 'Not set'],
    // A value without its provider is shown as it is stored.
    ['alloy', 'alloy', 'alloy'],
    ['bf_emma', 'bf_emma', 'bf_emma'],
    ['openai:nova', 'OpenAI: Nova', 'OpenAI: Nova'],
    ['kokoro:af_heart', 'Kokoro: Heart', 'Kokoro: Heart'],
    ['kokoro:bf_emma', 'Kokoro: Emma', 'Kokoro: Emma'],
    ['kokoro:af_nicole', 'Kokoro: Af_nicole', 'Kokoro: Af_nicole'],
    ['qwen3:Uncle_Fu', 'Qwen3: Uncle Fu', 'Qwen3: Uncle Fu'],
    ['elevenlabs:default', 'Elevenlabs: Default', 'Elevenlabs: Default'],
    ['google:en-US-Neural2-A', 'Google: En-US-Neural2-A', 'Google: En-US-Neural2-A'],
    ['custom:v1', '✨ Narrator', '✨ Custom: v1'],
    ['custom:gone', 'Custom: Gone', '✨ Custom: gone'],
  ])('%s: card %s, list %s', (value, card, list) => {
    expect(getVoiceLabel(value, library)).toBe(card);
    expect(getListVoiceLabel(value, library)).toBe(list);
  });

  it.each([
    ['kokoro:af_heart', ' (female)'],
    ['kokoro:am_adam', ' (male)'],
    ['elevenlabs:default', ''],
    ['gemini:puck', ' (male)'],
    ['gemini:kore', ' (female)'],
    ['openai:nova', ' (female)'],
    ['openai:echo', ' (male)'],
    ['google:Neural2-A', ' (male)'],
    ['google:Studio-O', ' (female)'],
    ['qwen3:Uncle_Fu', ' (male)'],
    ['qwen3:Sohee', ' (female)'],
    ['Serena', ' (female)'],
    ['openai:ballad', ''],
  ])('the suffix of %s is "%s"', (value, suffix) => {
    expect(getVoiceGenderSuffix(value)).toBe(suffix);
  });

  it('offers custom voices only when the library holds one', () => {
    expect(voiceProviders({}).map((p) => p.value)).toEqual(['kokoro', 'qwen3', 'google', 'gemini', 'openai', 'elevenlabs']);
    expect(voiceProviders(library)[0]).toEqual({ value: 'custom', label: 'Custom Voices (local)' });
    expect(voicesByProvider(library).custom).toEqual([{ value: 'custom:v1', label: 'Narrator (clone)' }]);
    expect(defaultVoiceByProvider({}).custom).toBe('');
    expect(defaultVoiceByProvider(library).custom).toBe('custom:v1');
  });

  it('builds the provider lists with their suffixes', () => {
    const lists = voicesByProvider({});
    expect(lists.gemini).toHaveLength(30);
    expect(lists.gemini[0]).toEqual({ value: 'gemini:achernar', label: 'Achernar (male)' });
    expect(lists.google).toHaveLength(33);
    expect(lists.google[0]).toEqual({ value: 'google:en-US-Neural2-A', label: 'Neural2-A (male)' });
    expect(lists.google.map((v) => v.value)).toContain('google:en-US-Chirp-HD-F');
    expect(lists.openai[0]).toEqual({ value: 'openai:alloy', label: 'Alloy (female)' });
    expect(lists.elevenlabs).toEqual([{ value: 'elevenlabs:default', label: 'Default' }]);
    expect(lists.kokoro.find((v) => v.value === 'kokoro:bf_emma')?.label).toBe('Emma (UK) (female)');
  });
});
