import { act } from '@testing-library/react';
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

/**
 * Lets everything already under way finish: the promise chains of fake replies and the renders
 * and effects they cause, round after round (an effect's own call included). No time passes, real
 * or faked, so a check that something did not happen has the same verdict on a busy machine.
 */
export async function settle(rounds = 5): Promise<void> {
  for (let round = 0; round < rounds; round++) {
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
  }
}
