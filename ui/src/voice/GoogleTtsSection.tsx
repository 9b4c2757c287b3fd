// "🎙️ Google Cloud TTS": the path of the user's Google Cloud service-account credentials file,
// kept by the backend. Loaded with the settings tab and again for each user; saved as typed, an
// empty field as "none".
import { createContext, useCallback, useContext, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { useSettings } from '../shell/settingsSections';
import { GOOGLE_SERVICE_ACCOUNTS_URL } from './voiceSettings';

interface GoogleTtsState {
  path: string;
  setPath(path: string): void;
  loading: boolean;
  saving: boolean;
  save(text: string, previous: string): Promise<void>;
}

const Context = createContext<GoogleTtsState | null>(null);

export function GoogleTtsState({ children }: { children?: ReactNode }) {
  const userId = useAuthStore((s) => s.userId);
  const { showNotice } = useSettings();
  const [path, setPath] = useState('');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const seq = useRef(0);

  useEffect(() => {
    const mine = ++seq.current;
    if (!userId) return;
    setLoading(true);
    command('get_google_tts_path', { userId })
      .then(
        (reply) => {
          if (mine === seq.current) setPath(reply?.path ?? '');
        },
        (error: unknown) => {
          if (mine === seq.current) console.error('Failed to load Google TTS path:', error);
        },
      )
      .finally(() => {
        if (mine === seq.current) setLoading(false);
      });
  }, [userId]);

  const save = useCallback(
    async (text: string, previous: string) => {
      if (!userId) return;
      setSaving(true);
      try {
        const reply = await command('set_google_tts_path', { userId, path: text.trim() ? text : 'none' });
        if (reply && reply.success === false) {
          // Refused: the field shows again what it held before.
          setPath(previous);
          showNotice(`Error saving path: ${reply.error ?? 'the path was not stored'}`, 'error');
        } else {
          showNotice('Google TTS credentials path saved');
        }
      } catch (error) {
        console.error('Failed to save Google TTS path:', error);
        showNotice(`Error saving path: ${errorText(error)}`, 'error');
      } finally {
        setSaving(false);
      }
    },
    [userId, showNotice],
  );

  return <Context.Provider value={{ path, setPath, loading, saving, save }}>{children}</Context.Provider>;
}

export function GoogleTtsSection() {
  const s = useContext(Context);
  const pathId = useId();
  if (!s) return null;
  const openConsole = () => void command('open_external_url', { url: GOOGLE_SERVICE_ACCOUNTS_URL }).catch(() => undefined);
  return (
    <div className="voice-google" data-testid="google-tts-section">
      <p className="settings-help">
        <label htmlFor={pathId}>
          Path to your Google Cloud service account JSON credentials file. Optional - only needed for Google Cloud TTS (30+ voices).
        </label>
      </p>
      {s.loading ? (
        <p className="settings-help">Loading...</p>
      ) : (
        <>
          <input
            id={pathId}
            className="voice-input"
            aria-label="Google Cloud credentials path"
            placeholder="C:/path/to/your-service-account-key.json"
            value={s.path}
            onChange={(event) => s.setPath(event.target.value)}
          />
          <div className="voice-form-actions">
            <button type="button" className="voice-button is-primary is-small" disabled={s.saving} onClick={() => void s.save(s.path, s.path)}>
              {s.saving ? 'Saving...' : 'Save Path'}
            </button>
            <button
              type="button"
              className="voice-button is-small"
              disabled={s.saving || !s.path}
              onClick={() => {
                const previous = s.path;
                s.setPath('');
                void s.save('', previous);
              }}
            >
              Clear
            </button>
          </div>
          <p className="settings-help">
            Get your service account JSON from:{' '}
            <button type="button" className="link-button" onClick={openConsole}>
              Google Cloud Console
            </button>
          </p>
        </>
      )}
    </div>
  );
}
