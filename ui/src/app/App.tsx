import { useCallback, useEffect, useRef, useState } from 'react';
import { hasUsableSession, useAuthStore } from '../accounts/AuthStore';
import { useAutoLockTracker } from '../accounts/LockScreen';
import { LoginScreen } from '../accounts/LoginScreen';
import { SetupWizard, WIZARD_KEY_FIELDS, type WizardResult } from '../accounts/SetupWizard';
import { errorText, listen, onCloseRequested, type UnlistenFn } from '../shell/bridge';
import { command } from '../shell/commands';
import type { Velm } from '../shell/types';
import { exitCheck } from './exitCheck';
import {
  AUTH_FAILED,
  loginFailureText,
  MIGRATION_FAILED_PREFIX,
  NO_BACKEND_MARKER,
  RESET_FAILED,
} from './messages';
import { chooseScreen } from './screens';
import { SignedInFrame } from './SignedInFrame';
import {
  BackendMissingScreen,
  LoadErrorScreen,
  LoadingScreen,
  MigrationScreen,
  StartingScreen,
} from './StartScreens';

interface LegacyData {
  dataDir: string;
  users: string[];
}

interface VelmModelChanged {
  velmId: string;
  newModel: string;
  newProvider?: string;
}

/** Subscribes for the lifetime of an effect, also when the effect ends before `listen` answers. */
function subscribe(register: () => Promise<UnlistenFn>): () => void {
  let done = false;
  let unlisten: UnlistenFn | null = null;
  register()
    .then((fn) => {
      if (done) fn();
      else unlisten = fn;
    })
    .catch((error) => console.error('Failed to listen:', errorText(error)));
  return () => {
    done = true;
    unlisten?.();
  };
}

