// The user's custom voices as the voice screens hold them, by voice id. The voice feature provides
// it; screens that label voices read it only through this (empty until provided).
import { createContext, useContext } from 'react';

export interface LibraryVoiceEntry {
  name: string;
  voice_type: string;
}

export const VoiceLibraryContext = createContext<Readonly<Record<string, LibraryVoiceEntry>>>({});

export function useVoiceLibrary(): Readonly<Record<string, LibraryVoiceEntry>> {
  return useContext(VoiceLibraryContext);
}
