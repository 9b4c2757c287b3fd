import { vi } from 'vitest';
import { NO_SPEECH, type AudioApi } from '../shell/audio';
import type { Velm } from '../shell/generated/commands';

/** A velm record with the required fields filled in. */
export function velm(id: string, overrides: Partial<Velm> = {}): Velm {
  return {
    velm_id: id,
    name: id.charAt(0).toUpperCase() + id.slice(1),
    ai_provider: 'openai',
    ai_model: 'gpt-4o-mini',
    genesis_prompt: `I am ${id}.`,
    favorite_color: '#00bcd4',
    created_at: '2026-01-01T00:00:00Z',
    status: 'active',
    ...overrides,
  };
}

/** A speech player that plays nothing: idle as NO_SPEECH, each call a mock; `overrides` replace any of it. */
export function fakeAudio(overrides: Partial<AudioApi> = {}): AudioApi {
  return {
    ...NO_SPEECH,
    playTTS: vi.fn().mockResolvedValue(undefined),
    prefetchTTS: vi.fn(),
    playPrefetchedTTS: vi.fn(),
    stopAudio: vi.fn(),
    startStreamingPlayback: vi.fn(),
    resetStreamingState: vi.fn(),
    ...overrides,
  };
}
