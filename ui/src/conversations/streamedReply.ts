// A streamed reply's two texts. The velm speaks the cleaned text (no thinking blocks, no picture
// links, markup shortened); the chat stores the reply without its thinking but with its pictures,
// and shows them above the cleaned text, as it does for a reply that was not streamed.
import { cleanReplyText, prepareSpeechText, withoutThinking } from './replyText';

export interface StreamedReply {
  /** The message's content as stored. */
  stored: string;
  /** What the velm says. */
  spoken: string;
}

export function streamedReply(fullText: string): StreamedReply {
  const stored = withoutThinking(fullText).trim();
  return { stored: stored || fullText.trim(), spoken: prepareSpeechText(cleanReplyText(fullText)) };
}

/** The stored content of a streamed reply cut short at what had been spoken. */
export function interruptedReply(spokenPart: string): string {
  return `${withoutThinking(spokenPart).trim()}\n\n*[interrupted]*`;
}
