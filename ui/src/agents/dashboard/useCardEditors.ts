// The state of the four editors on a velm card's front face: the main model, the voice, the
// colour and the evaluation model. Each opens on the velm's current value, follows changes from
// outside while it is closed, saves through the card's update and announces the change.
import { useEffect, useState, type MouseEvent } from 'react';
import { defaultVoiceByProvider, inferProviderFromModel } from '../../common/velmLabels';
import { emit, errorText } from '../../shell/bridge';
import type { FeatureApis } from '../../shell/featureApis';
import type { Velm } from '../../shell/generated/commands';
import type { VelmChanges } from '../DashboardTab';
import { defaultModel } from './ModelEditor';

/** The evaluation model a velm uses when it names none. */
export const DEFAULT_EVALUATION_MODEL = 'llama3.2';
/** What the evaluation model becomes when the main model is set to the same local model. */
export const SEPARATE_EVALUATION_MODEL = 'mistral:7b';

type Update = (velmId: string, changes: VelmChanges) => Promise<void>;

function alertFailure(prefix: string, error: unknown) {
  window.alert(`${prefix}: ${errorText(error)}`);
}

const voiceProviderOf = (v: string) => (v.includes(':') ? v.slice(0, v.indexOf(':')) : 'openai');

export const evaluationModelOf = (velm: Velm) => velm.evaluation_model || DEFAULT_EVALUATION_MODEL;

export function useModelEditor(velm: Velm, catalogue: FeatureApis['model-catalogue'], update: Update) {
  const evaluationModel = evaluationModelOf(velm);
  const [open, setOpen] = useState(false);
  const [providerPicked, setProviderPicked] = useState(false);
  const [modelPicked, setModelPicked] = useState(false);
  const [provider, setProvider] = useState(() => inferProviderFromModel(velm.ai_model));
  const [model, setModel] = useState(velm.ai_model);

  // Changes from outside carry the selections along.
  useEffect(() => {
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
  }, [velm.ai_model]);

  const start = (event: MouseEvent) => {
    event.stopPropagation();
    setProviderPicked(false);
    setModelPicked(false);
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
    setOpen(true);
  };
  const pickProvider = (p: string) => {
    setProvider(p);
    setProviderPicked(true);
    setModelPicked(false);
    const d = defaultModel(catalogue, p);
    if (d) setModel(d);
  };
  const pickModel = (m: string) => {
    setModel(m);
    setModelPicked(true);
  };
  const save = async () => {
    try {
      await update(velm.velm_id, { ai_model: model });
      if (model === DEFAULT_EVALUATION_MODEL && evaluationModel === DEFAULT_EVALUATION_MODEL) {
        await update(velm.velm_id, { evaluation_model: SEPARATE_EVALUATION_MODEL });
      }
      setOpen(false);
      await emit('velm-model-changed', { velmId: velm.velm_id, newModel: model });
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update model', error);
    }
  };
  const cancel = () => {
    setModel(velm.ai_model);
    setProvider(inferProviderFromModel(velm.ai_model));
    setOpen(false);
  };
  return { open, provider, model, providerPicked, modelPicked, start, pickProvider, pickModel, save, cancel };
}

export function useVoiceEditor(velm: Velm, library: FeatureApis['voice-library'], update: Update) {
  const voiceValue = velm.voice_model ?? '';
  const [open, setOpen] = useState(false);
  const [providerPicked, setProviderPicked] = useState(false);
  const [voicePicked, setVoicePicked] = useState(false);
  const [provider, setProvider] = useState(() => voiceProviderOf(voiceValue));
  const [voice, setVoice] = useState(voiceValue);

  useEffect(() => {
    setVoice(voiceValue);
    setProvider(voiceProviderOf(voiceValue));
  }, [voiceValue]);

  const start = () => {
    setProviderPicked(false);
    setVoicePicked(false);
    setVoice(voiceValue);
    setProvider(voiceProviderOf(voiceValue));
    setOpen(true);
  };
  const pickProvider = (p: string) => {
    setProvider(p);
    setProviderPicked(true);
    setVoicePicked(false);
    const d = defaultVoiceByProvider(library)[p];
    if (d) setVoice(d);
  };
  const pickVoice = (v: string) => {
    setVoice(v);
    setVoicePicked(true);
  };
  const save = async () => {
    try {
      await update(velm.velm_id, { voice_model: voice });
      setOpen(false);
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update voice', error);
    }
  };
  const cancel = () => {
    setVoice(voiceValue);
    setProvider(voiceProviderOf(voiceValue));
    setOpen(false);
  };
  return { open, provider, voice, providerPicked, voicePicked, start, pickProvider, pickVoice, save, cancel };
}

export function useColorEditor(velm: Velm, update: Update) {
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState(velm.favorite_color);
  const start = () => {
    setValue(velm.favorite_color);
    setOpen(true);
  };
  const save = async () => {
    try {
      await update(velm.velm_id, { favorite_color: value });
      setOpen(false);
      await emit('velm-settings-changed', { velmId: velm.velm_id });
    } catch (error) {
      alertFailure('Failed to update color', error);
    }
  };
  const cancel = () => {
    setValue(velm.favorite_color);
    setOpen(false);
  };
  return { open, value, setValue, start, save, cancel };
}

export function useEvaluationEditor(velm: Velm, catalogue: FeatureApis['model-catalogue'], update: Update) {
  const evaluationModel = evaluationModelOf(velm);
  const [open, setOpen] = useState(false);
  const [provider, setProvider] = useState(() => inferProviderFromModel(evaluationModel));
  const [model, setModel] = useState(evaluationModel);

  useEffect(() => {
    setModel(evaluationModel);
    setProvider(inferProviderFromModel(evaluationModel));
  }, [velm.velm_id, evaluationModel]);

  const start = () => {
    setModel(evaluationModel);
    setProvider(inferProviderFromModel(evaluationModel));
    setOpen(true);
  };
  const pickProvider = (p: string) => {
    setProvider(p);
    const d = defaultModel(catalogue, p);
    if (d) setModel(d);
  };
  const save = async () => {
    try {
      await update(velm.velm_id, { evaluation_model: model });
      setOpen(false);
    } catch (error) {
      alertFailure('Failed to update evaluation model', error);
    }
  };
  const cancel = () => {
    setModel(evaluationModel);
    setProvider(inferProviderFromModel(evaluationModel));
    setOpen(false);
  };
  return { open, provider, model, setModel, start, pickProvider, save, cancel };
}

/** Switches the velm's speech on or off and announces it. */
export async function toggleSpeech(velm: Velm, update: Update, event: MouseEvent) {
  event.stopPropagation();
  try {
    await update(velm.velm_id, { tts_enabled: !velm.tts_enabled });
    await emit('velm-settings-changed', { velmId: velm.velm_id });
  } catch (error) {
    alertFailure('Failed to toggle TTS', error);
  }
}
