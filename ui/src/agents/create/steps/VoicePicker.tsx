// The voice provider and the voice list of step 3. The list is drawn over the dialog (in its
// overlay, so that the card's scrolling body does not cut it), below the button and as wide as it;
// it closes on a choice, a click outside it and Escape, which leaves the dialog open.
import { useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { DialogSurfaceContext } from '../../../common/Dialog';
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

const GAP = 4;
const MARGIN = 8;

/** Where the list lies: below the button, or above it when the window has more room there. */
export function listPlace(button: DOMRect, windowHeight: number, wanted: number): CSSProperties {
  const below = windowHeight - button.bottom - GAP - MARGIN;
  const above = button.top - GAP - MARGIN;
  const base = { left: button.left, width: button.width };
  if (below >= wanted || below >= above) return { ...base, top: button.bottom + GAP, maxHeight: Math.max(0, Math.min(wanted, below)) };
  return { ...base, bottom: windowHeight - button.top + GAP, maxHeight: Math.min(wanted, above) };
}

export function VoicePicker({ voiceModel, provider, library, onProvider, onVoice }: VoicePickerProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const surface = useContext(DialogSurfaceContext);
  const [place, setPlace] = useState<CSSProperties | null>(null);
  const measure = useCallback(() => {
    const b = button.current;
    if (!b) return;
    // 16rem, as the list's own style caps it.
    const wanted = 16 * parseFloat(getComputedStyle(document.documentElement).fontSize || '16');
    setPlace(listPlace(b.getBoundingClientRect(), window.innerHeight, wanted));
  }, []);
  useLayoutEffect(() => {
    if (!open || !surface) return;
    measure();
    // The list follows the button when the dialog's body scrolls or the window changes size.
    window.addEventListener('resize', measure);
    document.addEventListener('scroll', measure, true);
    return () => {
      window.removeEventListener('resize', measure);
      document.removeEventListener('scroll', measure, true);
    };
  }, [open, surface, measure]);
  const onKeyDown = (e: KeyboardEvent) => {
    if (!open || e.key !== 'Escape') return;
    // The list's Escape: the dialog stays open.
    e.preventDefault();
    setOpen(false);
    button.current?.focus();
  };
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!button.current?.contains(t) && !list.current?.contains(t)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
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
      <div className="modal-field" onKeyDown={onKeyDown}>
        Voice
        <button ref={button} type="button" className="glass-input create-voice-button" onClick={() => setOpen((o) => !o)}>
          {creationVoiceLabel(voiceModel)}
          {voiceModel ? suffix : ''}
          <span className={`create-voice-arrow${open ? ' is-open' : ''}`}>▾</span>
        </button>
        {open && placed(
          <div ref={list} className={`create-voice-list glass-card${surface ? ' is-over' : ''}`} role="listbox" style={surface ? (place ?? { visibility: 'hidden' }) : undefined}>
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
