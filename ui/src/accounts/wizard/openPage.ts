import { command } from '../../shell/commands';

/** A page in the system's browser, or in a new window when the shell cannot open it. */
export async function openPage(url: string) {
  try {
    await command('open_external_url', { url });
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}
