// The voice library as the interface holds it, and the fixed choices of the voice panel.
import type { VoiceLibraryEntry } from '../../shell/generated/commands';

/** The library by voice id, in the backend's order. */
export type VoiceLibraryMap = Readonly<Record<string, VoiceLibraryEntry>>;

/** The language codes offered, their names and the speech recognition language of each. */
export const LANGUAGES: readonly { code: string; name: string; recognition: string }[] = [
  { code: 'en', name: 'English', recognition: 'en-US' },
  { code: 'zh', name: 'Chinese', recognition: 'zh-CN' },
  { code: 'ja', name: 'Japanese', recognition: 'ja-JP' },
  { code: 'ko', name: 'Korean', recognition: 'ko-KR' },
  { code: 'de', name: 'German', recognition: 'de-DE' },
  { code: 'fr', name: 'French', recognition: 'fr-FR' },
  { code: 'ru', name: 'Russian', recognition: 'ru-RU' },
  { code: 'pt', name: 'Portuguese', recognition: 'pt-BR' },
  { code: 'es', name: 'Spanish', recognition: 'es-ES' },
  { code: 'it', name: 'Italian', recognition: 'it-IT' },
];

/** The speech recognition language of a language code; "en-US" for any code not offered. */
export function recognitionLanguage(code: string): string {
  return LANGUAGES.find((l) => l.code === code && l.code !== 'en')?.recognition ?? 'en-US';
}

/** The preset voices of the local speech model: id, name shown, description (the tooltip). */
export const PRESET_VOICES: readonly { id: string; name: string; description: string }[] = [
  { id: 'Vivian', name: 'Vivian', description: 'Female, warm and natural' },
  { id: 'Serena', name: 'Serena', description: 'Female, calm and professional' },
  { id: 'Dylan', name: 'Dylan', description: 'Male, friendly and conversational' },
  { id: 'Eric', name: 'Eric', description: 'Male, confident and clear' },
  { id: 'Ryan', name: 'Ryan', description: 'Male, energetic and engaging' },
  { id: 'Aiden', name: 'Aiden', description: 'Male, youthful and casual' },
  { id: 'Ono_Anna', name: 'Ono Anna', description: 'Female, Japanese accent' },
  { id: 'Sohee', name: 'Sohee', description: 'Female, Korean accent' },
  { id: 'Uncle_Fu', name: 'Uncle Fu', description: 'Male, Chinese accent' },
];
