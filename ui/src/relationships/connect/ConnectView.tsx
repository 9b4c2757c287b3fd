// The connect view of a minted velm: its error line, the three sub-view buttons and the list shown.
import type { Velm } from '../../shell/generated/commands';
import { ConnectionsList } from './ConnectionsList';
import { DiscoverList } from './DiscoverList';
import { PendingIntroductionsList } from './PendingIntroductionsList';
import type { ConnectState } from './useConnect';

export function ConnectView({ velm, state: s }: { velm: Velm; state: ConnectState }) {
  const tab = (v: typeof s.subView, label: string) => (
    <button type="button" className={`rel-button${s.subView === v ? ' is-primary' : ''}`} onClick={() => s.setSubView(v)}>
      {label}
    </button>
  );
  return (
    <div className="rel-connect">
      {s.error && <div className="rel-error" role="alert">{s.error}</div>}
      <div className="rel-views">
        {tab('connections', `Connections (${s.connections.length})`)}
        {tab('pending', `Pending (${s.pending.length})`)}
        {tab('discover', 'Discover')}
      </div>
      {s.subView === 'connections' ? (
        <ConnectionsList connections={s.connections} onlineVelms={s.online} />
      ) : s.subView === 'pending' ? (
        <PendingIntroductionsList pending={s.pending} onAccept={(id) => void s.accept(id)} onReject={(id) => void s.reject(id)} loading={s.busy} velmId={velm.velm_id} />
      ) : (
        <DiscoverList
          onSendIntroduction={(c, m) => void s.send(c, m)}
          onlineVelms={s.online}
          existingConnections={s.connections.map((c) => c.commitment)}
          ownCommitment={velm.commitment ?? ''}
          loading={s.busy}
          velmId={velm.velm_id}
        />
      )}
    </div>
  );
}
