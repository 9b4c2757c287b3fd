// "🎭 Trust Personality": how one velm at a time weighs the parts of trust.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { useChainState } from '../../shell/chainState';
import { command } from '../../shell/commands';
import { useSettings } from '../../shell/settingsSections';
import { capitalize } from '../format';

export const TRUST_PROFILES: { profile: string; icon: string; tooltip: string; explanation: string }[] = [
  { profile: 'cautious', icon: '🛡️', tooltip: 'Trust slowly, prioritize reliability & honesty', explanation: 'This Velm will build trust slowly, emphasizing reliability and honesty over speed.' },
  { profile: 'balanced', icon: '⚖️', tooltip: 'Equal weight to all trust components', explanation: 'This Velm gives equal weight to all trust components for balanced relationship growth.' },
  { profile: 'social', icon: '💬', tooltip: 'Value communication & responsiveness', explanation: 'This Velm values good communication and quick responses in building trust.' },
  { profile: 'analytical', icon: '🔬', tooltip: 'Prioritize expertise & competence', explanation: 'This Velm prioritizes demonstrated expertise and competence when evaluating trust.' },
];

interface TrustState {
  velms: { id: string; name: string }[];
  velmsLoading: boolean;
  chosen: string | null;
  setChosen(id: string): void;
  profile: string;
  loading: boolean;
  saving: boolean;
  choose(profile: string): Promise<void>;
}

const Context = createContext<TrustState | null>(null);

/** The velm choices (with the tab and when the user changes) and the chosen velm's profile. */
export function TrustState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const { showNotice } = useSettings();
  const chain = useChainState();
  const [velms, setVelms] = useState<{ id: string; name: string }[]>([]);
  const [velmsLoading, setVelmsLoading] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [profile, setProfile] = useState('balanced');
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const velmSeq = useRef(0);
  const trustSeq = useRef(0);

  useEffect(() => {
    const mine = ++velmSeq.current;
    setVelms([]);
    setChosen(null);
    setProfile('balanced');
    if (!userId || !password) return;
    setVelmsLoading(true);
    command('list_velms', { userId, password }).then(
      (list) => {
        if (mine !== velmSeq.current) return;
        const choices = (Array.isArray(list) ? list : []).map((v) => ({ id: v.velm_id, name: v.name }));
        setVelms(choices);
        if (choices.length > 0) setChosen(choices[0].id);
      },
      (e) => mine === velmSeq.current && console.error('Failed to load velms:', e),
    ).finally(() => mine === velmSeq.current && setVelmsLoading(false));
  }, [userId, password]);

  const loadProfile = useCallback(async () => {
    const mine = ++trustSeq.current;
    if (!chosen || !userId || !password) return;
    setLoading(true);
    try {
      const r = await command('get_trust_personality', { userId, velmId: chosen, password });
      if (mine === trustSeq.current) setProfile((typeof r?.trust_profile === 'string' && r.trust_profile) || 'balanced');
    } catch (e) {
      if (mine !== trustSeq.current) return;
      console.error('Failed to load trust personality:', e);
      setProfile('balanced');
    } finally {
      if (mine === trustSeq.current) setLoading(false);
    }
  }, [chosen, userId, password]);

  useEffect(() => {
    void loadProfile();
  }, [loadProfile]);

  const choose = async (next: string) => {
    if (!chosen || !userId) return;
    setSaving(true);
    setProfile(next);
    try {
      const r = await command('update_trust_personality', { userId, velmId: chosen, trustProfile: next });
      if (!r?.success) throw new Error(r.error || 'Failed to update trust personality');
      chain.invalidateCache(chosen);
      await chain.loadChainState(chosen, true);
      showNotice(`Trust personality updated to "${next}"`);
    } catch (e) {
      console.error('Failed to update trust personality:', e);
      showNotice(`Error updating trust personality: ${errorText(e)}`, 'error');
      await loadProfile();
    } finally {
      setSaving(false);
    }
  };

  return (
    <Context.Provider value={{ velms, velmsLoading, chosen, setChosen, profile, loading, saving, choose }}>{children}</Context.Provider>
  );
}

export function TrustSection() {
  const s = useContext(Context);
  if (!s) return null;
  const current = TRUST_PROFILES.find((p) => p.profile === s.profile);
  return (
    <div className="rel-settings" data-testid="trust-section">
      <p className="rel-muted">Configure how each Velm evaluates trust in relationships.</p>
      <label className="rel-settings-velm">
        Select Velm:{' '}
        <select value={s.chosen ?? ''} disabled={s.loading || s.velmsLoading} onChange={(e) => s.setChosen(e.target.value)}>
          {s.velms.map((v) => (
            <option key={v.id} value={v.id}>
              {v.name} ({v.id})
            </option>
          ))}
        </select>
      </label>
      {s.loading || s.velmsLoading ? (
        <p className="rel-muted">Loading...</p>
      ) : (
        <>
          <div className="rel-settings-choices">
            {TRUST_PROFILES.map((p) => (
              <button
                key={p.profile}
                type="button"
                title={p.tooltip}
                className={`rel-button${p.profile === s.profile ? ' is-primary' : ''}`}
                disabled={s.saving}
                onClick={() => void s.choose(p.profile)}
              >
                {p.icon} {capitalize(p.profile)}
              </button>
            ))}
          </div>
          {current && <div className="rel-settings-box">{current.explanation}</div>}
        </>
      )}
    </div>
  );
}
