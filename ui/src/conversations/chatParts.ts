// The chat's parts that the screens of other features reuse: the text reveal in step with speech,
// the tool-use card, the emoji picker, and the reply cleaners.
import { lazy, type ComponentType } from 'react';
import { registerFeatureApi } from '../shell/featureApis';
import type { EmojiPickerProps } from './EmojiPicker';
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
});
