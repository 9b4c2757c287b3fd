// The tab's display list and status groups, as pure functions.
import type { Relationship, Velm } from '../shell/generated/commands';
import { RELATIONSHIP_STATUSES } from './tables';

const weight = (r: Relationship) => r.trust + r.messages_sent + r.messages_received;

/**
 * The relationships the tab shows for a velm: none to the velm itself (by id or commitment); one
 * per key, the key being the id of the local velm the entity names (by id or commitment), else the
 * entity id; in the order the keys first appear, a later one replacing the kept one only when its
 * trust plus messages is strictly greater. Without the velm's record, the list unchanged.
 */
export function displayList(list: Relationship[], velm: Velm | null | undefined, velms: Velm[]): Relationship[] {
  if (!velm) return list;
  const self = (id: string) => id === velm.velm_id || (!!velm.commitment && id === velm.commitment);
  const keyOf = (id: string) => velms.find((v) => v.velm_id === id || (!!v.commitment && v.commitment === id))?.velm_id ?? id;
  const kept = new Map<string, Relationship>();
  for (const r of list) {
    if (self(r.entity_id)) continue;
    const key = keyOf(r.entity_id);
    const old = kept.get(key);
    if (!old || weight(r) > weight(old)) kept.set(key, r);
  }
  return [...kept.values()];
}

export interface StatusGroup {
  status: string;
  icon: string;
  label: string;
  items: Relationship[];
}

/** The grid's groups in the status table's order; empty groups and unknown statuses are left out. */
export function groupByStatus(list: Relationship[]): StatusGroup[] {
  return RELATIONSHIP_STATUSES.map((s) => ({ status: s.status, icon: s.icon, label: s.label, items: list.filter((r) => r.status === s.status) })).filter(
    (g) => g.items.length > 0,
  );
}
