import { Placeholder } from '../common/Placeholder';
import type { Velm } from '../shell/generated/commands';

export function RelationshipsTab({ velms, velm }: { velms: Velm[]; velm: Velm | null }) {
  return <Placeholder name="RelationshipsTab" inputs={{ velms, velm: velm?.name ?? null }} />;
}
