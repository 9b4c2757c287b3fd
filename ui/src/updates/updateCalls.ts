// The calls behind the Software Updates section: the heavy update of the packaged backend through
// the shell's commands, and the program's own signed update through the framework. Each check
// logs its failure and answers a status that carries the reason; the two installation runs pass
// their failure on.
import { appVersion, checkUpdate, downloadAndInstallUpdate, listen, relaunch } from '../shell/bridge';
import { command } from '../shell/commands';
import type { HeavyUpdateInfo } from '../shell/generated/commands';
import { isUnreadablePayload } from '../shell/events';

export interface UpdateStatus {
  available: boolean;
  /** Empty when the installed version is not known. */
  currentVersion: string;
  newVersion?: string;
  /** Why the check could not be made: nothing is known about newer versions. */
  checkFailed?: string;
}

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export type HeavyStatus = 'idle' | 'downloading' | 'verifying' | 'installing' | 'restarting';

export const HEAVY_PROGRESS_EVENT = 'heavy-update-progress';
/** The shell's answer to get_update_problem changed (the kept version put back after a failed start). */
export const UPDATE_NOTICE_EVENT = 'update-notice-changed';
export const VERIFY_MISMATCH = 'Update verification failed: SHA-256 mismatch. The download may be corrupted.';
export const INSECURE_OFFER =
  'The update was not downloaded: it is offered over an unencrypted (http) address, and updates are only downloaded over https.';

/** The version the shell answers when the installed one cannot be read. */
const UNKNOWN_BACKEND_VERSION = '0.0.0';

/** A failure's own words: the text of a rejected command, an error's message. */
export function reasonOf(error: unknown): string {
  if (typeof error === 'string' && error.trim()) return error;
  if (error instanceof Error && error.message) return error.message;
  return 'no reason given';
}

/** The program's version; empty (shown as unknown) when the framework does not say. */
export async function programVersion(): Promise<string> {
  try {
    const version = await appVersion();
    return typeof version === 'string' ? version.trim() : '';
  } catch (error) {
    console.error('Failed to read the program version:', error);
    return '';
  }
}

export async function isHeavyBundle(): Promise<boolean> {
  try {
    return (await command('is_heavy_bundle')) === true;
  } catch {
    return false;
  }
}

/**
 * What the last update left unfinished and could not undo, as a sentence for the screen (what
 * happened and what to do), or what this start undid of one that did not finish ("The update to
 * 2.0.0 did not finish and was undone; 1.0.0 runs."); empty when the program folder was left whole
 * or the shell does not say.
 */
export async function lastUpdateProblem(): Promise<string> {
  try {
    const text = await command('get_update_problem');
    return typeof text === 'string' ? text.trim() : '';
  } catch {
    return '';
  }
}

/**
 * Hands `told` the text of lastUpdateProblem each time the shell says it changed, until the
 * returned function is called.
 */
export function followUpdateProblem(told: (problem: string) => void): () => void {
  let stopped = false;
  let stop: (() => void) | null = null;
  void listen(UPDATE_NOTICE_EVENT, () => {
    void lastUpdateProblem().then((problem) => !stopped && told(problem));
  })
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch((error: unknown) => console.error('Failed to follow the update notices:', error));
  return () => {
    stopped = true;
    stop?.();
  };
}

export async function checkShellUpdate(): Promise<UpdateStatus> {
  const current = await programVersion();
  try {
    const update = await checkUpdate();
    if (update) return { available: true, currentVersion: update.currentVersion ?? current, newVersion: update.version };
    return { available: false, currentVersion: current };
  } catch (error) {
    console.error('Failed to check for updates:', error);
    return { available: false, currentVersion: current, checkFailed: reasonOf(error) };
  }
}

/** The backend package's version, or empty when its version file could not be read. */
function knownVersion(version: string): string {
  return version === UNKNOWN_BACKEND_VERSION ? '' : version;
}

function checkHeavy(): Promise<HeavyUpdateInfo> {
  return command('check_heavy_update');
}

export async function checkHeavyUpdateStatus(): Promise<UpdateStatus> {
  try {
    const info = await checkHeavy();
    const status: UpdateStatus = { available: info.available, currentVersion: knownVersion(info.current_version) };
    if (info.new_version !== null && info.new_version !== undefined) status.newVersion = info.new_version;
    return status;
  } catch (error) {
    console.error('Failed to check for heavy update:', error);
    let current = '';
    try {
      current = knownVersion(String(await command('get_backend_version')));
    } catch {
      // not known
    }
    return { available: false, currentVersion: current, checkFailed: reasonOf(error) };
  }
}

export async function fetchHeavyUpdateInfo(): Promise<HeavyUpdateInfo | null> {
  try {
    const info = await checkHeavy();
    return info.available ? info : null;
  } catch {
    return null;
  }
}

/** Bytes in B, KB, MB or GB (powers of 1024): no decimal for B and KB, one for MB and GB. */
export function formatUpdateSize(bytes: number): string {
  if (bytes === 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let unit = 0;
  while (unit < units.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  return `${unit < 2 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

/**
 * The heavy installation: a fresh check, the download (its progress events passed on), the
 * verification, the installation and the relaunch. False when nothing is there to install.
 */
export async function runHeavyUpdate(
  onProgress: (progress: DownloadProgress) => void,
  onStatus: (status: HeavyStatus) => void,
): Promise<boolean> {
  let stop: (() => void) | null = null;
  try {
    const info = await checkHeavy();
    if (!info.available || !info.url || !info.sha256) return false;
    // A step that does not read moves no bar: the next one that reads does.
    stop = await listen(HEAVY_PROGRESS_EVENT, (e) => {
      const step = e.payload;
      if (isUnreadablePayload(step) || typeof step.downloaded !== 'number' || typeof step.total !== 'number') return;
      onProgress({ downloaded: step.downloaded, total: step.total });
    });
    onStatus('downloading');
    const path = await command('download_heavy_update', { url: info.url });
    onStatus('verifying');
    const ok = await command('verify_heavy_update', { path, expectedSha256: info.sha256 });
    if (ok !== true) throw new Error(VERIFY_MISMATCH);
    onStatus('installing');
    await command('install_heavy_update', { archivePath: path });
    onStatus('restarting');
    await relaunch();
    return true;
  } catch (error) {
    console.error('Heavy update failed:', error);
    // The shell refuses an offer over plain http; the screen says why in plain words.
    if (typeof error === 'string' && error.startsWith('Download refused: Update addresses must use https')) {
      throw new Error(INSECURE_OFFER, { cause: error });
    }
    throw error;
  } finally {
    stop?.();
  }
}

/**
 * The framework's road: the signed update downloaded (with progress), installed, relaunched
 * (`onStatus` hears 'restarting' as the relaunch is asked for).
 */
export async function installShellUpdate(
  onProgress: (progress: DownloadProgress) => void,
  onStatus: (status: HeavyStatus) => void = () => undefined,
): Promise<boolean> {
  try {
    const update = await checkUpdate();
    if (!update) return false;
    let total = 0;
    let downloaded = 0;
    await downloadAndInstallUpdate(update, (event) => {
      if (event.event === 'Started') {
        total = event.data.contentLength ?? 0;
      } else if (event.event === 'Progress') {
        downloaded += event.data.chunkLength;
        if (total > 0) onProgress({ downloaded, total });
      }
    });
    onStatus('restarting');
    await relaunch();
    return true;
  } catch (error) {
    console.error('Failed to download/install update:', error);
    throw error;
  }
}
