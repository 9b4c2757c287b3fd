// The chat's parts that the screens of other features reuse: the text reveal in step with speech,
// the tool-use card, the emoji picker, the reply cleaners and the speech recognition port.
import { lazy, type ComponentType } from 'react';
import { registerFeatureApi } from '../shell/featureApis';
import type { EmojiPickerProps } from './EmojiPicker';
import { makeRecognizer, recognizerFactory, type Recognizer } from './recognition';
import { cleanReplyText, shortenSpeechText } from './replyText';
import { ToolCallCard } from './ToolCallCard';
import { TypewriterText } from './TypewriterText';

export interface ChatPartsApi {
  TypewriterText: typeof TypewriterText;
  ToolCallCard: typeof ToolCallCard;
  /** Loaded when first drawn (inside a Suspense boundary). */
  EmojiPicker: ComponentType<EmojiPickerProps>;
  /** A reply as shown: thinking, preambles and picture references removed; line breaks kept. */
  cleanForDisplay: (text: string) => string;
  /** A shown reply as spoken: long codes shortened, cut at a space within the limit. */
  shortenForSpeech: (text: string, limit?: number) => string;
  /** A recognizer set up as the chat's (American English, continuous, interim results); null when the web view has none. */
  newRecognizer: () => Recognizer | null;
}

declare module '../shell/featureApis' {
  interface FeatureApis {
    'chat-parts': ChatPartsApi;
  }
}

registerFeatureApi('chat-parts', {
  TypewriterText,
  ToolCallCard,
  EmojiPicker: lazy(() => import('./EmojiPicker')),
  cleanForDisplay: (text) => cleanReplyText(text, true),
  shortenForSpeech: (text, limit) => shortenSpeechText(text, limit),
  newRecognizer: () => {
    const factory = recognizerFactory();
    return factory ? makeRecognizer(factory) : null;
  },
});
