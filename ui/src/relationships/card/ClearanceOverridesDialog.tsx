// Field-level grants and restrictions beyond a relationship's clearance profile.
import { useEffect, useState } from 'react';
import { Dialog } from '../../common/Dialog';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { replyError } from '../../shell/useCommand';
import { OWNER_INFO_FIELDS } from '../tables';

export interface ClearanceOverridesDialogProps {
  isOpen: boolean;
  entityId: string;
  entityName: string;
  currentProfile: string;
  currentFieldGrants: string[];
  currentFieldDenials: string[];
  velmId: string;
  userId: string;
  password: string;
  onClose(): void;
  onSave(profile: string, grants: string[], denials: string[]): void;
}

/** Ticks or unticks a field in one list; ticking takes it out of the other. */
export function toggleField(lists: { grants: string[]; denials: string[] }, list: 'grants' | 'denials', key: string, on: boolean) {
  const other = list === 'grants' ? 'denials' : 'grants';
  const mine = lists[list].filter((k) => k !== key);
  return {
    [list]: on ? [...mine, key] : mine,
    [other]: on ? lists[other].filter((k) => k !== key) : lists[other],
  } as { grants: string[]; denials: string[] };
}

export function ClearanceOverridesDialog(props: ClearanceOverridesDialogProps) {
  const { isOpen, entityId, entityName, currentProfile, currentFieldGrants, currentFieldDenials, velmId, userId, password, onClose, onSave } = props;
  const [lists, setLists] = useState({ grants: currentFieldGrants, denials: currentFieldDenials });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The inputs are compared by value: a host that passes fresh arrays on every render keeps the ticks.
  const inputKey = JSON.stringify([isOpen, currentFieldGrants, currentFieldDenials]);
  useEffect(() => {
    setLists({ grants: currentFieldGrants, denials: currentFieldDenials });
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- inputKey compares the inputs by value
  }, [inputKey]);

  if (!isOpen) return null;

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      // An emptied list goes as an empty list: without it the backend would keep the old entries.
      const reply = await command('set_relationship_clearance', {
        userId,
        velmId,
        entityId,
        profile: currentProfile,
        password,
        fieldGrants: lists.grants,
        fieldDenials: lists.denials,
      });
      const refused = replyError('set_relationship_clearance', reply);
      if (refused !== null) {
        setError(refused);
        return;
      }
      onSave(reply.clearance_profile ?? currentProfile, reply.field_grants ?? lists.grants, reply.field_denials ?? lists.denials);
      onClose();
    } catch (e) {
      console.error('Failed to save clearance:', e);
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const grid = (list: 'grants' | 'denials') => (
    <div className="rel-overrides-grid">
      {OWNER_INFO_FIELDS.map((f) => (
        <label key={f.key} className="rel-overrides-field">
          <input
            type="checkbox"
            checked={lists[list].includes(f.key)}
            onChange={(e) => setLists((l) => toggleField(l, list, f.key, e.target.checked))}
          />
          {f.label}
        </label>
      ))}
    </div>
  );

  return (
    <Dialog className="rel-overrides-backdrop" onClose={onClose} busy={saving}>
      <div className="rel-overrides-card" role="dialog" aria-modal="true" aria-label="Clearance Overrides">
        <div className="rel-overrides-head">
          <h3>🔐 Clearance Overrides</h3>
          <button type="button" className="rel-overrides-close" aria-label="Close" onClick={onClose}>×</button>
        </div>
        <div className="rel-overrides-body">
          <p>Customize field-level access for {entityName}</p>
          <section className="rel-overrides-grants" aria-label="Extra access">
            <h4>+ Extra Access (grants beyond profile)</h4>
            {grid('grants')}
          </section>
          <section className="rel-overrides-denials" aria-label="Restricted">
            <h4>- Restricted (blocks even if profile allows)</h4>
            {grid('denials')}
          </section>
          {error && <div className="rel-error" role="alert">{error}</div>}
        </div>
        <div className="rel-overrides-foot">
          <button type="button" className="rel-button" onClick={onClose}>Cancel</button>
          <button type="button" className="rel-button is-primary" onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving...' : 'Save Changes'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
