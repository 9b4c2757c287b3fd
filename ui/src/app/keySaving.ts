// Stores the keys entered in the set-up wizard one after another. The shell admits one key save
// per second for the whole program: a save it refuses with "Please wait {} ms" is tried again
// after that wait, so that every entered key is stored.
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { WizardKeyField, WizardResult } from '../shell/slotProps';

export type { WizardResult };

/** The wizard's API-key fields, in the order they are stored. */
export const WIZARD_KEY_FIELDS = [
  'openai',
  'anthropic',
  'google',
  'deepseek',
  'perplexity',
  'venice',
  'nanogpt',
  'pinata',
] as const satisfies readonly WizardKeyField[];

// Every field the wizard hands over is stored: a field missing from the list fails to compile.
const everyFieldListed: Exclude<WizardKeyField, (typeof WIZARD_KEY_FIELDS)[number]> extends never ? true : never = true;
void everyFieldListed;

const RATE_LIMITED = /^Please wait (\d+) ms before retrying this action$/;
/** Attempts per key: the limit lets one through at least every second. */
export const KEY_SAVE_ATTEMPTS = 5;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Saves the wizard's keys in their order; returns the provider names that could not be saved. */
export async function saveWizardKeys({ userId, password, apiKeys }: WizardResult): Promise<string[]> {
  const failed: string[] = [];
  for (const field of WIZARD_KEY_FIELDS) {
    const apiKey = (apiKeys[field] ?? '').trim();
    if (!apiKey) continue;
    const provider = field === 'pinata' ? 'pinata_jwt' : field;
    let saved = false;
    for (let attempt = 1; attempt <= KEY_SAVE_ATTEMPTS && !saved; attempt++) {
      try {
        const reply = await command('save_api_key', { userId, provider, apiKey, password });
        if (reply.success) saved = true;
        else {
          console.error(`Failed to save ${provider} API key:`, reply.error);
          break;
        }
      } catch (error) {
        const wait = RATE_LIMITED.exec(errorText(error));
        if (!wait || attempt === KEY_SAVE_ATTEMPTS) {
          console.error(`Failed to save ${provider} API key:`, error);
          break;
        }
        await sleep(Number(wait[1]) + 50);
      }
    }
    if (!saved) failed.push(provider);
  }
  return failed;
}
