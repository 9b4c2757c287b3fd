import { describe, expect, it } from 'vitest';
import {
  defaultVoiceByProvider,
  fallbackModels,
  getModelLabel,
  getVoiceGenderSuffix,
  getVoiceLabel,
  inferProviderFromModel,
  voiceProviders,
  voicesByProvider,
} from './velmLabels';

describe('model labels', () => {
  it.each([
    ['gpt-4o', 'GPT-4o'],
    ['o4-mini', 'O4 Mini (Reasoning)'],
    ['o1', 'O1 (Reasoning)'],
    ['sonar', 'Sonar'],
    ['llama-3.2-3b', 'Llama 3.2 3B (Fast)'],
    ['qwen3-4b', 'Venice Small (Fast)'],
    ['deepseek-v3.2', 'DeepSeek V3.2 (Venice)'],
    ['qwen3:235b', 'Qwen3 235B'],
    ['phi4:14b', 'Phi-4 14B'],
    ['gemini-3.1-pro-preview', 'Gemini 3.1 Pro'],
    ['nanogpt/gpt-4o-mini', 'GPT-4o Mini (NanoGPT)'],
    // Other ids of listed models, named as the models are.
    ['dolphin-2.9.3-mistral-7b', 'Venice Uncensored'],
    ['claude-sonnet-4.5', 'Claude Sonnet 4.5'],
    ['claude-sonnet-4', 'Claude Sonnet 4'],
    // The naming rules of ids in no table.
    ['gpt-4-turbo', 'GPT-4-TURBO'],
    ['claude-opus-5-1-20270101', 'Claude Opus 5.1'],
    ['claude-opus-4-5', 'Claude Opus 4.5'],
    ['claude-instant-1', 'Claude Instant'],
    ['claude-next', 'Claude Next'],
    ['gemini-exp-1206', 'Gemini Exp 1206'],
    ['sonar-mini', 'Sonar Mini'],
    ['deepseek-coder', 'Deepseek Coder'],
    ['llama3.1:8b', 'llama3.1:8b'],
    ['mixtral', 'mixtral'],
    ['GPT-4o', 'GPT-4o'], // matched case-sensitively: not the table's gpt-4o, and not "gpt-"
    ['', ''],
  ])('%j reads %j', (id, label) => {
    expect(getModelLabel(id)).toBe(label);
  });

  it('takes a catalogue label only for an id that no table names', () => {
    expect(getModelLabel('gpt-4o-mini', 'GPT-4o mini')).toBe('GPT-4o Mini');
    expect(getModelLabel('gpt-7-omni', 'GPT-7 Omni')).toBe('GPT-7 Omni');
    expect(getModelLabel('gpt-7-omni', '')).toBe('GPT-7-OMNI');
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
    ['', 'Not set'],
    [null, 'Not set'],
    ['alloy', 'Alloy'],
    ['bf_emma', 'Kokoro: Emma'],
    ['Vivian', 'Qwen3: Vivian'],
    ['openai:nova', 'OpenAI: Nova'],
    ['kokoro:af_heart', 'Kokoro: Heart'],
    ['qwen3:Uncle_Fu', 'Qwen3: Uncle Fu'],
    ['google:en-US-Neural2-A', 'Google: En-US-Neural2-A'],
    ['custom:v1', '✨ Narrator'],
    ['custom:gone', '✨ Custom: gone'],
  ])('%j reads %j', (value, label) => {
    expect(getVoiceLabel(value, library)).toBe(label);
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
