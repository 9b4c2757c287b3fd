import { useState, type FormEvent } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { GlassInput } from '../common/GlassInput';
import type { LoginScreenProps } from '../shell/slots';
import './accounts.css';

export type { LoginScreenProps };

/**
 * A plain sign-in form standing in for the accounts screen: it signs in, opens the set-up wizard,
 * and offers the account reset when the sign-in reports a damaged account.
 */
export function LoginScreen({ onLogin, onCreateAccount, onResetAccount, error }: LoginScreenProps) {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      await onLogin(username.trim(), password);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="full-screen centered" data-placeholder="LoginScreen">
      <GlassCard variant="elevated" className="login-card">
        <form onSubmit={submit} className="login-form">
          <h1 className="brand-heading font-display">VELMS</h1>
          <p className="text-tertiary login-note">LoginScreen (placeholder)</p>
          <GlassInput label="Username" value={username} onChange={(e) => setUsername(e.target.value)} autoFocus />
          <GlassInput label="Master password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
          {error && (
            <p className="login-error text-accent-danger" role="alert">
              {error}
            </p>
          )}
          <GlassButton type="submit" loading={busy} className="full-width">
            Sign In
          </GlassButton>
          <GlassButton variant="secondary" onClick={onCreateAccount} className="full-width">
            Create Account
          </GlassButton>
          {error?.includes('ACCOUNT_CORRUPTED') && (
            <GlassButton variant="danger" onClick={() => onResetAccount(username.trim())} className="full-width">
              Reset Account
            </GlassButton>
          )}
        </form>
      </GlassCard>
    </div>
  );
}
