// Loading, error and result of one command for a screen, with stale replies dropped: every call
// takes a sequence number, and only the reply of the latest call (while the component lives)
// reaches the state. A screen that asks for the selected velm thus never shows the reply for a
// velm that is no longer selected.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './bridge';
import { callCommand, type CommandArgs, type CommandName, type CommandResult } from './commands';

export type CommandOutcome<R> =
  | { status: 'ok'; result: R }
  /** The call failed (no result), or answered `success: false` (the reply is the result). */
  | { status: 'failed'; error: string; result?: R }
  /** A later call (or the component's end) overtook this one; nothing was changed. */
  | { status: 'stale' };

export interface CommandState<K extends CommandName> {
  result: CommandResult<K> | undefined;
  error: string | null;
  loading: boolean;
  /** Calls the command with these arguments. */
  run(args: CommandArgs<K>): Promise<CommandOutcome<CommandResult<K>>>;
  /** Calls it again with the arguments given to the hook. */
  reload(): void;
}

/** The error of a reply that answers `success: false`, or null for any other reply. */
export function replyError(name: string, reply: unknown): string | null {
  if (!reply || typeof reply !== 'object' || (reply as { success?: unknown }).success !== false) return null;
  const error = (reply as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? error : `${name} failed`;
}

interface Shown<R> {
  result: R | undefined;
  error: string | null;
  loading: boolean;
}

const idle = { result: undefined, error: null, loading: false };

/**
 * One command's state. With `args` (not null or undefined) it calls the command at once and again
 * whenever the arguments change (compared by their JSON text); a change drops the shown result
 * and any reply still on its way. Without `args` it calls only through `run`.
 */
export function useCommand<K extends CommandName>(
  name: K,
  args?: CommandArgs<K> | null,
): CommandState<K> {
  type R = CommandResult<K>;
  const seq = useRef(0);
  const [shown, setShown] = useState<Shown<R>>(idle);
  const argsRef = useRef(args);
  argsRef.current = args;

  const run = useCallback(
    async (callArgs: CommandArgs<K>): Promise<CommandOutcome<R>> => {
      const mine = ++seq.current;
      setShown((s) => ({ ...s, loading: true, error: null }));
      try {
        const result: R = await callCommand(name, callArgs);
        if (mine !== seq.current) return { status: 'stale' };
        const refused = replyError(name, result);
        setShown({ result, error: refused, loading: false });
        return refused === null ? { status: 'ok', result } : { status: 'failed', error: refused, result };
      } catch (error) {
        if (mine !== seq.current) return { status: 'stale' };
        const text = errorText(error);
        setShown({ result: undefined, error: text, loading: false });
        return { status: 'failed', error: text };
      }
    },
    [name],
  );

  const key = args === null || args === undefined ? null : JSON.stringify(args);
  const firstKey = useRef(true);
  useEffect(() => {
    const first = firstKey.current;
    firstKey.current = false;
    if (key === null) {
      if (!first) {
        seq.current++;
        setShown(idle);
      }
      return;
    }
    setShown(idle);
    void run(argsRef.current as CommandArgs<K>);
  }, [key, run]);

  // Nothing lands after the component is gone.
  useEffect(
    () => () => {
      seq.current++;
    },
    [],
  );

  const reload = useCallback(() => {
    const current = argsRef.current;
    if (current !== null && current !== undefined) void run(current);
  }, [run]);

  return { ...shown, run, reload };
}
