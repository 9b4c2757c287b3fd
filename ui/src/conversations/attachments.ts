// Files picked for a chat message: their kind, how they are read into the pending list, the note
// the user's message gets, and the message the velm receives with the documents inside it.
import { toBase64 } from '../shell/base64';
import type { UploadedFile } from './ChatStore';

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp'];
const TEXT_EXTENSIONS = ['txt', 'md', 'json'];

export const PICK_FILTER = { name: 'Images and Documents', extensions: [...IMAGE_EXTENSIONS, ...TEXT_EXTENSIONS, 'pdf'] };

/** The text after the last "." of a name, lower-cased (the whole name without one). */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export function fileKind(name: string): UploadedFile['type'] {
  const ext = extensionOf(name);
  if (IMAGE_EXTENSIONS.includes(ext)) return 'image';
  if (TEXT_EXTENSIONS.includes(ext)) return 'text';
  if (ext === 'pdf') return 'pdf';
  return 'binary';
}

/** A picked file as the pending list keeps it. */
export function pendingFile(path: string, bytes: Uint8Array): UploadedFile {
  const name = path.split(/[/\\]/).pop() || 'file';
  const type = fileKind(name);
  const data =
    type === 'image'
      ? `data:image/${extensionOf(name)};base64,${toBase64(bytes)}`
      : type === 'text'
        ? new TextDecoder('utf-8').decode(bytes)
        : toBase64(bytes);
  return { name, path, type, data };
}

/** The line the user's message gets for its attachments. */
export function attachmentNote(files: UploadedFile[]): string {
  const images = files.filter((f) => f.type === 'image').length;
  const documents = files.filter((f) => f.type === 'text' || f.type === 'pdf').length;
  if (images && documents) return `\n[${images} image(s) and ${documents} document(s) attached]`;
  if (images) return `\n[${images} image(s) attached]`;
  if (documents) return `\n[${documents} document(s) attached]`;
  return '';
}

/** The typed text with every document inside it. */
export function messageWithDocuments(text: string, files: UploadedFile[]): string {
  let message = text;
  for (const f of files) if (f.type === 'text') message += `\n\n[Attached file: ${f.name}]\n${f.data}`;
  for (const f of files) {
    if (f.type === 'pdf') message += `\n\n[Attached PDF: ${f.name}]\n<pdf_base64 filename="${f.name}">${f.data}</pdf_base64>`;
  }
  return message;
}

/** The words that guide the description of image i (from 1) of n. */
export function guidingWords(text: string, i: number, n: number): string {
  if (text) return text;
  return n === 1 ? 'Please describe this image.' : `Please describe image ${i} of ${n}.`;
}

export const BINARY_REFUSAL =
  'Sorry, I cannot read binary files. Please upload images (.png, .jpg), documents (.pdf, .txt, .md, .json) instead.';

/** The time the shell keeps between two image descriptions. */
export const ANALYZE_INTERVAL_MS = 1000;
