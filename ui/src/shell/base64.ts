// Base64 (RFC 4648, with "=" padding) of bytes and back: the form in which the shell hands the page
// a file's contents, and in which the page hands bytes on. Both work in slices, so that no single
// step holds a second copy of a large file as one string.

const SLICE_BYTES = 8192;
const SLICE_CHARS = (SLICE_BYTES / 3) * 4 * 3; // 32768 characters: whole groups of four
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** Base64 of the bytes, gathered in slices of 8192 bytes. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE_BYTES));
  }
  return btoa(binary);
}

/** The bytes that base64 text stands for; undefined when the text is not padded base64. */
export function fromBase64(text: string): Uint8Array | undefined {
  if (text.length % 4 !== 0 || !BASE64.test(text)) return undefined;
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const bytes = new Uint8Array((text.length / 4) * 3 - padding);
  let at = 0;
  for (let i = 0; i < text.length; i += SLICE_CHARS) {
    let binary: string;
    try {
      binary = atob(text.slice(i, i + SLICE_CHARS));
    } catch {
      return undefined;
    }
    for (let j = 0; j < binary.length; j++) bytes[at++] = binary.charCodeAt(j);
  }
  return at === bytes.length ? bytes : undefined;
}
