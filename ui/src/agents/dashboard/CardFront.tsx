// The front face of a velm card: identity, the four settings with their editors, the speech
// switch and the actions.
import { useId, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { velmColor } from '../../common/color';
import { getModelLabel, getVoiceLabel, voiceProviders, voicesByProvider } from '../../common/velmLabels';
import type { Velm } from '../../shell/generated/commands';
import { SelectList } from '../../common/SelectList';
import type { VelmChanges } from '../DashboardTab';
import { blockchainName } from './helpers';
import { EditActions, modelOptions, PickerPair, providerOptions } from './ModelEditor';
import { evaluationModelOf, toggleSpeech, useColorEditor, useEvaluationEditor, useModelEditor, useVoiceEditor } from './useCardEditors';
import { useFeatureApi } from '../../shell/featureApis';

export { DEFAULT_EVALUATION_MODEL, SEPARATE_EVALUATION_MODEL } from './useCardEditors';

export interface CardFrontProps {
  velm: Velm;
  avatarSrc: string;
  onFlip: () => void;
  onSelect: () => void;
  onReset?: () => void;
  onDelete: () => void;
  onOpenIpfs: () => void;
  onOpenModelSettings: () => void;
  onUpdateConfig: (velmId: string, changes: VelmChanges) => Promise<void>;
  dragHandleProps?: Record<string, unknown>;
  modelHighlighted: boolean;
}

const stop = (event: MouseEvent) => event.stopPropagation();

function Row({ label, labelId, children }: { label: string; labelId?: string; children: ReactNode }) {
  return (
    <div className="velm-card-row">
      <span className="velm-card-row-label" id={labelId}>
        {label}
      </span>
      <span className="velm-card-row-value">
        {typeof children === 'string' ? <span title={children}>{children}</span> : children}
      </span>
    </div>
  );
}

export function AvatarImage({ src, name, color, size, className = '' }: { src: string; name: string; color: string; size: number; className?: string }) {
  // The address that failed to load: a new address is tried again. (Kept as the address, not
  // reset by an effect, which could run after a quick failure of a remounted card and undo it.)
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const failed = failedSrc === src;
  const style = { width: size, height: size };
  if (failed) {
    return (
      <div
        className={`velm-avatar-placeholder ${className}`}
        style={{ ...style, color, background: `linear-gradient(135deg, ${color}40, ${color}20)`, border: `2px solid ${color}` }}
      >
        {name.charAt(0).toUpperCase()}
      </div>
    );
  }
  // Fetched and decoded when the card or row comes near the view, not for every velm at mount.
  return (
    <img
      className={`velm-avatar ${className}`}
      style={{ ...style, color }}
      src={src}
      alt={`${name} avatar`}
      loading="lazy"
      decoding="async"
      onError={() => setFailedSrc(src)}
    />
  );
}

export function CardFront(props: CardFrontProps) {
  const { velm, onUpdateConfig } = props;
  const color = velmColor(velm.favorite_color);
  const catalogue = useFeatureApi('model-catalogue');
  const library = useFeatureApi('voice-library');
  const evaluationModel = evaluationModelOf(velm);
  const modelEditor = useModelEditor(velm, catalogue, onUpdateConfig);
  const voiceEditor = useVoiceEditor(velm, library, onUpdateConfig);
  const colorEditor = useColorEditor(velm, onUpdateConfig);
  const colorLabelId = useId();
  const evalEditor = useEvaluationEditor(velm, catalogue, onUpdateConfig);

  const editButton = (title: string, onClick: (event: MouseEvent) => void) => (
    <button type="button" className="velm-card-icon-button" title={title} onClick={onClick}>
      ✎
    </button>
  );

  return (
    <div className="velm-card-face-body">
      <button
        type="button"
        className="velm-card-corner velm-card-corner-left"
        title={velm.tts_enabled ? 'TTS Enabled - Click to disable' : 'TTS Disabled - Click to enable'}
        onClick={(event) => void toggleSpeech(velm, onUpdateConfig, event)}
      >
        {velm.tts_enabled ? '🔊' : '🔇'}
      </button>
      <button
        type="button"
        className={`velm-card-corner velm-card-corner-right${props.modelHighlighted ? ' is-bright' : ''}`}
        title="Model settings (Lock / Revolver mode)"
        onClick={(event) => {
          event.stopPropagation();
          props.onOpenModelSettings();
        }}
      >
        ⚙️
      </button>
      <div
        className="velm-card-avatar-wrap"
        title="Click to flip • Drag to reorder"
        onClick={props.onFlip}
        {...props.dragHandleProps}
        onKeyDown={(event: KeyboardEvent<HTMLDivElement>) => {
          // Enter does what a click does; Space (in the drag handle's own keys) moves the card.
          if (event.key === 'Enter') {
            event.preventDefault();
            event.currentTarget.click();
            return;
          }
          (props.dragHandleProps?.onKeyDown as ((e: KeyboardEvent<HTMLDivElement>) => void) | undefined)?.(event);
        }}
      >
        <AvatarImage src={props.avatarSrc} name={velm.name} color={color} size={192} className="velm-card-avatar" />
      </div>
      <h3 className="velm-card-name velm-card-front-name" style={{ color }}>
        {velm.name}
      </h3>
      <div className="velm-card-id font-mono">{velm.velm_id}</div>
      <div className="velm-card-rows">
        {velm.home_blockchain && (
          <Row label="Blockchain:">
            {velm.home_blockchain === 'bitcoincash' ? (
              <>
                <img className="velm-card-chain-logo" src="/bitcoin_cash_logo.svg" alt="BCH" loading="lazy" decoding="async" /> Bitcoin Cash
              </>
            ) : (
              blockchainName(velm.home_blockchain)
            )}
          </Row>
        )}
        <Row label="Main Model:">
          {modelEditor.open ? (
            <span className="velm-card-editor" data-editor="model">
              <PickerPair
                providers={providerOptions(catalogue)}
                provider={modelEditor.provider}
                onProvider={modelEditor.pickProvider}
                models={modelOptions(catalogue, modelEditor.provider)}
                model={modelEditor.model}
                onModel={modelEditor.pickModel}
                providerExpanded={!modelEditor.providerPicked}
                modelExpanded={modelEditor.providerPicked && !modelEditor.modelPicked}
                providerRows={6}
                modelRows={8}
              />
              <EditActions onSave={modelEditor.save} onCancel={modelEditor.cancel} />
            </span>
          ) : (
            <>
              <span data-field="model" title={velm.ai_model}>{getModelLabel(velm.ai_model)}</span>
              {editButton('Edit model', modelEditor.start)}
            </>
          )}
        </Row>
        <Row label="Voice:">
          {voiceEditor.open ? (
            <span className="velm-card-editor" data-editor="voice">
              <PickerPair
                providers={voiceProviders(library)}
                provider={voiceEditor.provider}
                onProvider={voiceEditor.pickProvider}
                models={voicesByProvider(library)[voiceEditor.provider] ?? []}
                model={voiceEditor.voice}
                onModel={voiceEditor.pickVoice}
                providerExpanded={!voiceEditor.providerPicked}
                modelExpanded={voiceEditor.providerPicked && !voiceEditor.voicePicked}
                providerRows={6}
                modelRows={10}
              />
              <EditActions onSave={voiceEditor.save} onCancel={voiceEditor.cancel} />
            </span>
          ) : (
            <>
              <span data-field="voice">{getVoiceLabel(velm.voice_model, library)}</span>
              {editButton('Edit voice', voiceEditor.start)}
            </>
          )}
        </Row>
        <Row label="Color:" labelId={colorLabelId}>
          {colorEditor.open ? (
            <span className="velm-card-editor" data-editor="color">
              <input type="color" aria-labelledby={colorLabelId} value={colorEditor.value} onChange={(e) => colorEditor.setValue(e.target.value)} />
              <input
                aria-labelledby={colorLabelId}
                className="glass-input velm-card-color-text font-mono"
                placeholder="#00ff88"
                value={colorEditor.value}
                onChange={(e) => colorEditor.setValue(e.target.value)}
              />
              <EditActions onSave={colorEditor.save} onCancel={colorEditor.cancel} />
            </span>
          ) : (
            <>
              <span className="velm-card-dot" style={{ background: velm.favorite_color }} />
              <span className="font-mono" data-field="color">
                {velm.favorite_color}
              </span>
              {editButton('Edit color', colorEditor.start)}
            </>
          )}
        </Row>
        <Row label="Evaluation Model:">
          {evalEditor.open ? (
            <span className="velm-card-editor" data-editor="evaluation">
              <div className="velm-card-pickers">
                <SelectList value={evalEditor.provider} onChange={evalEditor.pickProvider} options={providerOptions(catalogue)} />
                <SelectList
                  value={evalEditor.model}
                  onChange={evalEditor.setModel}
                  options={modelOptions(catalogue, evalEditor.provider)}
                  expanded
                  visibleRows={8}
                />
              </div>
              <EditActions onSave={evalEditor.save} onCancel={evalEditor.cancel} />
            </span>
          ) : (
            <>
              <span data-field="evaluation">{getModelLabel(evaluationModel)}</span>
              {editButton('Edit evaluation model', evalEditor.start)}
            </>
          )}
        </Row>
        {velm.creator && <Row label="Creator:">{velm.creator}</Row>}
        {velm.memory_blocks_count != null && <Row label="Blocks:">{velm.memory_blocks_count.toLocaleString()}</Row>}
      </div>
      <div className="velm-card-actions">
        <button type="button" className="glass-button glass-button-primary glass-button-sm" onClick={(e) => (stop(e), props.onSelect())}>
          Chat
        </button>
        {props.onReset && (
          <button type="button" className="glass-button glass-button-secondary glass-button-sm" onClick={(e) => (stop(e), props.onReset?.())}>
            Reset
          </button>
        )}
        <button
          type="button"
          className="glass-button glass-button-secondary glass-button-sm"
          title="Backup this Velm to IPFS"
          onClick={(e) => (stop(e), props.onOpenIpfs())}
        >
          ☁ IPFS
        </button>
        <button type="button" className="glass-button glass-button-danger glass-button-sm" onClick={(e) => (stop(e), props.onDelete())}>
          Delete
        </button>
      </div>
    </div>
  );
}
