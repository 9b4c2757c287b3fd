import { GlassButton } from '../common/GlassButton';
import { Placeholder } from '../common/Placeholder';
import { useAuthStore } from '../shell/AuthStore';

/** Overlay of the signed-in frame while the session is locked. */
export function LockScreen() {
  const isLocked = useAuthStore((s) => s.isLocked);
  const userId = useAuthStore((s) => s.userId);
  const logout = useAuthStore((s) => s.logout);
  if (!isLocked) return null;
  return (
    <div className="modal-overlay lock-overlay" role="dialog" aria-label="LockScreen">
      <Placeholder name="LockScreen" inputs={{ userId }}>
        <GlassButton variant="danger" onClick={logout}>
          Logout
        </GlassButton>
      </Placeholder>
    </div>
  );
}

/** Locks the session after inactivity; not built yet, so it does nothing. */
export function useAutoLockTracker(): void {}

/** Runs the auto-lock tracker in every state of the main window. */
export function AutoLockTracker() {
  useAutoLockTracker();
  return null;
}
