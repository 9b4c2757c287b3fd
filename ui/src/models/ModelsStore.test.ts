import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { useModelsStore } from './ModelsStore';

const catalogue = {
  providers: [{ value: 'openai', label: 'OpenAI' }, { value: 'venice', label: 'Venice' }],
  models: {
    openai: [{ value: 'gpt-5', label: 'GPT Five', description: null }],
    venice: [{ value: 'gpt-5', label: 'GPT Five (Venice)', description: 'private' }],
  },
  defaults: { openai: 'gpt-5', venice: '' },
};

describe('ModelsStore', () => {
  it('two screens asking at once cause one call; once loaded it never asks again', async () => {
    const fake = installFakeBridge({ replies: { get_available_models: { result: catalogue, delayMs: 5 } } });
    const store = useModelsStore.getState();
    await Promise.all([store.fetchModels(), store.fetchModels()]);
    await useModelsStore.getState().fetchModels();
    expect(fake.callsOf('get_available_models')).toHaveLength(1);
    expect(fake.callsOf('get_available_models')[0].args).toEqual({});
    expect(useModelsStore.getState()).toMatchObject({ isLoaded: true, isLoading: false, error: null, providers: catalogue.providers });
  });

  it('after a failed load it keeps its lists, logs, and the next call tries again', async () => {
    const fake = installFakeBridge({
      replies: { get_available_models: [{ error: 'Sidecar not ready' }, { result: catalogue }] },
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await useModelsStore.getState().fetchModels();
    expect(useModelsStore.getState()).toMatchObject({ isLoaded: false, isLoading: false, error: 'Sidecar not ready', providers: [] });
    expect(log).toHaveBeenCalledWith('Failed to fetch models:', 'Sidecar not ready');
    await useModelsStore.getState().fetchModels();
    expect(useModelsStore.getState()).toMatchObject({ isLoaded: true, error: null });
    expect(fake.callsOf('get_available_models')).toHaveLength(2);
  });

  it('looks providers up by id and labels models from the first list that has them', async () => {
    const store = useModelsStore.getState();
    // Before loading: the built-in names.
    expect(store.formatModelName('gemini-3-flash-preview')).toBe('Gemini 3 Flash');
    expect(store.getModelsForProvider('openai')).toEqual([]);
    installFakeBridge({ replies: { get_available_models: { result: catalogue } } });
    await store.fetchModels();
    const loaded = useModelsStore.getState();
    expect(loaded.formatModelName('gpt-5')).toBe('GPT Five');
    expect(loaded.formatModelName('o3')).toBe('O3');
    expect(loaded.getModelsForProvider('venice')).toHaveLength(1);
    expect(loaded.getModelsForProvider('unknown')).toEqual([]);
    expect(loaded.getModelsForProvider('constructor')).toEqual([]);
    expect(loaded.getDefaultModel('openai')).toBe('gpt-5');
    expect(loaded.getDefaultModel('venice')).toBe('');
    expect(loaded.getDefaultModel('unknown')).toBe('');
  });
});
