// The voice provider and the voice list of step 3. The list is drawn over the dialog (in its
// overlay, so that the card's scrolling body does not cut it), below the button and as wide as it;
// it closes on a choice, a click outside it and Escape, which leaves the dialog open.
import { useContext, useState, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { DialogSurfaceContext } from '../../../common/Dialog';
import { usePopover } from '../../../common/popover';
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
  const surface = useContext(DialogSurfaceContext);
  // 16rem, as the list's own style caps it.
  const cap = 16 * parseFloat(getComputedStyle(document.documentElement).fontSize || '16');
  const { anchor: button, popover: list, style, close } = usePopover<HTMLButtonElement, HTMLDivElement>({ open, onClose: () => setOpen(false), mode: 'fixed', matchWidth: true, cap });
  // Inside a dialog the list is drawn in its overlay; elsewhere under the button.
  const placed = (node: ReactElement) => (surface ? createPortal(node, surface) : node);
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
        {open && placed(
          <div ref={list} className={`create-voice-list glass-card${surface ? ' is-over' : ''}`} role="listbox" style={surface ? style : undefined}>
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
                        close();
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
