// "Your Voice Library": each voice with its kind and language, a preview and a delete button.
import { useState } from 'react';
import { command } from '../../shell/commands';
import type { VoiceLibraryEntry } from '../../shell/generated/commands';
import type { VoiceLibraryMap } from '../library/tables';
import { playPreview } from './preview';

export const LIBRARY_PREVIEW_TEXT = 'Hello! This is a preview of your custom voice.';

const capitalized = (text: string) => text.replace(/\b\w/g, (c) => c.toUpperCase());

interface Props {
  userId: string | null;
  library: VoiceLibraryMap;
  setError(text: string | null): void;
  refresh(): Promise<void>;
}

export function LibraryList({ userId, library, setError, refresh }: Props) {
  const [previewingId, setPreviewingId] = useState<string | null>(null);
  const ids = Object.keys(library);

  const preview = async (id: string, voice: VoiceLibraryEntry) => {
    if (!userId) return;
    setPreviewingId(id);
    try {
      const reply = await command('preview_voice', {
        userId,
        text: LIBRARY_PREVIEW_TEXT,
        voiceType: voice.voice_type === 'cloned' ? 'clone' : 'design',
        language: voice.language,
        designPrompt: voice.design_prompt,
        cloneAudioPath: voice.clone_audio_path,
        cloneAudioText: voice.clone_audio_text,
      });
      await playPreview(reply, setError);
    } catch (error) {
      setError(error instanceof Error ? error.message : 'Failed to preview voice');
    } finally {
      setPreviewingId(null);
    }
  };

  const remove = async (id: string) => {
    if (!userId) return;
    try {
      const reply = await command('delete_voice_from_library', { userId, voiceId: id });
      if (reply?.success === true) {
        await refresh();
      } else {
        setError(typeof reply?.error === 'string' && reply.error ? reply.error : 'Failed to delete voice');
      }
    } catch (error) {
      setError(error instanceof Error ? error.message : 'Failed to delete voice');
    }
  };

  return (
    <div className="voice-library">
      <span className="voice-label">Your Voice Library</span>
      {ids.length === 0 ? (
        <p className="settings-help">No custom voices yet. Create one below!</p>
      ) : (
        <div className="voice-library-grid" data-testid="voice-library">
          {ids.map((id) => {
            const voice = library[id];
            return (
              <div key={id} className="voice-entry" data-voice-id={id}>
                <div className="voice-entry-head">
                  <span className="voice-entry-name">{voice.name}</span>
                  <button type="button" className="voice-delete" title="Delete voice" onClick={() => void remove(id)}>
                    ✕
                  </button>
                </div>
                <span className="settings-help">
                  {capitalized(voice.voice_type ?? '')} • {capitalized(voice.language ?? '')}
                </span>
                <button
                  type="button"
                  className="voice-button"
                  title="Preview voice"
                  disabled={previewingId === id}
                  onClick={() => void preview(id, voice)}
                >
                  {previewingId === id ? '🔊 Playing...' : '▶ Preview'}
                </button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
