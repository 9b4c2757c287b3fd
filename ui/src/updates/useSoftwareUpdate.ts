// The state behind the Software Updates section. Asked once whether this is a heavy bundle, it
// checks and installs either the heavy update of the packaged backend or the program's own signed
// update; both end by relaunching the program. With the automatic check on, it checks when it
// starts and again when the heavy-bundle answer changes the road.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  checkHeavyUpdateStatus,
  HEAVY_PROGRESS_EVENT,
  checkShellUpdate,
  fetchHeavyUpdateInfo,
  followUpdateProblem,
  formatUpdateSize,
  installShellUpdate,
  isHeavyBundle,
  lastUpdateProblem,
  runHeavyUpdate,
  type DownloadProgress,
  type HeavyStatus,
  type UpdateStatus,
} from './updateCalls';
import { UPDATE_PROGRESS_EVENT } from '../shell/bridge';
import { addMissed, useMissedEvents, type MissedCount } from '../shell/missedEvents';
import { STOP_WAITING_EVENT, useWaitingWrites } from './useWaitingWrites';

// The events an update under way is fed by: its steps, and the writes it waits for.
const UPDATE_EVENTS = [UPDATE_PROGRESS_EVENT, HEAVY_PROGRESS_EVENT, STOP_WAITING_EVENT] as const;

export interface SoftwareUpdate {
  updateAvailable: boolean;
  updateStatus: UpdateStatus | null;
  isChecking: boolean;
  isDownloading: boolean;
  downloadProgress: DownloadProgress | null;
  error: string | null;
  isHeavy: boolean;
  heavyStatus: HeavyStatus;
  updateSize: string | null;
  /**
   * The last update could not be finished or undone (what happened and what to do), or what this
   * start undid of one that did not finish; empty: nothing.
   */
  updateProblem: string;
  /**
   * The writes the shell lets finish before the installation or the restart stops the backend
   * (their command names); empty when it waits for none.
   */
  waitingFor: string[];
  /** Events of the installation under way that the page missed (its progress, say); undefined: none. */
  missedUpdates: MissedCount | undefined;
  checkForUpdates(): Promise<void>;
  installUpdate(): Promise<void>;
  dismissUpdate(): void;
}

/** What the screen says of a failed installation: the shell's text (its own reason), else the fixed one. */
export function installFailure(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string' && e.trim()) return /^(Failed|The program)/.test(e) ? e : `Failed to install update: ${e}`;
  return 'Failed to install update';
}

export function useSoftwareUpdate(autoCheck = false): SoftwareUpdate {
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus | null>(null);
  const [isChecking, setIsChecking] = useState(false);
  const [isDownloading, setIsDownloading] = useState(false);
  const [downloadProgress, setDownloadProgress] = useState<DownloadProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [isHeavy, setIsHeavy] = useState(false);
  const [heavyStatus, setHeavyStatus] = useState<HeavyStatus>('idle');
  const [updateSize, setUpdateSize] = useState<string | null>(null);
  const [updateProblem, setUpdateProblem] = useState('');
  const { names: waitingFor, readAgain: readWaitingAgain, clear: clearWaiting } = useWaitingWrites();
  const [missedUpdates, setMissedUpdates] = useState<MissedCount | undefined>(undefined);
  // Told under the progress bar; the next step that comes moves it again. From the installation's
  // step on (the heavy road's; the relaunch on both), the writes waited for may have been among
  // what was missed: they are read again.
  useMissedEvents(isDownloading, UPDATE_EVENTS, (count) => {
    setMissedUpdates((m) => addMissed(m, count));
    if (heavyStatus === 'installing' || heavyStatus === 'restarting') readWaitingAgain();
  });
  const started = useRef(false);
  const checkSeq = useRef(0);
  const live = useRef(true);
  const statusRef = useRef(updateStatus);
  statusRef.current = updateStatus;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void isHeavyBundle().then((heavy) => live.current && setIsHeavy(heavy));
    void lastUpdateProblem().then((problem) => live.current && setUpdateProblem(problem));
  }, []);

  // What the shell undid later in this run (the kept version put back) is told when it happens.
  useEffect(() => followUpdateProblem((problem) => live.current && setUpdateProblem(problem)), []);

  const sizeOfOffer = useCallback(async () => {
    const info = await fetchHeavyUpdateInfo();
    if (live.current && info?.size) setUpdateSize(formatUpdateSize(info.size));
  }, []);

  useEffect(() => {
    if (!autoCheck) return;
    const seq = ++checkSeq.current;
    const current = () => live.current && seq === checkSeq.current;
    void (async () => {
      if (isHeavy) {
        const status = await checkHeavyUpdateStatus();
        if (!current()) return;
        setUpdateStatus(status);
        if (status.available) await sizeOfOffer();
      } else {
        try {
          const status = await checkShellUpdate();
          if (current()) setUpdateStatus(status);
        } catch (e) {
          console.warn('Silent update check failed:', e);
        }
      }
    })();
  }, [autoCheck, isHeavy, sizeOfOffer]);

  const checkForUpdates = useCallback(async () => {
    setIsChecking(true);
    setError(null);
    const seq = ++checkSeq.current;
    const current = () => live.current && seq === checkSeq.current;
    try {
      if (isHeavy) {
        const status = await checkHeavyUpdateStatus();
        if (!current()) return;
        setUpdateStatus(status);
        setDismissed(false);
        if (status.available) await sizeOfOffer();
      } else {
        const status = await checkShellUpdate();
        if (!current()) return;
        setUpdateStatus(status);
        setDismissed(false);
      }
    } catch (e) {
      if (live.current) setError(e instanceof Error ? e.message : 'Failed to check for updates');
    } finally {
      if (live.current) setIsChecking(false);
    }
  }, [isHeavy, sizeOfOffer]);

  const installUpdate = useCallback(async () => {
    if (!statusRef.current?.available) return;
    setIsDownloading(true);
    setMissedUpdates(undefined);
    clearWaiting();
    setError(null);
    try {
      const ran = isHeavy
        ? await runHeavyUpdate(
            (p) => live.current && setDownloadProgress(p),
            (s) => live.current && setHeavyStatus(s),
          )
        : await installShellUpdate(
            (p) => live.current && setDownloadProgress(p),
            (s) => live.current && setHeavyStatus(s),
          );
      // A run that went through has relaunched the program: the page is about to go.
      if (!ran && live.current) setIsDownloading(false);
    } catch (e) {
      if (!live.current) return;
      clearWaiting();
      setError(installFailure(e));
      setIsDownloading(false);
      setHeavyStatus('idle');
      // An installation that could not be undone leaves the folder mixed: the screen says so.
      if (isHeavy) {
        const problem = await lastUpdateProblem();
        if (live.current) setUpdateProblem(problem);
      }
    }
  }, [isHeavy, clearWaiting]);

  const dismissUpdate = useCallback(() => setDismissed(true), []);

  return {
    updateAvailable: !!updateStatus?.available && !dismissed,
    updateStatus,
    isChecking,
    isDownloading,
    downloadProgress,
    error,
    isHeavy,
    heavyStatus,
    updateSize,
    updateProblem,
    waitingFor,
    missedUpdates,
    checkForUpdates,
    installUpdate,
    dismissUpdate,
  };
}
