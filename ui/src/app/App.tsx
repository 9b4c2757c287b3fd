import { useEffect, useRef, useState } from 'react';
import { hasUsableSession, isRestoredSession, useAuthStore } from '../shell/AuthStore';
import { EXIT_BEGUN_EVENT, useClosingStore } from '../shell/ClosingStore';
import { CLOSE_REQUESTED_EVENT, errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { keepFocus } from '../common/focus';
import { checkDiskRoom, watchDiskRoom } from '../shell/DiskRoomStore';
import { loadFeatures, useFeatures } from '../shell/featureLoader';
import { watchMissedEvents } from '../shell/missedEvents';
import { Slot } from '../shell/slots';
import type { WizardResult } from './keySaving';
import { replyError } from '../shell/useCommand';
import { useShellEvent } from '../shell/useShellEvent';
import { useVelmStore } from '../shell/VelmStore';
import { initialTabState, useTabStore } from '../shell/TabStore';
import { exitCheck, exitWhenIdle, type NotKept } from './exitCheck';
import { DiskFullNotice } from './DiskFullNotice';
import { RunningWritesDialog } from './RunningWritesDialog';
import { UnkeptRecordsDialog } from './UnkeptRecordsDialog';
import { saveWizardKeys } from './keySaving';
import {
  AUTH_FAILED,
  CORRUPTED_MARKER,
  loginFailureText,
  MIGRATION_FAILED_PREFIX,
  NO_BACKEND_MARKER,
  placesLookedAt,
  RESET_FAILED,
} from './messages';
import { chooseScreen, type Screen } from './screens';
import { SignedInFrame } from './SignedInFrame';
import { LoadErrorScreen, LoadingScreen, StartingScreen } from './StartScreens';
import { keepStorageThroughFullDisk } from './storageRewrite';
import { isUnreadablePayload } from '../shell/events';

// The screens shown before sign-in: the start screens' own feature draws them, the rest of the
// features loads when another screen is needed.
const START_SCREENS = new Set<Screen>(['starting', 'backend-missing', 'migration', 'sign-in', 'locked']);

interface LegacyData {
  dataDir: string;
  users: string[];
}

export function App() {
  const loading = useVelmStore((s) => s.loading);
  const loadError = useVelmStore((s) => s.loadError);
  const loadedFor = useVelmStore((s) => s.loadedFor);
  const [loginError, setLoginError] = useState<string | null>(null);
  // The user id whose sign-in reported a corrupted account.
  const [corruptedUserId, setCorruptedUserId] = useState<string | null>(null);
  const [checking, setChecking] = useState(true);
  const [firstRun, setFirstRun] = useState<boolean | null>(null);
  const [backendMissing, setBackendMissing] = useState(false);
  // Where the first-run check looked for a backend when there was none of either form.
  const [lookedFor, setLookedFor] = useState<string[] | null>(null);
  const [legacyData, setLegacyData] = useState<LegacyData | null>(null);
  const [migrating, setMigrating] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [exitDialogOpen, setExitDialogOpen] = useState(false);
  const [exitSessionChecks, setExitSessionChecks] = useState<Record<string, boolean>>({});
  // The writes still running when an exit was asked for: the running-writes dialog is shown.
  const [runningAtExit, setRunningAtExit] = useState<string[] | null>(null);
  const [unkeptAtExit, setUnkeptAtExit] = useState<NotKept | null>(null);
  // Keys of the set-up wizard that could not be stored.
  const [keysNotSaved, setKeysNotSaved] = useState<string[]>([]);

  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const signedInAs = useAuthStore((s) => s.login);
  // Every sign-in opens the signed-in interface on the dashboard with nothing selected, whatever
  // the session before it (signed out since) had shown.
  const login = (userId: string, dataDir: string, password: string) => {
    useTabStore.setState(initialTabState());
    signedInAs(userId, dataDir, password);
  };
  // A session restored from storage has no master password: it is not usable until signed in again.
  const signedIn = hasUsableSession({ isAuthenticated, userId, password });
  // It shows the lock screen alone until an unlock through `authenticate` brings the password back.
  const restoredSession = isRestoredSession({ isAuthenticated, userId, password });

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
        const places = placesLookedAt(errorText(error));
        if (places) setLookedFor(places);
        if (places || errorText(error).includes(NO_BACKEND_MARKER)) setBackendMissing(true);
        else setFirstRun(true);
      } finally {
        setChecking(false);
      }
    })();
  }, []);

  // The disk's room, asked at a fixed interval through the run: web-storage writes give no sign
  // of a full disk.
  useEffect(() => watchDiskRoom(), []);
  // The focus never falls to the page when the control that holds it goes away.
  useEffect(() => keepFocus(), []);
  // A notice of events this window missed while it was not running: its state is read again.
  useEffect(() => watchMissedEvents(), []);
  // What the page stores while the disk is full is written again once a check finds room.
  useEffect(() => keepStorageThroughFullDisk(), []);

  // ---- velm list ----
  // The user for whom the signed-in frame has been shown. From then on a reload of the list keeps
  // the frame and its providers (the wallet sessions, a recovered owner key) mounted and shows its
  // progress and its failure in place.
  const [frameFor, setFrameFor] = useState<string | null>(null);
  useEffect(() => {
    if (!signedIn || !userId) {
      useVelmStore.getState().forget();
      setFrameFor(null);
      return;
    }
    void useVelmStore.getState().load();
    // A disk that filled up since the start is told at each sign-in.
    void checkDiskRoom();
    if (navigator.platform === 'Win32') {
      command('start_wsl2_tts_server', { userId }).catch(() => undefined);
    }
  }, [signedIn, userId]);

  // ---- model changes reported by other screens ----
  useShellEvent('velm-model-changed', (payload) => {
    if (isUnreadablePayload(payload) || payload.velmId === null || typeof payload.newModel !== 'string') return;
    useVelmStore.getState().update(payload.velmId, {
      ai_model: payload.newModel,
      ...(payload.newProvider ? { ai_provider: payload.newProvider } : {}),
    });
  });

  // ---- exit check ----
  // The listeners read the values current at the request, so a request arriving while a
  // re-registration is still pending cannot see a stale velm list or lock state. Before sign-in
  // (an account being created or restored) only the running writes are looked at.
  const exitRunning = useRef(false);
  const checkExit = async () => {
    // A second request while the first is still asking the backend changes nothing.
    if (exitRunning.current) return;
    exitRunning.current = true;
    try {
      // A restored session is locked: an exit request then asks no velm.
      const sessionsOf = (signedIn || restoredSession) && userId ? userId : '';
      await exitCheck({
        isLocked: useAuthStore.getState().isLocked,
        userId: sessionsOf,
        velms: useVelmStore.getState().velms,
        openDialog: (checked) => {
          setExitSessionChecks(checked);
          setExitDialogOpen(true);
        },
        showRunning: setRunningAtExit,
        askUnkept: setUnkeptAtExit,
      });
    } finally {
      exitRunning.current = false;
    }
  };
  useShellEvent('app-exit-requested', () => void checkExit());
  // The program's end has begun: the screens stop offering the writes the shell now refuses.
  useShellEvent(EXIT_BEGUN_EVENT, () => useClosingStore.getState().markClosing());
  useShellEvent(CLOSE_REQUESTED_EVENT, () => void checkExit());

  // ---- handlers ----
  const signIn = async (username: string, typedPassword: string) => {
    void loadFeatures().catch(() => undefined); // while the sign-in is checked
    setLoginError(null);
    setCorruptedUserId(null);
    const failed = (text: string) => {
      setLoginError(text);
      setCorruptedUserId(text.includes(CORRUPTED_MARKER) ? username : null);
    };
    try {
      const reply = await command('authenticate', { username, password: typedPassword });
      if (reply?.success && reply.user_id && reply.data_dir) {
        login(reply.user_id, reply.data_dir, typedPassword);
      } else {
        failed(reply?.error ? reply.error : AUTH_FAILED);
      }
    } catch (error) {
      console.error('Login error:', error);
      failed(loginFailureText(errorText(error)));
    }
  };

  const resetAccount = async (userId: string) => {
    // Only the account whose sign-in failed as corrupted is reset.
    if (userId !== corruptedUserId) return;
    try {
      const reply = await command('delete_user_account', { userId });
      // A reply that reports a failure is shown and changes nothing.
      const refused = replyError('delete_user_account', reply);
      if (refused !== null) throw new Error(refused);
      setLoginError(null);
      setCorruptedUserId(null);
    } catch (error) {
      console.error('Failed to reset account:', error);
      setLoginError(RESET_FAILED);
      setCorruptedUserId(null);
    }
  };

  const completeWizard = async (result: WizardResult) => {
    const failed = await saveWizardKeys(result);
    setKeysNotSaved(failed);
    setFirstRun(false);
    setWizardOpen(false);
    login(result.userId, result.dataDir, result.password);
  };

  const migrate = async () => {
    if (!legacyData) return;
    setMigrating(true);
    try {
      for (const user of legacyData.users) {
        const reply = await command('migrate_user_data', { oldDataDir: legacyData.dataDir, userId: user });
        // A reply that reports a failure is shown like a failed call; the rest is not migrated.
        if (reply?.success === false) throw typeof reply.error === 'string' && reply.error ? reply.error : 'migration refused';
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

  const exitFailed = (error: unknown) => console.error('force_exit failed:', error);
  const finishExit = () => {
    setExitDialogOpen(false);
    // Anchoring calls that ran out of time may still be writing: they are waited for too.
    void exitWhenIdle(setRunningAtExit, exitFailed, setUnkeptAtExit);
  };
  const quitUnkept = () => {
    setUnkeptAtExit(null);
    void exitWhenIdle(setRunningAtExit, exitFailed);
  };

  const keepFrame = signedIn && !!userId && frameFor === userId;
  const screen = chooseScreen({
    checking,
    backendMissing,
    hasLegacyData: legacyData !== null,
    firstRun,
    wizardOpen,
    signedIn,
    restoredSession,
    // Until the first load for this user has run, the list on hand is not this user's.
    loading: keepFrame ? false : loading || (signedIn && loadedFor !== userId),
    loadError: keepFrame ? null : loadError,
  });
  useEffect(() => {
    if (screen === 'frame' && userId && frameFor !== userId) setFrameFor(userId);
  }, [screen, userId, frameFor]);
  const features = useFeatures(!START_SCREENS.has(screen));

  return (
    <>
      <Slot name="app-effects" />
      {screenElement()}
      <DiskFullNotice />
      {unkeptAtExit !== null && <UnkeptRecordsDialog what={unkeptAtExit} onQuit={quitUnkept} onCancel={() => setUnkeptAtExit(null)} />}
      {runningAtExit && <RunningWritesDialog names={runningAtExit} onCancel={() => setRunningAtExit(null)} />}
    </>
  );

  function screenElement() {
    if (features !== 'ready' && !START_SCREENS.has(screen)) {
      if (features === 'loading') return <LoadingScreen />;
      return <LoadErrorScreen error="The interface could not load its screens." onRetry={() => window.location.reload()} />;
    }
    switch (screen) {
      case 'starting':
        return <StartingScreen />;
      case 'backend-missing':
        return <Slot name="backend-missing-screen" lookedFor={lookedFor} />;
      case 'migration':
        return (
          <Slot
            name="migration-screen"
            dataDir={legacyData?.dataDir ?? ''}
            users={legacyData?.users ?? []}
            migrating={migrating}
            onMigrate={migrate}
            onSkip={() => setLegacyData(null)}
          />
        );
      case 'wizard':
        return <Slot name="setup-wizard" onComplete={completeWizard} onBack={() => setWizardOpen(false)} />;
      case 'sign-in':
        return (
          <Slot
            name="login-screen"
            onLogin={signIn}
            onCreateAccount={() => setWizardOpen(true)}
            onResetAccount={resetAccount}
            error={loginError}
            corruptedUserId={corruptedUserId}
          />
        );
      case 'locked':
        return <Slot name="lock-screen" />;
      case 'loading':
        return <LoadingScreen />;
      case 'load-error':
        return <LoadErrorScreen error={loadError ?? ''} onRetry={() => useVelmStore.getState().reload()} />;
      case 'frame':
        return (
          <>
            <SignedInFrame
              exitDialogOpen={exitDialogOpen}
              exitSessionChecks={exitSessionChecks}
              onExitComplete={finishExit}
              onExitCancel={() => setExitDialogOpen(false)}
            />
            {keysNotSaved.length > 0 && (
              <div className="keys-not-saved" role="alert">
                <span>
                  These API keys could not be saved: {keysNotSaved.join(', ')}. Add them again in Settings under API Keys.
                </span>
                <button type="button" className="link-button" onClick={() => setKeysNotSaved([])}>
                  Dismiss
                </button>
              </div>
            )}
          </>
        );
    }
  }
}
