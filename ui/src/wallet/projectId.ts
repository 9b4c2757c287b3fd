// The WalletConnect project id the owner sets in the connect panel. It names this installation's
// project at WalletConnect Cloud and is no secret, so it is kept in the page's own storage and
// survives restarts. A build may name a default (VITE_VELMS_WC_PROJECT_ID); none is built in.
import { walletSettings } from './walletSettings';

export const PROJECT_ID_KEY = 'velms.walletconnect.projectId';
/** Where an owner gets a project id: WalletConnect Cloud, now run by Reown. */
export const PROJECT_ID_SOURCE = 'https://cloud.reown.com';

/** Why the text is no project id, in words for the owner; null when it is one. */
export function projectIdProblem(text: string): string | null {
  const id = text.trim();
  if (id === '') return 'Enter the project id.';
  if (!/^[0-9a-f]*$/.test(id)) {
    return 'A WalletConnect project id holds only the digits 0-9 and the lowercase letters a-f.';
  }
  if (id.length !== 32) return `A WalletConnect project id is 32 characters long; this one has ${id.length}.`;
  return null;
}

export function isProjectId(text: string): boolean {
  return projectIdProblem(text) === null;
}

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

let held: string | null = null;

/** The id in use: the one the owner set, else the build's default (maybe empty). */
export function projectId(store: Storage | null = pageStorage()): string {
  let kept: string | null;
  try {
    kept = store?.getItem(PROJECT_ID_KEY) ?? null;
  } catch {
    kept = null;
  }
  if (kept !== null && isProjectId(kept)) return kept;
  if (held !== null) return held;
  return walletSettings().projectId;
}

/** Whether an id of the right form is set. */
export function hasProjectId(store: Storage | null = pageStorage()): boolean {
  return isProjectId(projectId(store));
}

/** Checks and keeps the id; gives the reason when it is refused, else null. */
export function saveProjectId(text: string, store: Storage | null = pageStorage()): string | null {
  const problem = projectIdProblem(text);
  if (problem) return problem;
  const id = text.trim();
  held = id;
  try {
    store?.setItem(PROJECT_ID_KEY, id);
  } catch {
    // kept for this run only: the page's storage is full or closed
  }
  return null;
}

/** Forgets the id set here (tests). */
export function forgetProjectId(store: Storage | null = pageStorage()): void {
  held = null;
  try {
    store?.removeItem(PROJECT_ID_KEY);
  } catch {
    // nothing kept
  }
}
