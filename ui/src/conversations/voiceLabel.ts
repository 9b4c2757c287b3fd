// How the chat headers name a velm's voice: the known voices by their own names ("af_bella" is
// "Bella"), any other value with a capital first letter.
import { capitalise } from '../common/modelNames';

const KNOWN_VOICES =
  'af_heart af_sarah af_nicole af_sky af_bella af_alloy af_aoede af_jessica af_kore af_nova af_river af_stella am_adam am_echo am_eric am_fenrir am_liam am_michael am_onyx am_puck am_santa bf_emma bf_isabella bf_alice bf_lily bm_george bm_lewis bm_daniel bm_fable'.split(
    ' ',
  );

/** The 29 known voice ids and their display names: the part after "_", capitalised. */
export const VOICE_LABELS: Readonly<Record<string, string>> = Object.fromEntries(
  KNOWN_VOICES.map((id) => [id, capitalise(id.slice(id.indexOf('_') + 1))]),
);

/** A voice key's display name. */
export function voiceName(key: string): string {
  return Object.hasOwn(VOICE_LABELS, key) ? VOICE_LABELS[key] : capitalise(key);
}

/** The group chat's label: the key is the part between the first ":" and the next one (or the
 *  whole id without ":"); "Not set" for no voice. */
export function voiceLabel(id: string | null | undefined): string {
  if (!id) return 'Not set';
  const colon = id.indexOf(':');
  const key = colon < 0 ? id : id.slice(colon + 1).split(':')[0];
  return voiceName(key);
}
