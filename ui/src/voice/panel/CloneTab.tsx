// The Clone tab: record ten seconds or upload a file, and the sample's transcript.
import type { VoiceForm } from './useVoiceForm';

const fileName = (path: string) => path.split(/[/\\]/).pop() ?? path;

export function CloneTab({ form }: { form: VoiceForm }) {
  const waitingForWords = form.captured && !form.transcript && !form.transcribing;
  return (
    <div className="voice-clone">
      <span className="voice-label">Voice Sample (10 seconds of clear speech for best results)</span>
      <div className="voice-clone-actions">
        <button type="button" className="voice-button is-record" disabled={form.capturing} onClick={form.record}>
          {form.capturing ? `🔴 Recording... ${form.countdown !== null ? `${form.countdown}s` : ''}` : '🎙️ Record (10s)'}
        </button>
        <label className="voice-button">
          📁 Upload File
          <input
            type="file"
            accept="audio/*"
            hidden
            data-testid="voice-upload"
            onChange={(event) => {
              const file = event.target.files?.[0];
              event.target.value = '';
              if (file) form.upload(file);
            }}
          />
        </label>
      </div>
      {form.captured && form.cloneAudioPath && (
        <div className="voice-banner is-success">
          <span>✓</span> <span>Audio captured successfully!</span> <span className="voice-file">{fileName(form.cloneAudioPath)}</span>
        </div>
      )}
      {form.transcribing && (
        <div className="voice-banner is-info">
          <span>⟳</span> <span>Transcribing audio...</span>
        </div>
      )}
      {form.warning && !form.transcribing && (
        <div className="voice-banner is-warning">
          <span>⚠</span> <span>{form.warning}</span>
        </div>
      )}
      <label className="voice-label" htmlFor="voice-transcript">
        Transcript {form.transcript ? '(ready)' : ''}
      </label>
      <textarea
        id="voice-transcript"
        className={`voice-input${waitingForWords ? ' is-waiting' : ''}`}
        rows={3}
        value={form.transcript}
        disabled={form.transcribing}
        placeholder={form.transcribing ? 'Transcribing...' : 'Type exactly what was said in the recording...'}
        onChange={(event) => form.setTranscript(event.target.value)}
      />
      <span className="settings-help">
        {waitingForWords
          ? '↑ Type the words spoken in the recording to enable voice cloning'
          : 'Accurate transcript improves voice cloning quality'}
      </span>
    </div>
  );
}
