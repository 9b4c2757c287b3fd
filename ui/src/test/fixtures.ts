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
