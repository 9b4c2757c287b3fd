// The celebration settings, as screens outside the celebrations may read and change them. The
// celebration provider (agents) fills this context; the settings tab's Celebrations section uses it.
import { createContext, useContext } from 'react';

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

export const CelebrationSettingsContext = createContext<CelebrationSettingsApi | null>(null);

export function useCelebrationSettings(): CelebrationSettingsApi {
  const api = useContext(CelebrationSettingsContext);
  if (!api) throw new Error('useCelebrationSettings must be used within a CelebrationProvider');
  return api;
}
