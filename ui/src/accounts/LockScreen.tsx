import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { GlassButton } from '../common/GlassButton';
import { OVER_LOCK } from '../common/Dialog';
import { giveFocusBack, openersNow } from '../common/focus';
import { GlassCard } from '../common/GlassCard';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { useAuthStore } from '../shell/AuthStore';
import './accounts.css';

const KEY_EVENTS = ['keydown', 'keyup', 'keypress'] as const;

/**
 * The lock screen, above everything while the session is locked. Key presses end here: those
 * aimed elsewhere are dropped before any page listener sees them, and those in the lock card do
 * not travel on to the page's global listeners.
 */
export function LockScreen() {
  const isLocked = useAuthStore((s) => s.isLocked);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  if (!isLocked || !isAuthenticated) return null;
  return <LockCard />;
}

function LockCard() {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const logout = useAuthStore((s) => s.logout);
  const [typed, setTyped] = useState('');
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);
  const [shaking, setShaking] = useState(false);
  const overlay = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  // Where the hands were when the lock came: the focus goes back there once it is unlocked.
  const [openers] = useState(openersNow);

  useLayoutEffect(() => {
    const root = overlay.current;
    return () => {
      if (root) giveFocusBack({ el: root, openers });
    };
  }, [openers]);

  useEffect(() => {
    field.current?.focus();
    const root = overlay.current;
    // A question asked at the close stands above the card and takes its own keys.
    const inside = (event: Event) =>
      !!root && event.target instanceof Node && (root.contains(event.target) || !!(event.target instanceof Element && event.target.closest(`[${OVER_LOCK}]`)));
    const dropOutside = (event: Event) => {
      if (inside(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const stopHere = (event: Event) => event.stopPropagation();
    for (const name of KEY_EVENTS) {
      window.addEventListener(name, dropOutside, true);
      root?.addEventListener(name, stopHere);
    }
    return () => {
      for (const name of KEY_EVENTS) {
        window.removeEventListener(name, dropOutside, true);
        root?.removeEventListener(name, stopHere);
      }
    };
  }, []);

  useEffect(() => {
    if (!shaking) return;
    const timer = setTimeout(() => setShaking(false), 500);
    return () => clearTimeout(timer);
  }, [shaking]);

  const wrong = () => {
    setError('Incorrect password');
    setShaking(true);
    setTyped('');
    field.current?.focus();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (checking) return;
    if (typed.trim() === '') {
      setError('Please enter your password');
      return;
    }
    const store = useAuthStore.getState();
    if (store.password !== null) {
      if (store.unlock(typed)) {
        setTyped('');
        setError('');
      } else {
        wrong();
      }
      return;
    }
    // After a reload the password is not in memory: the backend checks it.
    setChecking(true);
    let accepted = false;
    try {
      const reply = await command('authenticate', { username: userId, password: typed });
      accepted = reply?.success === true;
    } catch (failure) {
      console.error('Unlock failed:', errorText(failure));
    } finally {
      setChecking(false);
    }
    if (accepted) {
      setTyped('');
      setError('');
      useAuthStore.getState().unlockAs(typed);
    } else {
      wrong();
    }
  };

  return (
    <div ref={overlay} className="lock-overlay" role="dialog" aria-modal="true" aria-label="Session Locked">
      <GlassCard variant="elevated" className={`lock-card${shaking ? ' is-shaking' : ''}`}>
        <div className="lock-icon" aria-hidden="true">
          🔒
        </div>
        <h1 className="lock-heading font-display">Session Locked</h1>
        <p className="text-secondary">Welcome back, {userId}</p>
        <form onSubmit={submit} className="lock-form">
          <label htmlFor="lock-password" className="glass-input-label">
            Enter your password to unlock
          </label>
          <input
            id="lock-password"
            ref={field}
            className="glass-input"
            type="password"
            placeholder="Master password"
            value={typed}
            disabled={checking}
            onChange={(e) => {
              setTyped(e.target.value);
              setError('');
            }}
          />
          {error && (
            <p className="lock-error text-accent-danger" role="alert">
              {error}
            </p>
          )}
          <GlassButton type="submit" loading={checking} className="full-width">
            🔓 Unlock
          </GlassButton>
        </form>
        <hr className="lock-rule" />
        <button type="button" className="link-button" onClick={logout}>
          Not {userId}? Sign out
        </button>
      </GlassCard>
    </div>
  );
}
