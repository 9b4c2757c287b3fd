// The voice provider and the voice list of step 3; the list closes on a click outside it.
import { useEffect, useRef, useState } from 'react';
import { SelectList } from '../../../common/SelectList';
import { getVoiceGenderSuffix } from '../../../common/velmLabels';
import type { FeatureApis } from '../../../shell/featureApis';
import { creationGenderSuffix, creationVoiceLabel, creationVoiceOptions, creationVoiceProviderList, VOICE_HELP } from '../tables';

export interface VoicePickerProps {
  voiceModel: string;
  provider: string;
  library: FeatureApis['voice-library'];
  onProvider: (provider: string) => void;
  onVoice: (voice: string) => void;
}

export function VoicePicker({ voiceModel, provider, library, onProvider, onVoice }: VoicePickerProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!button.current?.contains(t) && !list.current?.contains(t)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const suffix = voiceModel.startsWith('google:') ? '' : creationGenderSuffix(voiceModel, getVoiceGenderSuffix);
  const hasLibrary = Object.keys(library).length > 0;
  return (
    <>
      <label className="modal-field">
        Voice Provider
        <SelectList value={provider} options={creationVoiceProviderList(hasLibrary)} onChange={onProvider} />
      </label>
      <div className="modal-field">
        Voice
        <button ref={button} type="button" className="glass-input create-voice-button" onClick={() => setOpen((o) => !o)}>
          {creationVoiceLabel(voiceModel)}
          {voiceModel ? suffix : ''}
          <span className={`create-voice-arrow${open ? ' is-open' : ''}`}>▾</span>
        </button>
        {open && (
          <div ref={list} className="create-voice-list glass-card" role="listbox">
            {provider === 'custom' && !hasLibrary ? (
              <div className="create-voice-empty">No custom voices yet. Create one in Settings → Custom Voices.</div>
            ) : (
              creationVoiceOptions(provider, library).map((group, gi) => (
                <div key={gi}>
                  {group.heading && <div className="create-voice-heading">{group.heading}</div>}
                  {group.rows.map((row) => (
                    <button
                      key={row.value}
                      type="button"
                      role="option"
                      aria-selected={row.value === voiceModel}
                      className={`create-voice-row${row.value === voiceModel ? ' is-current' : ''}`}
                      onClick={() => {
                        onVoice(row.value);
                        setOpen(false);
                      }}
                    >
                      {row.label}
                      {row.suffixKey && provider !== 'elevenlabs' ? creationGenderSuffix(row.suffixKey, getVoiceGenderSuffix) : ''}
                      {row.detail && <span className="create-voice-detail">{row.detail}</span>}
                    </button>
                  ))}
                </div>
              ))
            )}
          </div>
        )}
        <div className="create-help">{VOICE_HELP[provider]}</div>
      </div>
    </>
  );
}
