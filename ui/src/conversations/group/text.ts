// What the group chat does to a velm's words: the text shown (thinking and action blocks removed,
// blank runs shortened) and the text spoken (code, emphasis marks and long codes taken out, cut at
// a word boundary).
import { collapseSpace, cutAtLastSpace, shortenHexWords, SPEECH_TEXT_LIMIT, unmarkEmphasis } from '../speechText';

export { voiceLabel } from '../voiceLabel';

/** A reply as the group chat shows it, and the first step before speech. */
export function cleanGroupReplyText(text: string): string {
  return text
    .replace(/<think>[\s\S]*?<\/think>/gi, '')
    .replace(/\[ACTION\][\s\S]*?\[\/ACTION\]/g, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/** The text given to speech synthesis, at most `limit` UTF-16 units. */
export function cleanGroupSpeechText(text: string, limit = SPEECH_TEXT_LIMIT): string {
  const t = text.replace(/```[\s\S]*?```/g, '').replace(/`[^`]+`/g, '');
  return cutAtLastSpace(collapseSpace(shortenHexWords(unmarkEmphasis(t))), limit);
}

/** The speech text of a turn's raw message. */
export const spokenText = (message: string) => cleanGroupSpeechText(cleanGroupReplyText(message));
