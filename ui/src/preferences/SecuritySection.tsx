// "🔐 Security": the auto-lock settings of the session store and the master-password change.
import { useState } from 'react';
import { create } from 'zustand';
import { submitOnEnter } from '../common/submitOnEnter';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { registerStore } from '../shell/storeRegistry';
import { Switch } from './controls';
import { useProgramClosing } from '../shell/ClosingStore';
import { counted } from '../common/counted';

export const LOCK_MINUTES = [5, 10, 15, 30] as const;

/** The first rule a new password breaks, or null. */
export function passwordProblem(current: string, next: string, confirmation: string): string | null {
  if (next !== confirmation) return 'New passwords do not match.';
  if (next.length < 8) return 'New password must be at least 8 characters.';
  if (next === current) return 'New password must be different from current password.';
  return null;
}

interface ChangeState {
  /** The user the texts belong to. */
  userId: string | null;
  busy: boolean;
  error: string;
  success: string;
}

const idle = (): ChangeState => ({ userId: null, busy: false, error: '', success: '' });

/**
 * The running change and its outcome. It lives outside the section, so that a change still ends
 * in the session store when the section is closed or the tab rebuilt meanwhile: the backend has
 * re-keyed the account by then, and the session must carry the new password.
 */
export const usePasswordChange = create<ChangeState>()(idle);
registerStore(usePasswordChange, idle);

/** Changes the master password of the signed-in user; true when the backend re-keyed it. */
export async function changeMasterPassword(userId: string, oldPassword: string, newPassword: string): Promise<boolean> {
  if (usePasswordChange.getState().busy) return false;
  usePasswordChange.setState({ userId, busy: true, error: '', success: '' });
  try {
    const reply = await command('change_master_password', { userId, oldPassword, newPassword });
    if (reply?.success === true) {
      // Only the session of the same user takes the new password.
      if (useAuthStore.getState().userId === userId) useAuthStore.getState().setPassword(newPassword);
      usePasswordChange.setState({
        success: `Password changed successfully. ${typeof reply.re_encrypted_count === 'number' ? counted(reply.re_encrypted_count, 'item') : `${String(reply.re_encrypted_count)} items`} re-encrypted.`,
      });
      return true;
    }
    usePasswordChange.setState({
      error: typeof reply?.error === 'string' && reply.error !== '' ? reply.error : 'Password change failed.',
    });
    return false;
  } catch (error) {
    usePasswordChange.setState({ error: errorText(error) });
    return false;
  } finally {
    usePasswordChange.setState({ busy: false });
  }
}

export function SecuritySection() {
  const userId = useAuthStore((s) => s.userId);
  const autoLockEnabled = useAuthStore((s) => s.autoLockEnabled);
  const autoLockTimeout = useAuthStore((s) => s.autoLockTimeout);
  const setAutoLockSettings = useAuthStore((s) => s.setAutoLockSettings);
  const change = usePasswordChange();
  const mine = change.userId === userId;
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [problem, setProblem] = useState('');
  const busy = change.busy;
  const closing = useProgramClosing();
  const error = problem || (mine ? change.error : '');
  const success = mine && !problem ? change.success : '';

  const submit = async () => {
    if (!userId || busy) return;
    setProblem('');
    usePasswordChange.setState({ userId, error: '', success: '' });
    const refused = passwordProblem(current, next, confirmation);
    if (refused) {
      setProblem(refused);
      return;
    }
    if (await changeMasterPassword(userId, current, next)) {
      setCurrent('');
      setNext('');
      setConfirmation('');
    }
  };

  return (
    <>
      <p className="text-secondary">Configure security features to protect your Velms and data.</p>
      <div className="settings-row">
        <div className="settings-row-text">
          <span>Auto-Lock</span>
          <span className="settings-help">Lock the app after a period of inactivity</span>
        </div>
        <Switch on={autoLockEnabled} label="Auto-Lock" onToggle={() => setAutoLockSettings(!autoLockEnabled, autoLockTimeout)} />
      </div>
      {autoLockEnabled && (
        <div className="settings-indent">
          <span>Lock after inactivity:</span>
          <div className="settings-minutes">
            {LOCK_MINUTES.map((minutes) => (
              <button
                key={minutes}
                type="button"
                className={`settings-minute${autoLockTimeout === minutes ? ' is-current' : ''}`}
                aria-pressed={autoLockTimeout === minutes}
                onClick={() => setAutoLockSettings(true, minutes)}
              >
                {minutes} min
              </button>
            ))}
          </div>
          <span className="settings-help">You&apos;ll need to enter your password to unlock</span>
        </div>
      )}
      <hr />
      <h3 className="settings-sub">Change Master Password</h3>
      <p className="settings-help">Re-encrypts all account data and Velm keys with the new password.</p>
      <div className="settings-fields" onKeyDown={submitOnEnter(() => void submit(), !(busy || closing || current === '' || next === '' || confirmation === ''))}>
        <PasswordField label="Current Password" placeholder="Current password" value={current} onChange={setCurrent} />
        <PasswordField label="New Password" placeholder="New password (min 8 characters)" value={next} onChange={setNext} />
        <PasswordField label="Confirm New Password" placeholder="Confirm new password" value={confirmation} onChange={setConfirmation} />
      </div>
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
      {success && <p className="settings-success">{success}</p>}
      <button
        type="button"
        className={`glass-button glass-button-primary glass-button-sm${busy ? ' is-inactive' : ''}`}
        style={{ alignSelf: 'flex-start' }}
        aria-busy={busy || undefined}
        disabled={busy || closing || current === '' || next === '' || confirmation === ''}
        onClick={() => void submit()}
      >
        {busy ? 'Changing...' : 'Change Password'}
      </button>
    </>
  );
}

/** A password field named by its visible label. */
function PasswordField({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (value: string) => void }) {
  return (
    <label className="settings-field">
      <span>{label}</span>
      <input type="password" placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
