// The front face of a velm card: identity, the four settings with their editors, the speech
// switch and the actions.
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { velmColor } from '../../common/color';
import {
  defaultVoiceByProvider,
  getModelLabel,
  getVoiceLabel,
  inferProviderFromModel,
  voiceProviders,
  voicesByProvider,
} from '../../common/velmLabels';
import { emit, errorText } from '../../shell/bridge';
import type { Velm } from '../../shell/generated/commands';
import { useModelCatalogue } from '../../shell/modelCatalogue';
import { useVoiceLibrary } from '../../shell/voiceLibrary';
import { SelectList } from '../../common/SelectList';
import type { VelmChanges } from '../DashboardTab';
import { blockchainName } from './helpers';
import { defaultModel, EditActions, modelOptions, PickerPair, providerOptions } from './ModelEditor';

/** The evaluation model a velm uses when it names none. */
export const DEFAULT_EVALUATION_MODEL = 'llama3.2';
/** What the evaluation model becomes when the main model is set to the same local model. */
export const SEPARATE_EVALUATION_MODEL = 'mistral:7b';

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

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="velm-card-row">
      <span className="velm-card-row-label">{label}</span>
      <span className="velm-card-row-value">{children}</span>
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
      style={style}
      src={src}
      alt={`${name} avatar`}
      loading="lazy"
      decoding="async"
      onError={() => setFailedSrc(src)}
    />
  );
}

function alertFailure(prefix: string, error: unknown) {
  window.alert(`${prefix}: ${errorText(error)}`);
}

