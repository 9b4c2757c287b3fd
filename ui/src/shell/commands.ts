// The program commands the frame calls, with their argument objects and results, so a misspelt
// name or a missing argument fails at compile time. Every call still goes through the bridge.
import { invoke } from './bridge';
import type {
  AuthResponse,
  CheckSessionsResponse,
  ConnectionsResponse,
  DeleteResponse,
  FirstRunResponse,
  RecallLastContextResponse,
  Velm,
} from './types';

export interface CreateVelmArgs {
  userId: string;
  name: string;
  genesisPrompt: string;
  aiProvider: string;
  aiModel: string;
  voiceModel: string;
  ownerPubkey: string;
  password: string;
  encryptGenesis: boolean;
  favoriteColor: string;
  avatarFile: string | null;
  generateAvatar: boolean;
  avatarStyle: string | null;
}

export interface UpdateVelmConfigArgs {
  userId: string;
  velmId: string;
  aiModel?: string;
  voiceModel?: string;
  favoriteColor?: string;
  ttsEnabled?: boolean;
  evaluationModel?: string;
  password?: string;
}

export interface CommandMap {
  check_first_run: { args: undefined; result: FirstRunResponse };
  authenticate: { args: { username: string; password: string }; result: AuthResponse };
  list_velms: { args: { userId: string; password: string }; result: Velm[] };
  save_api_key: { args: { userId: string; provider: string; apiKey: string; password: string }; result: unknown };
  delete_user_account: { args: { userId: string }; result: unknown };
  migrate_user_data: { args: { oldDataDir: string; userId: string }; result: unknown };
  start_wsl2_tts_server: { args: { userId: string }; result: unknown };
  check_sessions: { args: { userId: string; velmId: string }; result: CheckSessionsResponse };
  force_exit: { args: undefined; result: void };
  create_velm: { args: CreateVelmArgs; result: Velm };
  update_velm_config: { args: UpdateVelmConfigArgs; result: unknown };
  delete_velm: {
    args: { userId: string; velmId: string; password: string; sweepAddress: string | null };
    result: DeleteResponse;
  };
  get_connections: { args: { userId: string; velmId: string }; result: ConnectionsResponse };
  recall_last_context: {
    args: { userId: string; velmId: string; password: string };
    result: RecallLastContextResponse;
  };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

/** Calls a command by name with an argument object that is not checked here. */
export function invokeCommand(name: CommandName, args?: object): Promise<unknown> {
  return invoke<unknown>(name, args);
}

export function command<K extends CommandName>(
  name: K,
  ...args: CommandArgs<K> extends undefined ? [] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(name, args[0] as object | undefined);
}
