// A relationship record for tests, every score 0 unless given.
import type { Relationship } from '../shell/generated/commands';

export function relationship(entityId: string, overrides: Partial<Relationship> = {}): Relationship {
  const zero = Object.fromEntries(
    ['trust', 'honesty', 'reliability', 'support', 'loyalty', 'respect', 'friendship', 'affection', 'engagement', 'depth', 'humor', 'understanding',
      'compatibility', 'admiration', 'warmth', 'openness', 'patience', 'empowerment', 'responsiveness', 'expertise', 'antagonism', 'resentment',
      'annoyance', 'distrust', 'rivalry', 'tension', 'condescension', 'manipulation', 'dismissiveness', 'betrayal', 'messages_sent',
      'messages_received', 'collaborations_successful', 'collaborations_failed', 'days_known'].map((k) => [k, 0]),
  );
  return {
    ...(zero as unknown as Relationship),
    entity_id: entityId,
    entity_name: '',
    entity_type: 'velm',
    status: 'friend',
    has_met: true,
    is_best_friend: false,
    clearance_profile: 'none',
    clearance_categories: [],
    clearance_field_grants: [],
    clearance_field_denials: [],
    tags: [],
    ...overrides,
  };
}
