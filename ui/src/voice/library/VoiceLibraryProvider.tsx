// The signed-in user's voice library, loaded once per user and shared by every screen: the voice
// panel through useVoiceLibrary, the velm card and the creation dialog through the 'voice-library'
// feature entry.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { command } from '../../shell/commands';
import { ProvideFeatureApi } from '../../shell/featureApis';
import type { VoiceLibraryMap } from './tables';

export interface VoiceLibraryValue {
  voiceLibrary: VoiceLibraryMap;
  /** Loads the library again; resolves when that load has ended. */
  refreshVoiceLibrary: () => Promise<void>;
  isLoading: boolean;
  /** The error of the last load the backend refused (success false), until a load succeeds. */
  loadError: string | null;
}

const Context = createContext<VoiceLibraryValue | null>(null);

const EMPTY: VoiceLibraryMap = Object.freeze({});

export function VoiceLibraryProvider({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const [library, setLibrary] = useState<{ user: string | null; voices: VoiceLibraryMap }>({ user: null, voices: EMPTY });
  const [isLoading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const current = useRef(userId);
  current.current = userId;

  const refreshVoiceLibrary = useCallback(async () => {
    const user = userId;
    if (!user) return;
    setLoading(true);
    try {
      const reply = await command('get_voice_library', { userId: user });
      // A reply for a user who is no longer signed in changes nothing.
      if (current.current !== user) return;
      if (reply?.success === true && reply.voice_library && typeof reply.voice_library === 'object') {
        const voices: VoiceLibraryMap = reply.voice_library;
        console.log('[VoiceLibraryContext] Refreshed voice library:', Object.keys(voices).length, 'voices');
        setLibrary({ user, voices });
        setLoadError(null);
      } else if (reply?.success === false) {
        setLoadError(typeof reply.error === 'string' && reply.error ? reply.error : 'Failed to load voice library');
      }
    } catch (error) {
      console.error('[VoiceLibraryContext] Failed to load voice library:', error);
    } finally {
      setLoading(false);
    }
  }, [userId]);

  useEffect(() => {
    void refreshVoiceLibrary();
  }, [refreshVoiceLibrary]);

  const voices = library.user === userId ? library.voices : EMPTY;
  const value = useMemo(
    () => ({ voiceLibrary: voices, refreshVoiceLibrary, isLoading, loadError }),
    [voices, refreshVoiceLibrary, isLoading, loadError],
  );
  return (
    <Context.Provider value={value}>
      <ProvideFeatureApi name="voice-library" value={voices}>
        {children}
      </ProvideFeatureApi>
    </Context.Provider>
  );
}

/** The shared library; only inside the signed-in frame. */
export function useVoiceLibrary(): VoiceLibraryValue {
  const value = useContext(Context);
  if (!value) throw new Error('useVoiceLibrary must be used within a VoiceLibraryProvider');
  return value;
}
