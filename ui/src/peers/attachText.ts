// Attaching a text file to a peer message: picked through the shell's file dialog and read
// through its text file reading (the path is one the dialog gave in this run), at most 1 MiB, UTF-8.
import { errorText, openDialog, readTextFile } from '../shell/bridge';
import type { AttachedFile } from './p2pTurns';

export const MAX_ATTACHED_BYTES = 1024 * 1024;

export const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) || 'unknown';

/** The picked file, or null when the dialog was cancelled; a failure is thrown with a clear text. */
export async function pickTextFile(): Promise<AttachedFile | null> {
  const picked = await openDialog({ multiple: false });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return null;
  let content: string;
  try {
    content = await readTextFile(path);
  } catch (error) {
    // The shell's refusal of bytes that are no UTF-8 text.
    if (errorText(error).endsWith('it is not UTF-8 text')) throw new Error(`${fileName(path)} is not a text file`, { cause: error });
    throw error;
  }
  if (new TextEncoder().encode(content).length > MAX_ATTACHED_BYTES) throw new Error(`${fileName(path)} is larger than 1 MiB`);
  return { name: fileName(path), path, content, type: 'text' };
}
