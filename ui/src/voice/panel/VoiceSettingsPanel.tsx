// The custom voices of the settings tab's Voices section: the library with previews and deletion,
// the creation form (preset, designed or cloned voices) and the sections other voice features put
// below it. Every failure lands in the one error banner on top.
import { useCallback, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { useRegistryVersion } from '../../shell/slots';
import { useVoiceLibrary } from '../library/VoiceLibraryProvider';
import { CreateVoiceForm } from './CreateVoiceForm';
import { LibraryList } from './LibraryList';
import { voicePanelSections } from './panelSections';
import { useVelmVoiceSettings } from './useVelmVoiceSettings';
import { useVoiceForm } from './useVoiceForm';
import '../voice.css';

export function VoiceSettingsPanel({ selectedVelmId }: { selectedVelmId: string | null }) {
  useRegistryVersion();
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const { voiceLibrary, refreshVoiceLibrary, loadError } = useVoiceLibrary();
  const [error, setErrorText] = useState<string | null>(null);
  const setError = useCallback((text: string | null) => setErrorText(text), []);
  useVelmVoiceSettings(userId, selectedVelmId, password, setError);
  const form = useVoiceForm(userId, { setError, refresh: refreshVoiceLibrary });
  const shown = error ?? loadError;

  return (
    <div className="voice-panel" data-testid="voice-panel">
      {shown && (
        <div className="voice-banner is-error" role="alert">
          <span>{shown}</span>
          {error && (
            <button type="button" className="voice-dismiss" onClick={() => setError(null)}>
              Dismiss
            </button>
          )}
        </div>
      )}
      <LibraryList userId={userId} library={voiceLibrary} setError={setError} refresh={refreshVoiceLibrary} />
      <button type="button" className="voice-button voice-create-toggle" onClick={() => form.setOpen(!form.open)}>
        {form.open ? 'Cancel' : '+ Create New Voice'}
      </button>
      {form.open && <CreateVoiceForm form={form} />}
      {voicePanelSections().map(({ key, Component }) => (
        <Component key={key} setError={setError} selectedVelmId={selectedVelmId} />
      ))}
    </div>
  );
}
