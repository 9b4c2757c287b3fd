// The velm's accepted connections with their online state.
import type { Connection } from '../../shell/generated/commands';

const short = (commitment: string) => `${commitment.slice(0, 16)}...`;

function connectedOn(text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString();
}

export function ConnectionsList({ connections, onlineVelms }: { connections: Connection[]; onlineVelms: string[] }) {
  if (connections.length === 0)
    return (
      <div className="rel-connect-card rel-connect-empty">
        <strong>No connections yet</strong>
        <p>Use the Discover tab to find and connect with other Velms.</p>
      </div>
    );
  return (
    <div className="rel-connect-list">
      {connections.map((c) => {
        const online = onlineVelms.includes(c.commitment);
        return (
          <div key={c.commitment} className="rel-connect-card" data-commitment={c.commitment}>
            <span className={`rel-online-dot${online ? ' is-on' : ''}`} title={online ? 'Online' : 'Offline'} />
            <div className="rel-connect-main">
              <h4>{c.name}</h4>
              <code>{short(c.commitment)}</code>
            </div>
            <div className="rel-connect-side">
              <span className={online ? 'rel-online' : 'rel-offline'}>{online ? 'Online' : 'Offline'}</span>
              <small>Connected {connectedOn(c.accepted_at)}</small>
            </div>
          </div>
        );
      })}
    </div>
  );
}
