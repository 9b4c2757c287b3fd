// The Relationships tab's loads for the shown velm: its relationships, the clearance profiles and
// trait definitions, and each relationship's timeline. Every load carries the velm and a number;
// a reply that is no longer current changes nothing. The list is kept with the velm it was loaded
// for: after a switch it is gone at once, and each timeline is asked for the velm whose list holds
// the entity, once per user, velm and entity (in flight or tried).
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { ClearanceProfileData, Relationship, TraitDefinitionData } from '../shell/generated/commands';
import type { TimelinePoint } from './card/Charts';

export const timelineKey = (userId: string, velmId: string, entityId: string) => `${userId}\u0000${velmId}\u0000${entityId}`;

const NONE: Relationship[] = [];

const pointDate = (seconds: number) => new Date(seconds * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });

export function useRelationships(userId: string | null, velmId: string | null, password: string | null) {
  const owner = `${userId}\u0000${velmId}`;
  const [loaded, setLoaded] = useState<{ owner: string; list: Relationship[] }>({ owner, list: [] });
  const relationships = loaded.owner === owner ? loaded.list : NONE;
  const setRelationships = useCallback((list: Relationship[]) => setLoaded({ owner, list }), [owner]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [profiles, setProfiles] = useState<Record<string, ClearanceProfileData>>({});
  const [traits, setTraits] = useState<Record<string, TraitDefinitionData>>({});
  const [timelines, setTimelines] = useState<Record<string, TimelinePoint[]>>({});
  const asked = useRef(new Set<string>());
  const seq = useRef(0);

  const load = useCallback(async () => {
    const mine = ++seq.current;
    const current = () => mine === seq.current;
    setError(null);
    if (!velmId || !userId) return setLoading(false);
    setLoading(true);
    try {
      const reply = await command('get_velm_relationships', { userId, velmId, ...(password ? { password } : {}) });
      if (!current()) return;
      if (reply.success) setRelationships(reply.relationships);
      else {
        console.error('Failed to load relationships:', reply.error);
        setError(reply.error || 'Failed to load relationships');
      }
    } catch (e) {
      if (!current()) return;
      console.error('Exception loading relationships:', e);
      setRelationships([]);
      setError(errorText(e));
    } finally {
      if (current()) setLoading(false);
    }
  }, [velmId, userId, password, setRelationships]);

  useEffect(() => {
    void load();
  }, [load]);

  // Profiles and trait definitions, whenever the velm or the user changes.
  useEffect(() => {
    setProfiles({});
    setTraits({});
    if (!velmId || !userId) return;
    let live = true;
    const ids = { userId, velmId };
    void command('get_clearance_profiles', ids).then(
      (r) => live && r.success && r.profiles && setProfiles(r.profiles),
      (e) => console.error('Failed to load clearance profiles:', e),
    );
    void command('get_trait_definitions', ids).then(
      (r) => live && r.success && r.traits && setTraits(r.traits),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [velmId, userId]);

  // Timelines of the loaded relationships, all at once, each once, for the velm they were loaded for.
  useEffect(() => {
    if (loaded.owner !== owner || !velmId || !userId) return;
    for (const r of loaded.list) {
      const key = timelineKey(userId, velmId, r.entity_id);
      if (asked.current.has(key)) continue;
      asked.current.add(key);
      void command('get_relationship_timeline', { userId, velmId, entityId: r.entity_id, ...(password ? { password } : {}) }).then(
        (reply) => {
          if (!reply.success || !Array.isArray(reply.timeline) || reply.timeline.length === 0) return;
          const points = reply.timeline.map((p) => ({ date: pointDate(p.timestamp), trust: p.trust, compatibility: p.compatibility }));
          setTimelines((t) => ({ ...t, [key]: points }));
        },
        (e) => console.error('❌ Exception loading timeline:', e),
      );
    }
  }, [loaded, owner, velmId, userId, password]);

  const patch = useCallback(
    (entityId: string, change: (r: Relationship) => Relationship) =>
      setLoaded((l) => (l.owner === owner ? { ...l, list: l.list.map((r) => (r.entity_id === entityId ? change(r) : r)) } : l)),
    [owner],
  );

  const timeline = (entityId: string): TimelinePoint[] | null => (userId && velmId ? timelines[timelineKey(userId, velmId, entityId)] ?? null : null);

  return { relationships, loading, error, profiles, traits, timeline, patch, reload: load };
}
