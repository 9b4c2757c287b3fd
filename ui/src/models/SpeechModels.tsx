// The speech and embedding half of "📦 Local Models": whether the backend has its Kokoro speech,
// Sentence Transformers embedding and Whisper recognition models, and their re-download. The state
// lives as long as the settings tab (the section's provider holds it), so closing and reopening
// the section keeps the last status and message.
import { useCallback, useRef, useState } from 'react';
import { useAuthStore } from '../shell/AuthStore';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { LocalTtsModelsStatus, LocalTtsModelsUpdate } from '../shell/generated/commands';
import { unreadAsEmpty } from '../shell/readers';

export interface SpeechModels {
  status: LocalTtsModelsStatus | null;
  redownloading: boolean;
  message: string | null;
  check(): Promise<void>;
  redownload(): void;
}

const ROWS: Array<[string, keyof LocalTtsModelsStatus]> = [
  ['Kokoro TTS 82M', 'kokoro_installed'],
  ['Sentence Transformers', 'sentence_transformers_installed'],
  ['Whisper STT', 'whisper_installed'],
];

function texts(list: unknown, what: string): string[] {
  if (!Array.isArray(list)) throw new Error(`the reply carries no "${what}" list`);
  return list.map((v) => String(v));
}

/** The message of a re-download's reply. */
export function redownloadMessage(reply: LocalTtsModelsUpdate | null | undefined): string {
  if (reply?.success === true) {
    const updated = texts(reply.updated, 'updated');
    return `Updated: ${updated.length > 0 ? updated.join(', ') : 'already up to date'}`;
  }
  return `Errors: ${texts(reply?.errors, 'errors').join('; ')}`;
}

export function useSpeechModels(): SpeechModels {
  const userId = useAuthStore((s) => s.userId);
  const [status, setStatus] = useState<LocalTtsModelsStatus | null>(null);
  const [redownloading, setRedownloading] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const running = useRef(false);

  const check = useCallback(async () => {
    if (!userId) return;
    try {
      const reply = await command('check_local_tts_models', { userId });
      setStatus(reply ? unreadAsEmpty<LocalTtsModelsStatus>(reply) : {});
    } catch (error) {
      console.error('Failed to check TTS models:', error);
    }
  }, [userId]);

  const redownload = useCallback(() => {
    if (!userId || running.current) return;
    running.current = true;
    setRedownloading(true);
    setMessage(null);
    void (async () => {
      try {
        const reply = await command('update_local_tts_models', { userId });
        setMessage(redownloadMessage(reply));
        await check();
      } catch (error) {
        setMessage(`Failed: ${errorText(error)}`);
      } finally {
        running.current = false;
        setRedownloading(false);
      }
    })();
  }, [userId, check]);

  return { status, redownloading, message, check, redownload };
}

export function SpeechModelsPart({ status, redownloading, message, redownload }: SpeechModels) {
  return (
    <>
      <h3 className="settings-sub">🎙️ Voice &amp; Embedding Models</h3>
      {status ? (
        ROWS.map(([name, field]) => (
          <div key={field} className="settings-row" data-speech-model={field}>
            <span>{name}</span>
            {status[field] === true ? (
              <span className="settings-success">✓ installed</span>
            ) : (
              <span className="settings-error">✗ missing</span>
            )}
          </div>
        ))
      ) : null}
      {status && status.success === false && typeof status.error === 'string' && status.error !== '' && (
        <p className="settings-error">{status.error}</p>
      )}
      {status ? null : (
        <p className="text-tertiary">
          <em>Click to check model status...</em>
        </p>
      )}
      <button
        type="button"
        className="glass-button glass-button-secondary glass-button-sm full-width"
        disabled={redownloading}
        onClick={redownload}
      >
        {redownloading ? 'Re-downloading...' : 'Re-download Voice Models'}
      </button>
      {message !== null && (
        <p className={message.startsWith('Updated') ? 'settings-success' : 'settings-error'} role="status">
          {message}
        </p>
      )}
    </>
  );
}
