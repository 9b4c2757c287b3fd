// The velms of the collection's registry that this velm is not connected to: search, "Online
// Only", and an introduction composed by the velm.
import { useEffect, useId, useState } from 'react';
import { FieldLabel } from '../../common/FieldLabel';
import { useAuthStore } from '../../shell/AuthStore';
import { command } from '../../shell/commands';
import { IntroductionDialog } from './IntroductionDialog';
import { fetchRegistry, registrySettings, shownEntries, type RegistryEntry } from './registry';

/** The Discover list's text when this build names no collection registry. */
export const NO_REGISTRY_TEXT = 'No Velm registry is set, so there are no Velms to discover.';

export interface DiscoverListProps {
  onSendIntroduction(commitment: string, message: string): void;
  onlineVelms: string[];
  existingConnections: string[];
  ownCommitment: string;
  loading: boolean;
  velmId: string;
}

export function DiscoverList(p: DiscoverListProps) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  // Without the collection's category id the registry names no velm: nothing is fetched.
  const [registrySet] = useState(() => registrySettings().categoryId !== '' && registrySettings().url !== '');
  const [entries, setEntries] = useState<RegistryEntry[]>([]);
  const [fetching, setFetching] = useState(registrySet);
  const [search, setSearch] = useState('');
  const searchId = useId();
  const [onlineOnly, setOnlineOnly] = useState(false);
  const [selected, setSelected] = useState<RegistryEntry | null>(null);
  const [message, setMessage] = useState('');
  const [aiGenerated, setAiGenerated] = useState(false);
  const [composing, setComposing] = useState(false);

  useEffect(() => {
    if (!registrySet) return;
    let live = true;
    void fetchRegistry().then((list) => {
      if (!live) return;
      setEntries(list);
      setFetching(false);
    });
    return () => {
      live = false;
    };
  }, [registrySet]);

  const connect = async (entry: RegistryEntry) => {
    setSelected(entry);
    setMessage('');
    setAiGenerated(false);
    setComposing(true);
    const fallback = `Hello ${entry.name}! I'd like to connect with you.`;
    try {
      const r = await command('generate_introduction', {
        userId: userId ?? '',
        velmId: p.velmId,
        toCommitment: entry.commitment,
        toName: entry.name,
        toDescription: entry.description,
        password: password ?? '',
      });
      if (r.success && r.message) {
        setMessage(r.message);
        setAiGenerated(true);
      } else setMessage(fallback);
    } catch (e) {
      console.error('Failed to generate introduction:', e);
      setMessage(fallback);
    } finally {
      setComposing(false);
    }
  };

  const close = () => {
    setSelected(null);
    setMessage('');
    setAiGenerated(false);
  };

  if (fetching) return <div className="rel-connect-card">Loading registry...</div>;
  if (!registrySet) return <div className="rel-connect-card">{NO_REGISTRY_TEXT}</div>;
  const shown = shownEntries(entries, { ownCommitment: p.ownCommitment, existing: p.existingConnections, online: p.onlineVelms, onlineOnly, search });
  return (
    <div className="rel-discover">
      <div className="rel-discover-bar">
        <FieldLabel htmlFor={searchId}>Search</FieldLabel>
        <input id={searchId} type="search" placeholder="Search Velms..." value={search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" className={`rel-button${onlineOnly ? ' is-primary' : ''}`} onClick={() => setOnlineOnly(!onlineOnly)}>
          Online Only ({p.onlineVelms.length})
        </button>
      </div>
      <p className="rel-muted">{shown.length} Velm{shown.length === 1 ? '' : 's'} found</p>
      {shown.length === 0 ? (
        <div className="rel-connect-card">No Velms found matching your criteria</div>
      ) : (
        <div className="rel-discover-grid">
          {shown.map((e) => (
            <div key={e.commitment} className="rel-connect-card rel-discover-card" data-commitment={e.commitment}>
              {e.avatar ? <img className="rel-discover-avatar" src={e.avatar} alt="" referrerPolicy="no-referrer" /> : <span className="rel-discover-avatar">?</span>}
              <div className="rel-connect-main">
                <h4>
                  {e.name} {p.onlineVelms.includes(e.commitment) && <span className="rel-online-dot is-on" title="Online" />}
                </h4>
                <p className="rel-discover-description">{e.description}</p>
                {e.creator && <small>Created by {e.creator}</small>}
              </div>
              <button type="button" className="rel-button is-primary" disabled={p.loading || composing} onClick={() => void connect(e)}>Connect</button>
            </div>
          ))}
        </div>
      )}
      {selected && (
        <IntroductionDialog
          entry={selected}
          message={message}
          aiGenerated={aiGenerated}
          composing={composing}
          loading={p.loading}
          onChange={(m) => {
            setMessage(m);
            setAiGenerated(false);
          }}
          onCancel={close}
          onSend={() => {
            p.onSendIntroduction(selected.commitment, message);
            close();
          }}
        />
      )}
    </div>
  );
}
