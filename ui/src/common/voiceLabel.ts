// The one label of a velm's voice value, the same on every screen: "Not set" for none; a known
// voice id by its name ("bf_emma" and "kokoro:bf_emma" both name Emma), after its provider
// when the value names one ("Kokoro: Emma"); a custom voice of the user's library by its name.
import { capitalise } from './modelNames';

export const NO_VOICE = 'Not set';

/** The names of the voices the creation dialog and the card offer, by id. */
export const voiceDisplayNames: Readonly<Record<string, string>> = {
  af_heart: 'Heart', af_bella: 'Bella', af_nova: 'Nova', af_sarah: 'Sarah', am_adam: 'Adam', am_michael: 'Michael',
  bf_emma: 'Emma', bf_lily: 'Lily', bm_george: 'George', bm_daniel: 'Daniel', jf_alpha: 'Alpha', jm_kumo: 'Kumo',
  zf_xiaoxiao: 'Xiaoxiao', zm_yunxi: 'Yunxi', ef_dora: 'Dora', ff_siwis: 'Siwis', Vivian: 'Vivian', Serena: 'Serena',
  Dylan: 'Dylan', Eric: 'Eric', Ryan: 'Ryan', Aiden: 'Aiden', Ono_Anna: 'Ono Anna', Uncle_Fu: 'Uncle Fu', Sohee: 'Sohee',
};

const KOKORO_IDS =
  'af_heart af_sarah af_nicole af_sky af_bella af_alloy af_aoede af_jessica af_kore af_nova af_river af_stella am_adam am_echo am_eric am_fenrir am_liam am_michael am_onyx am_puck am_santa bf_emma bf_isabella bf_alice bf_lily bm_george bm_lewis bm_daniel bm_fable'.split(
    ' ',
  );

/** The known voice ids and their names: the Kokoro ids by their part after "_", then the named ones. */
export const VOICE_NAMES: Readonly<Record<string, string>> = {
  ...Object.fromEntries(KOKORO_IDS.map((id) => [id, capitalise(id.slice(id.indexOf('_') + 1))])),
  ...voiceDisplayNames,
};

const PROVIDERS: Readonly<Record<string, string>> = { openai: 'OpenAI', elevenlabs: 'ElevenLabs', google: 'Google', gemini: 'Gemini', qwen3: 'Qwen3', kokoro: 'Kokoro' };

/** A voice library as far as the label needs it: id to the voice's name. */
export type NamedVoices = Readonly<Record<string, { name: string }>>;

/** A voice id's name: the known name, else the id with a capital first letter. */
export function voiceName(id: string): string {
  return Object.hasOwn(VOICE_NAMES, id) ? VOICE_NAMES[id] : capitalise(id);
}

/** The label of a voice value (see the file's head). */
export function voiceLabel(value: string | null | undefined, library: NamedVoices = {}): string {
  if (!value) return NO_VOICE;
  const colon = value.indexOf(':');
  if (colon < 0) return voiceName(value);
  const provider = value.slice(0, colon);
  // What follows a second colon (a version) is not part of the name.
  const id = value.slice(colon + 1).split(':')[0];
  if (provider === 'custom') return Object.hasOwn(library, id) ? `✨ ${library[id].name}` : `✨ Custom: ${id}`;
  return `${PROVIDERS[provider] ?? capitalise(provider)}: ${voiceName(id)}`;
}
