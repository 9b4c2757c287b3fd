// The program's commands, typed from the module the build writes from the shell's command table
// (generated/commands.ts): a misspelt name or a missing argument fails at compile time, and a
// result is the generated record the command's row declares (`unknown` where the row answers free
// JSON, which no screen reads). Every call still goes through the bridge.
import { invoke } from './bridge';
import type { CommandArgsMap, CommandName, CommandResultMap } from './generated/commands';

export type { CommandName } from './generated/commands';
export type CommandArgs<K extends CommandName> = CommandArgsMap[K];
export type CommandResult<K extends CommandName> = CommandResultMap[K];

/** Calls a command by name with an argument object that is not checked here. */
export function invokeCommand(name: CommandName, args?: object): Promise<unknown> {
  return invoke<unknown>(name, args);
}

/**
 * Calls a command that takes arguments, the name a type parameter: what injects a call for a set of
 * commands (a conversation's dependencies) passes this on with its types.
 */
export function callCommand<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(name, args as object);
}

export function command<K extends CommandName>(
  name: K,
  ...args: CommandArgs<K> extends undefined ? [] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(name, args[0] as object | undefined);
}
