// The user's custom voices as the voice screens hold them, by voice id, for the screens of other
// features that label voices (useFeatureApi('voice-library')); empty until provided.
import { registerFeatureApi } from '../shell/featureApis';

export interface LibraryVoiceEntry {
  name: string;
  voice_type: string;
}

export type VoiceLibrary = Readonly<Record<string, LibraryVoiceEntry>>;

declare module '../shell/featureApis' {
  interface FeatureApis {
    'voice-library': VoiceLibrary;
  }
}

registerFeatureApi('voice-library', {});
