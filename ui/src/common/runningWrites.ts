import { command } from '../shell/commands';

/**
 * The commands whose backend calls must not be cut off (writes that are never sent twice) and are
 * running now, oldest first; none when the shell cannot say.
 */
export async function runningWrites(): Promise<string[]> {
  try {
    const names = await command('list_running_writes');
    return Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
  } catch (error) {
    console.error('Failed to list the running writes:', error);
    return [];
  }
}