export function App() {
  const [velms, setVelms] = useState<Velm[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [loginError, setLoginError] = useState<string | null>(null);
  const [checking, setChecking] = useState(true);
  const [firstRun, setFirstRun] = useState<boolean | null>(null);
  const [backendMissing, setBackendMissing] = useState(false);
  const [legacyData, setLegacyData] = useState<LegacyData | null>(null);
  const [migrating, setMigrating] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [exitDialogOpen, setExitDialogOpen] = useState(false);

  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isLocked = useAuthStore((s) => s.isLocked);
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const login = useAuthStore((s) => s.login);
  // A session restored from storage has no master password: it is not usable until signed in again.
  const signedIn = hasUsableSession({ isAuthenticated, userId, password });

  useAutoLockTracker();

  // ---- start ----
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      try {
        const reply = await command('check_first_run');
        if (reply.is_first_run && reply.legacy_data_dir && Array.isArray(reply.legacy_users) && reply.legacy_users.length > 0) {
          setLegacyData({ dataDir: reply.legacy_data_dir, users: reply.legacy_users });
        }
        setFirstRun(reply.is_first_run);
      } catch (error) {
        console.error('Failed to check first run:', error);
        if (errorText(error).includes(NO_BACKEND_MARKER)) setBackendMissing(true);
        else setFirstRun(true);
      } finally {
        setChecking(false);
      }
    })();
  }, []);

  // ---- velm list ----
  const loadVelms = useCallback(async () => {
    const { userId: user, password: pass } = useAuthStore.getState();
    if (!user || pass === null) return;
    setLoading(true);
    setLoadError(null);
    try {
      const list = await command('list_velms', { userId: user, password: pass });
      setVelms(Array.isArray(list) ? list : []);
    } catch (error) {
      console.error('Failed to load velms:', error);
      setLoadError(errorText(error));
    } finally {
      setLoading(false);
      setLoadedFor(user);
    }
  }, []);

  useEffect(() => {
    if (!signedIn || !userId) {
      setLoadedFor(null);
      return;
    }
    void loadVelms();
    if (navigator.platform === 'Win32') {
      command('start_wsl2_tts_server', { userId }).catch(() => undefined);
    }
  }, [signedIn, userId, loadVelms]);

  // ---- model changes reported by other screens ----
  useEffect(
    () =>
      subscribe(() =>
        listen<VelmModelChanged>('velm-model-changed', ({ payload }) => {
          if (!payload || typeof payload.velmId !== 'string') return;
          setVelms((list) =>
            list.map((v) =>
              v.velm_id === payload.velmId
                ? { ...v, ai_model: payload.newModel, ...(payload.newProvider ? { ai_provider: payload.newProvider } : {}) }
                : v,
            ),
          );
        }),
      ),
    [],
  );

  // ---- exit check: only while signed in ----
  // The listeners stay registered for the whole sign-in and read the values current at the
  // request, so a request arriving while a re-registration is still pending cannot see a stale
  // velm list or lock state.
  const exitRunning = useRef(false);
  const exitInputs = useRef({ isLocked, velms });
  exitInputs.current = { isLocked, velms };
  useEffect(() => {
    if (!signedIn || !userId) return;
    const check = async () => {
      // A second request while the first is still asking the backend changes nothing.
      if (exitRunning.current) return;
      exitRunning.current = true;
      try {
        const { isLocked: locked, velms: current } = exitInputs.current;
        await exitCheck({ isLocked: locked, userId, velms: current, openDialog: () => setExitDialogOpen(true) });
      } finally {
        exitRunning.current = false;
      }
    };
    const stopExit = subscribe(() => listen('app-exit-requested', () => void check()));
    const stopClose = subscribe(() => onCloseRequested(() => void check()));
    return () => {
      stopExit();
      stopClose();
    };
  }, [signedIn, userId]);

  // ---- handlers ----
  const signIn = async (username: string, typedPassword: string) => {
    setLoginError(null);
    try {
      const reply = await command('authenticate', { username, password: typedPassword });
      if (reply?.success && reply.user_id && reply.data_dir) {
        login(reply.user_id, reply.data_dir, typedPassword);
      } else {
        setLoginError(reply?.error ? reply.error : AUTH_FAILED);
      }
    } catch (error) {
      console.error('Login error:', error);
      setLoginError(loginFailureText(errorText(error)));
    }
  };

  const resetAccount = async (username: string) => {
    try {
      await command('delete_user_account', { userId: username });
      setLoginError(null);
    } catch (error) {
      console.error('Failed to reset account:', error);
      setLoginError(RESET_FAILED);
    }
  };

  const completeWizard = async ({ userId: newUser, password: newPassword, dataDir, apiKeys }: WizardResult) => {
    for (const field of WIZARD_KEY_FIELDS) {
      const key = (apiKeys[field] ?? '').trim();
      if (!key) continue;
      const provider = field === 'pinata' ? 'pinata_jwt' : field;
      try {
        await command('save_api_key', { userId: newUser, provider, apiKey: key, password: newPassword });
      } catch (error) {
        console.error(`Failed to save ${provider} API key:`, error);
      }
    }
    setFirstRun(false);
    setWizardOpen(false);
    login(newUser, dataDir, newPassword);
  };

  const migrate = async () => {
    if (!legacyData) return;
    setMigrating(true);
    try {
      for (const user of legacyData.users) {
        await command('migrate_user_data', { oldDataDir: legacyData.dataDir, userId: user });
      }
      const reply = await command('check_first_run');
      setFirstRun(reply.is_first_run);
      setLegacyData(null);
    } catch (error) {
      console.error('Migration failed:', error);
      setLoginError(MIGRATION_FAILED_PREFIX + errorText(error));
      setLegacyData(null);
    } finally {
      setMigrating(false);
    }
  };

  const finishExit = () => {
    setExitDialogOpen(false);
    command('force_exit').catch((error) => console.error('force_exit failed:', error));
  };

  const screen = chooseScreen({
    checking,
    backendMissing,
    hasLegacyData: legacyData !== null,
    firstRun,
    wizardOpen,
    signedIn,
    // Until the first load for this user has run, the list on hand is not this user's.
    loading: loading || (signedIn && loadedFor !== userId),
    loadError,
  });

  switch (screen) {
    case 'starting':
      return <StartingScreen />;
    case 'backend-missing':
      return <BackendMissingScreen />;
    case 'migration':
      return (
        <MigrationScreen
          dataDir={legacyData?.dataDir ?? ''}
          users={legacyData?.users ?? []}
          migrating={migrating}
          onMigrate={migrate}
          onSkip={() => setLegacyData(null)}
        />
      );
    case 'wizard':
      return <SetupWizard onComplete={completeWizard} onBack={() => setWizardOpen(false)} />;
    case 'sign-in':
      return (
        <LoginScreen
          onLogin={signIn}
          onCreateAccount={() => setWizardOpen(true)}
          onResetAccount={resetAccount}
          error={loginError}
        />
      );
    case 'loading':
      return <LoadingScreen />;
    case 'load-error':
      return <LoadErrorScreen error={loadError ?? ''} onRetry={() => void loadVelms()} />;
    case 'frame':
      return (
        <SignedInFrame
          velms={velms}
          setVelms={setVelms}
          onReload={() => void loadVelms()}
          exitDialogOpen={exitDialogOpen}
          onExitComplete={finishExit}
          onExitCancel={() => setExitDialogOpen(false)}
        />
      );
  }
}

