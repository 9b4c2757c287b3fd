// The celebration settings, as screens outside the celebrations read and change them
// (useFeatureApi('celebration-settings'), inside the celebration provider: the settings tab's
// Celebrations section).
export interface CelebrationSettings {
  enabled: boolean;
  xpToasts: boolean;
  levelUpModals: boolean;
  unlockAnimations: boolean;
  confetti: boolean;
  sounds: boolean;
  reducedMotion: boolean;
}

export interface CelebrationSettingsApi {
  settings: CelebrationSettings;
  /** Merges the flags given into the settings and stores the whole settings object. */
  updateSettings(partial: Partial<CelebrationSettings>): void;
}

declare module '../../shell/featureApis' {
  interface FeatureApis {
    'celebration-settings': CelebrationSettingsApi;
  }
}
