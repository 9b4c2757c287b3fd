// The steps that turn a cleaned reply into the text given to speech synthesis, shared by the
// one-velm chat (replyText.ts) and the group chat (group/text.ts): emphasis marks dropped, long
// hexadecimal words shortened, white space collapsed and the text cut back to a word boundary.
// Lengths count UTF-16 code units, as strings do.

export const SPEECH_TEXT_LIMIT = 4000;

/** "***x***", "**x**" and "__x__" become x; "*x*" becomes "x," (a pause after the word). */
export function unmarkEmphasis(text: string): string {
  return text
    .replace(/\*\*\*([^*]+)\*\*\*/g, '$1')
    .replace(/\*\*([^*]+)\*\*/g, '$1')
    .replace(/__([^_]+)__/g, '$1')
    .replace(/\*([^*]+)\*/g, '$1,');
}

/** A word of 20 or more hexadecimal digits becomes its first 8, "..." and its last 8 characters.
 *  Words end at anything but ASCII letters, digits and "_", so "0x…" is left alone. */
export function shortenHexWords(text: string): string {
  return text.replace(/\b[0-9a-fA-F]{20,}\b/g, (m) => `${m.slice(0, 8)}...${m.slice(-8)}`);
}

/** Every run of white space becomes one space; none at the ends. */
export function collapseSpace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** The text when it fits the limit; else its first `limit` units cut back to the last space among
 *  them (the word ending there is dropped even when complete). Without any space the cut stays
 *  where the limit falls, short of a split surrogate pair. */
export function cutAtLastSpace(text: string, limit = SPEECH_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  const head = text.slice(0, limit);
  const space = head.lastIndexOf(' ');
  if (space > 0) return head.slice(0, space);
  const last = head.charCodeAt(head.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? head.slice(0, -1) : head;
}
