// Whether the user's pinning-service key is stored, on which the IPFS actions depend.
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';

/** True when the stored keys include the Pinata JWT; false when they do not or the check fails. */
export async function checkPinataConfigured(userId: string, password: string): Promise<boolean> {
  try {
    const reply = await command('get_configured_api_keys', { userId, password });
    return Array.isArray(reply?.providers) && reply.providers.includes('pinata_jwt');
  } catch (error) {
    console.error('Failed to check Pinata configuration:', errorText(error));
    return false;
  }
}
