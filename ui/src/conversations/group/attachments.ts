// What a group conversation takes of the files in the tray: only text files, inside the opening
// message. Pictures and PDFs are refused and stay in the tray; a running conversation takes none.
import type { UploadedFile } from '../ChatStore';

/** The opening message: the typed text, then each text file as "[File: name]" and its text. */
export function openingMessage(text: string, files: UploadedFile[]): string {
  const texts = files.filter((f) => f.type === 'text');
  if (texts.length === 0) return text;
  return `${text}\n\n${texts.map((f) => `[File: ${f.name}]\n${f.data}`).join('\n\n')}`;
}

/** The files a start sends, and those it leaves in the tray. */
export function splitForStart(files: UploadedFile[]): { sent: UploadedFile[]; kept: UploadedFile[] } {
  return { sent: files.filter((f) => f.type === 'text'), kept: files.filter((f) => f.type !== 'text') };
}

export function refusalText(kept: UploadedFile[], joining: boolean): string {
  const names = kept.map((f) => f.name).join(', ');
  return joining
    ? `Files go only with a group conversation's opening message; ${names} stay in the tray`
    : `A group conversation takes only text files; ${names} stay in the tray`;
}
