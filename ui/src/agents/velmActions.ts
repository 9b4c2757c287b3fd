// The calls the dashboard's screens make to change velms, and how the loaded list follows them.
import { useAuthStore } from '../shell/AuthStore';
import type { ChainStateApi } from '../shell/chainState';
import { command, type CommandArgs } from '../shell/commands';
import type { Velm } from '../shell/generated/commands';
import { useVelmStore } from '../shell/VelmStore';
import type { VelmChanges } from './DashboardTab';

type CreateVelmArgs = CommandArgs<'create_velm'>;

/** What the create dialog hands over; the user and the master password are added here. */
export type CreateVelmData = Omit<CreateVelmArgs, 'userId' | 'password' | 'encryptGenesis' | 'avatarFile' | 'generateAvatar' | 'avatarStyle'> &
  Partial<Pick<CreateVelmArgs, 'encryptGenesis' | 'avatarFile' | 'generateAvatar' | 'avatarStyle'>>;

function session() {
  const { userId, password } = useAuthStore.getState();
  return { userId: userId ?? '', password: password ?? '' };
}

/** The velm record after a stored settings change: given, non-empty values replace the old ones. */
export function applyVelmChanges(velm: Velm, changes: VelmChanges): Velm {
  const next = { ...velm };
  if (changes.ai_model) next.ai_model = changes.ai_model;
  if (changes.voice_model) next.voice_model = changes.voice_model;
  if (changes.favorite_color) next.favorite_color = changes.favorite_color;
  if (changes.evaluation_model) next.evaluation_model = changes.evaluation_model;
  if (changes.tts_enabled !== undefined) next.tts_enabled = changes.tts_enabled;
  return next;
}

/** Creates a velm, then loads the list again. A failure reaches the caller. */
export async function createVelm(data: CreateVelmData): Promise<void> {
  const { userId, password } = session();
  await command('create_velm', {
    userId,
    name: data.name,
    genesisPrompt: data.genesisPrompt,
    aiProvider: data.aiProvider,
    aiModel: data.aiModel,
    voiceModel: data.voiceModel,
    ownerPubkey: data.ownerPubkey,
    password,
    encryptGenesis: data.encryptGenesis ?? false,
    favoriteColor: data.favoriteColor,
    avatarFile: data.avatarFile ?? null,
    generateAvatar: data.generateAvatar ?? false,
    avatarStyle: data.avatarStyle ?? null,
  });
  useVelmStore.getState().reload();
}

/**
 * Stores a velm's settings; on success the loaded record follows and the velm's chain state is
 * loaded again. A failure is logged and reaches the caller; the list stays as it was.
 */
export async function updateVelmConfig(velmId: string, changes: VelmChanges, chainState: ChainStateApi): Promise<void> {
  const { userId, password } = session();
  console.log('[VOICE_DEBUG] Updating velm config', velmId, changes);
  try {
    await command('update_velm_config', {
      userId,
      velmId,
      aiModel: changes.ai_model,
      voiceModel: changes.voice_model,
      favoriteColor: changes.favorite_color,
      ttsEnabled: changes.tts_enabled,
      evaluationModel: changes.evaluation_model,
      password,
    });
  } catch (error) {
    console.error('[VOICE_DEBUG] Failed to update velm config:', error);
    throw error;
  }
  console.log('[VOICE_DEBUG] Velm config stored, updating the list', velmId);
  useVelmStore.getState().update(velmId, (velm) => applyVelmChanges(velm, changes));
  console.log('[VOICE_DEBUG] Reloading chain state', velmId);
  chainState.invalidateCache(velmId);
  await chainState.loadChainState(velmId, true);
}
