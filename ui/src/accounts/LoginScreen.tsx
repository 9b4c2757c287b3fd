import { lazy, Suspense, useEffect, useRef, useState, type FormEvent } from 'react';
import { GlassButton } from '../common/GlassButton';
import { GlassCard } from '../common/GlassCard';
import { GlassInput } from '../common/GlassInput';
import type { LoginScreenProps } from '../shell/slotProps';
import './accounts.css';

export type { LoginScreenProps };

const LoginRestores = lazy(() => import('./backup/LoginRestores'));

export const CORRUPTED_MARKER = 'ACCOUNT_CORRUPTED';

/** The sign-in form: one sign-in at a time, the user name trimmed, the password as typed. */
export function LoginScreen({ onLogin, onCreateAccount, onResetAccount, error, corruptedUserId = null }: LoginScreenProps) {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  // The account named in the open reset confirmation.
  const [confirming, setConfirming] = useState<string | null>(null);
  const [restore, setRestore] = useState<'file' | 'ipfs' | null>(null);
  const resettable = !!error && error.includes(CORRUPTED_MARKER) && !!corruptedUserId;
  if (confirming !== null && (!resettable || confirming !== corruptedUserId)) setConfirming(null);
  const blank = username.trim() === '' || password.trim() === '';
  const passwordBox = useRef<HTMLInputElement>(null);
  // Counts the sign-ins that ended with this screen still shown (a refused one): after each, once
  // the fields are enabled again, the password is focused with its text selected, so that the
  // next keys type it anew (the fields lose the focus while they are disabled).
  const [refused, setRefused] = useState(0);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || blank) return;
    setBusy(true);
    try {
      await onLogin(username.trim(), password);
    } finally {
      setBusy(false);
      setRefused((n) => n + 1);
    }
  };
  useEffect(() => {
    if (refused === 0 || !error) return;
    passwordBox.current?.focus();
    passwordBox.current?.select();
  }, [refused, error]);

  return (
    <div className="full-screen centered" data-screen="LoginScreen">
      <GlassCard variant="elevated" className="login-card">
        <form onSubmit={submit} className="login-form">
          <h1 className="brand-heading font-display">VELMS</h1>
          <p className="text-secondary login-note">Sign in to your account</p>
          <GlassInput
            label="Username"
            placeholder="Enter your username"
            value={username}
            onChange={(e) => setUsername(e.target.value)}
            disabled={busy}
            autoFocus
          />
          <GlassInput
            label="Master Password"
            placeholder="Enter your master password"
            type="password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            disabled={busy}
            inputRef={passwordBox}
          />
          {error && (
            <div className="login-error" role="alert">
              {error.includes(CORRUPTED_MARKER) ? (
                <>
                  <p>This account appears incomplete or corrupted.</p>
                  {resettable && corruptedUserId && confirming === null && (
                    <GlassButton variant="danger" size="sm" onClick={() => setConfirming(corruptedUserId)}>
                      Reset Account &amp; Start Over
                    </GlassButton>
                  )}
                  {resettable && confirming !== null && (
                    <div className="login-reset-confirm">
                      <p>
                        Delete every piece of data of the account &quot;{confirming}&quot;? This cannot be undone.
                      </p>
                      <div className="login-reset-actions">
                        <GlassButton
                          variant="danger"
                          size="sm"
                          onClick={() => {
                            const account = confirming;
                            setConfirming(null);
                            onResetAccount(account);
                          }}
                        >
                          Delete &quot;{confirming}&quot;
                        </GlassButton>
                        <GlassButton variant="ghost" size="sm" onClick={() => setConfirming(null)}>
                          Cancel
                        </GlassButton>
                      </div>
                    </div>
                  )}
                </>
              ) : (
                <p>{error}</p>
              )}
            </div>
          )}
          <GlassButton type="submit" loading={busy} disabled={blank} className="full-width">
            Sign In
          </GlassButton>
        </form>
        <p className="text-tertiary login-footer">Secured with end-to-end encryption</p>
        <p className="login-links">
          <button type="button" className="link-button" onClick={onCreateAccount}>
            Create New Account
          </button>
          <button type="button" className="link-button" onClick={() => setRestore('file')}>
            Restore from Local File
          </button>
          <button type="button" className="link-button" onClick={() => setRestore('ipfs')}>
            Restore from IPFS
          </button>
        </p>
      </GlassCard>
      {restore && (
        <Suspense fallback={null}>
          <LoginRestores
            which={restore}
            onClose={() => setRestore(null)}
            onRestored={(user, pw) => {
              setUsername(user);
              setPassword(pw);
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
