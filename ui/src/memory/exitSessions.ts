// What the exit dialog does with the open sessions: every call bounded in time, the anchorings one
// after another so that the shell's anchoring interval lets each of them through.
import { errorText } from '../shell/bridge';
import { callCommand, type CommandArgs, type CommandName, type CommandResult } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';

export const EXIT_CALL_LIMIT_MS = 15000;
/** The shell lets one anchoring through per 2000 ms; the margin covers the way to the shell. */
export const ANCHOR_SPACING_MS = 2100;
const RATE_REFUSAL = /^Please wait (\d+) ms before retrying this action/;
const MAX_RATE_RETRIES = 3;

/** Settles with the command's outcome, or fails with "{name} timed out after {s}s" when that comes first. */
export function invokeWithTimeout<K extends CommandName>(name: K, args: CommandArgs<K>, limitMs = EXIT_CALL_LIMIT_MS): Promise<CommandResult<K>> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} timed out after ${limitMs / 1000}s`)), limitMs);
    callCommand(name, args).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export interface ExitFailure {
  velmId: string;
  name: string;
  error: string;
}

export interface AnchorAtExitInputs {
  userId: string;
  password: string;
  velms: Velm[];
  /** What the exit check already learned: velm id to whether a session is open. */
  sessionChecks?: Record<string, boolean>;
  /** Told when each anchoring starts: which velm, its place and how many there are. */
  onProgress?: (progress: AnchorProgress) => void;
}

export interface AnchorProgress {
  name: string;
  /** 1 for the first velm anchored. */
  position: number;
  total: number;
}

/** The exit dialog's line while anchoring: which velm, and how many are left after it. */
export function anchorProgressText({ name, position, total }: AnchorProgress): string {
  const after = total - position;
  return `Anchoring ${name} (${position} of ${total}) - ${after === 0 ? 'the last one' : `${after} left after it`}`;
}

/**
 * Anchors every loaded velm with an open session, one at a time, asking those the exit check did
 * not ask. A refusal by the anchoring interval is waited out and tried again; any other failure
 * or a time-out is logged and reported back.
 */
export async function anchorAtExit({ userId, password, velms, sessionChecks = {}, onProgress }: AnchorAtExitInputs): Promise<ExitFailure[]> {
  const targets: Velm[] = [];
  for (const velm of velms) {
    const known = sessionChecks[velm.velm_id];
    if (known === false) continue;
    if (known === undefined) {
      try {
        const reply = await invokeWithTimeout('check_sessions', { userId, velmId: velm.velm_id });
        // A session that did not read as open or not is anchored, as an unknown one is below.
        if (!reply || reply.has_session === false || reply.has_session === null || reply.has_session === undefined) continue;
      } catch (error) {
        // Unknown whether a session is open: anchoring an empty one loses nothing.
        console.error('Failed to check sessions for velm:', velm.velm_id, error);
      }
    }
    targets.push(velm);
  }
  const failures: ExitFailure[] = [];
  let lastStart: number | null = null;
  for (const [index, velm] of targets.entries()) {
    for (let attempt = 0; ; attempt++) {
      if (lastStart !== null) {
        const wait = lastStart + ANCHOR_SPACING_MS - Date.now();
        if (wait > 0) await sleep(wait);
      }
      lastStart = Date.now();
      onProgress?.({ name: velm.name, position: index + 1, total: targets.length });
      try {
        await invokeWithTimeout('anchor_session', { userId, velmId: velm.velm_id, password });
        break;
      } catch (error) {
        const refused = RATE_REFUSAL.exec(errorText(error));
        if (refused && attempt < MAX_RATE_RETRIES) {
          await sleep(Number(refused[1]));
          lastStart = null;
          continue;
        }
        console.warn(`Failed to anchor ${velm.name}:`, error);
        failures.push({ velmId: velm.velm_id, name: velm.name, error: errorText(error) });
        break;
      }
    }
  }
  return failures;
}

/** Discards the sessions of every loaded velm at once; a failure is logged and counts as settled. */
export async function discardAtExit({ userId, password, velms }: AnchorAtExitInputs): Promise<void> {
  await Promise.all(
    velms.map((velm) =>
      invokeWithTimeout('discard_session', { userId, velmId: velm.velm_id, password }).catch((error) =>
        console.warn(`Failed to discard ${velm.name}:`, error),
      ),
    ),
  );
}
