// Attaching a text file to a peer message: picked through the shell's file dialog and read
// through its file reading (the path is one the dialog gave in this run), at most 1 MiB, UTF-8.
import { openDialog, readFile } from '../shell/bridge';
import type { AttachedFile } from './p2pTurns';

export const MAX_ATTACHED_BYTES = 1024 * 1024;

export const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) || 'unknown';

/** The picked file, or null when the dialog was cancelled; a failure is thrown with a clear text. */
export async function pickTextFile(): Promise<AttachedFile | null> {
  const picked = await openDialog({ multiple: false });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) return null;
  const bytes = await readFile(path);
  if (bytes.length > MAX_ATTACHED_BYTES) throw new Error(`${fileName(path)} is larger than 1 MiB`);
  let content: string;
  try {
    content = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new Error(`${fileName(path)} is not a text file`);
  }
  return { name: fileName(path), path, content, type: 'text' };
}