export function CardFront(props: CardFrontProps) {
  const { velm, onUpdateConfig } = props;
  const color = velmColor(velm.favorite_color);
  const catalogue = useModelCatalogue();
  const library = useVoiceLibrary();
  const evaluationModel = velm.evaluation_model || DEFAULT_EVALUATION_MODEL;

  // Main model editor.
  const [modelOpen, setModelOpen] = useState(false);
  const [providerPicked, setProviderPicked] = useState(false);
  const [modelPicked, setModelPicked] = useState(false);
  const [provider, setProvider] = useState(() => inferProviderFromModel(velm.ai_model));
  const [model, setModel] = useState(velm.ai_model);
  // Voice editor.
  const voiceValue = velm.voice_model ?? '';
  const voiceProviderOf = (v: string) => (v.includes(':') ? v.slice(0, v.indexOf(':')) : 'openai');
  const [voiceOpen, setVoiceOpen] = useState(false);
  const [voiceProviderPicked, setVoiceProviderPicked] = useState(false);
  const [voicePicked, setVoicePicked] = useState(false);
  const [voiceProvider, setVoiceProvider] = useState(() => voiceProviderOf(voiceValue));
  const [voice, setVoice] = useState(voiceValue);
  // Colour editor.
  const [colorOpen, setColorOpen] = useState(false);
  const [colorValue, setColorValue] = useState(velm.favorite_color);
  // Evaluation model editor.
  const [evalOpen, setEvalOpen] = useState(false);
  const [evalProvider, setEvalProvider] = useState(() => inferProviderFromModel(evaluationModel));
  const [evalModel, setEvalModel] = useState(evaluationModel);

  // Changes from outside carry the selections along.
  useEffect(() => {
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
  }, [velm.ai_model]);
  useEffect(() => {
    setVoice(voiceValue);
    setVoiceProvider(voiceProviderOf(voiceValue));
  }, [voiceValue]);
  useEffect(() => {
    setEvalModel(evaluationModel);
    setEvalProvider(inferProviderFromModel(evaluationModel));
  }, [velm.velm_id, evaluationModel]);

  const toggleTts = async (event: MouseEvent) => {
    event.stopPropagation();
    try {
      await onUpdateConfig(velm.velm_id, { tts_enabled: !velm.tts_enabled });
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to toggle TTS', error);
    }
  };

  const openModel = (event: MouseEvent) => {
    event.stopPropagation();
    setProviderPicked(false);
    setModelPicked(false);
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
    setModelOpen(true);
  };
  const pickProvider = (p: string) => {
    setProvider(p);
    setProviderPicked(true);
    setModelPicked(false);
    const d = defaultModel(catalogue, p);
    if (d) setModel(d);
  };
  const saveModel = async () => {
    try {
      await onUpdateConfig(velm.velm_id, { ai_model: model });
      if (model === DEFAULT_EVALUATION_MODEL && evaluationModel === DEFAULT_EVALUATION_MODEL) {
        await onUpdateConfig(velm.velm_id, { evaluation_model: SEPARATE_EVALUATION_MODEL });
      }
      setModelOpen(false);
      await emit('velm-model-changed', { velmId: velm.velm_id, newModel: model });
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update model', error);
    }
  };
  const cancelModel = () => {
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
    setModelOpen(false);
  };

  const openVoice = () => {
    setVoiceProviderPicked(false);
    setVoicePicked(false);
    setVoice(voiceValue);
    setVoiceProvider(voiceProviderOf(voiceValue));
    setVoiceOpen(true);
  };
  const pickVoiceProvider = (p: string) => {
    setVoiceProvider(p);
    setVoiceProviderPicked(true);
    setVoicePicked(false);
    const d = defaultVoiceByProvider(library)[p];
    if (d) setVoice(d);
  };
  const saveVoice = async () => {
    try {
      await onUpdateConfig(velm.velm_id, { voice_model: voice });
      setVoiceOpen(false);
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update voice', error);
    }
  };
  const cancelVoice = () => {
    setVoice(voiceValue);
    setVoiceProvider(voiceProviderOf(voiceValue));
    setVoiceOpen(false);
  };

  const saveColor = async () => {
    try {
      await onUpdateConfig(velm.velm_id, { favorite_color: colorValue });
      setColorOpen(false);
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update color', error);
    }
  };

  const openEval = () => {
    setEvalModel(evaluationModel);
    setEvalProvider(inferProviderFromModel(evaluationModel));
    setEvalOpen(true);
  };
  const pickEvalProvider = (p: string) => {
    setEvalProvider(p);
    const d = defaultModel(catalogue, p);
    if (d) setEvalModel(d);
  };
  const saveEval = async () => {
    try {
      await onUpdateConfig(velm.velm_id, { evaluation_model: evalModel });
      setEvalOpen(false);
    } catch (error) {
      alertFailure('Failed to update evaluation model', error);
    }
  };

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
        onClick={toggleTts}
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
      <div className="velm-card-avatar-wrap" title="Click to flip • Drag to reorder" onClick={props.onFlip} {...props.dragHandleProps}>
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
          {modelOpen ? (
            <span className="velm-card-editor" data-editor="model">
              <PickerPair
                providers={providerOptions(catalogue)}
                provider={provider}
                onProvider={pickProvider}
                models={modelOptions(catalogue, provider)}
                model={model}
                onModel={(m) => {
                  setModel(m);
                  setModelPicked(true);
                }}
                providerExpanded={!providerPicked}
                modelExpanded={providerPicked && !modelPicked}
                providerRows={6}
                modelRows={8}
              />
              <EditActions onSave={saveModel} onCancel={cancelModel} />
            </span>
          ) : (
            <>
              <span data-field="model">{getModelLabel(velm.ai_model)}</span>
              {editButton('Edit model', openModel)}
            </>
          )}
        </Row>
        <Row label="Voice:">
          {voiceOpen ? (
            <span className="velm-card-editor" data-editor="voice">
              <PickerPair
                providers={voiceProviders(library)}
                provider={voiceProvider}
                onProvider={pickVoiceProvider}
                models={voicesByProvider(library)[voiceProvider] ?? []}
                model={voice}
                onModel={(v) => {
                  setVoice(v);
                  setVoicePicked(true);
                }}
                providerExpanded={!voiceProviderPicked}
                modelExpanded={voiceProviderPicked && !voicePicked}
                providerRows={6}
                modelRows={10}
              />
              <EditActions onSave={saveVoice} onCancel={cancelVoice} />
            </span>
          ) : (
            <>
              <span data-field="voice">{getVoiceLabel(velm.voice_model, library)}</span>
              {editButton('Edit voice', openVoice)}
            </>
          )}
        </Row>
        <Row label="Color:">
          {colorOpen ? (
            <span className="velm-card-editor" data-editor="color">
              <input type="color" value={colorValue} onChange={(e) => setColorValue(e.target.value)} />
              <input
                className="glass-input velm-card-color-text font-mono"
                placeholder="#00ff88"
                value={colorValue}
                onChange={(e) => setColorValue(e.target.value)}
              />
              <EditActions
                onSave={saveColor}
                onCancel={() => {
                  setColorValue(velm.favorite_color);
                  setColorOpen(false);
                }}
              />
            </span>
          ) : (
            <>
              <span className="velm-card-dot" style={{ background: velm.favorite_color }} />
              <span className="font-mono" data-field="color">
                {velm.favorite_color}
              </span>
              {editButton('Edit color', () => {
                setColorValue(velm.favorite_color);
                setColorOpen(true);
              })}
            </>
          )}
        </Row>
        <Row label="Evaluation Model:">
          {evalOpen ? (
            <span className="velm-card-editor" data-editor="evaluation">
              <div className="velm-card-pickers">
                <SelectList value={evalProvider} onChange={pickEvalProvider} options={providerOptions(catalogue)} />
                <SelectList value={evalModel} onChange={setEvalModel} options={modelOptions(catalogue, evalProvider)} expanded visibleRows={8} />
              </div>
              <EditActions
                onSave={saveEval}
                onCancel={() => {
                  setEvalModel(evaluationModel);
                  setEvalProvider(inferProviderFromModel(evaluationModel));
                  setEvalOpen(false);
                }}
              />
            </span>
          ) : (
            <>
              <span data-field="evaluation">{getModelLabel(evaluationModel)}</span>
              {editButton('Edit evaluation model', openEval)}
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
