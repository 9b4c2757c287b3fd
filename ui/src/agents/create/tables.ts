// The creation dialog's own catalogue: providers, models and voices offered while the model
// catalogue is not loaded, and the rules for what a step accepts.
import { builtinModelName, capitalise } from '../../common/modelNames';
import { fallbackModels, voiceDisplayNames, type Option } from '../../common/velmLabels';

export const creationFallbackProviders: Option[] = [
  { value: 'ollama', label: 'Ollama (Local)' },
  { value: 'openai', label: 'OpenAI' },
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'google', label: 'Google' },
  { value: 'perplexity', label: 'Perplexity' },
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'venice', label: 'Venice (Private)' },
  { value: 'nanogpt', label: 'NanoGPT (Pay-per-prompt)' },
];

/** A provider as the dialog's provider picker names it ("Ollama (Local)"), else its id. */
export function creationProviderLabel(provider: string): string {
  return creationFallbackProviders.find((p) => p.value === provider)?.label ?? provider;
}

export const creationFallbackDefaultModels: Readonly<Record<string, string>> = {
  openai: 'gpt-5.4',
  anthropic: 'claude-sonnet-4-6-20260217',
  google: 'gemini-3.1-pro-preview',
  perplexity: 'sonar-pro',
  deepseek: 'deepseek-chat',
  venice: 'openai-gpt-54',
  nanogpt: 'nanogpt/gpt-4o-mini',
  ollama: 'deepseek-r1:8b',
};

const OLLAMA_ORDER = ['deepseek-r1:8b', 'llama3.3:70b', 'llama3.2', 'llama3.2:1b', 'llama3.2:3b', 'llama3.2-vision:11b', 'llama3.2-vision:90b', 'qwen3:235b', 'qwen3:30b', 'qwen2.5:7b', 'phi4:14b', 'gemma2:9b', 'mistral:7b', 'codellama:7b'];

export const creationFallbackModels: Readonly<Record<string, Option[]>> = {
  ...Object.fromEntries(Object.entries(fallbackModels).map(([p, list]) => [p, [...list]])),
  ollama: OLLAMA_ORDER.map((value) => ({
    value,
    label: value === 'deepseek-r1:8b' ? 'DeepSeek R1 8B (bundled)' : (fallbackModels.ollama.find((m) => m.value === value)?.label ?? builtinModelName(value)),
  })),
};

export interface VoiceRow {
  value: string;
  label: string;
  /** Right-hand text (custom voices: their type). */
  detail?: string;
  /** The key whose gender suffix follows the label; none for no suffix. */
  suffixKey?: string;
}
export interface VoiceGroup {
  heading?: string;
  rows: VoiceRow[];
}

export const creationVoiceProviderList = (hasLibrary: boolean): Option[] => [
  { value: 'kokoro', label: 'Kokoro (local)' },
  { value: 'qwen3', label: 'Qwen3 (local)' },
  ...(hasLibrary ? [{ value: 'custom', label: 'Custom Voices (local)' }] : []),
  { value: 'google', label: 'Google Cloud' },
  { value: 'gemini', label: 'Google Gemini' },
  { value: 'openai', label: 'OpenAI' },
  { value: 'elevenlabs', label: 'ElevenLabs' },
];

export function creationDefaultVoice(provider: string, library: Readonly<Record<string, unknown>>): string | null {
  const fixed: Record<string, string> = {
    kokoro: 'kokoro:af_heart',
    qwen3: 'qwen3:Vivian',
    google: 'google:en-US-Neural2-A',
    gemini: 'gemini:puck',
    openai: 'openai:alloy',
    elevenlabs: 'elevenlabs:default',
  };
  if (provider === 'custom') {
    const first = Object.keys(library)[0];
    return first === undefined ? null : `custom:${first}`;
  }
  return fixed[provider] ?? null;
}

const rows = (provider: string, ids: Array<string | [string, string]>): VoiceRow[] =>
  ids.map((entry) => {
    const [id, label] = typeof entry === 'string' ? [entry, capitalise(entry)] : entry;
    return { value: `${provider}:${id}`, label, suffixKey: `${provider}:${id}` };
  });
const letters = (list: string) => list.split('');

export function creationVoiceOptions(provider: string, library: Readonly<Record<string, { name: string; voice_type: string }>>): VoiceGroup[] {
  switch (provider) {
    case 'kokoro':
      return [
        { heading: 'American English', rows: rows('kokoro', [['af_heart', 'Heart'], ['af_bella', 'Bella'], ['af_nova', 'Nova'], ['af_sarah', 'Sarah'], ['am_adam', 'Adam'], ['am_michael', 'Michael']]) },
        { heading: 'British English', rows: rows('kokoro', [['bf_emma', 'Emma'], ['bf_lily', 'Lily'], ['bm_george', 'George'], ['bm_daniel', 'Daniel']]) },
        { heading: 'Japanese', rows: rows('kokoro', [['jf_alpha', 'Alpha'], ['jm_kumo', 'Kumo']]) },
        { heading: 'Mandarin Chinese', rows: rows('kokoro', [['zf_xiaoxiao', 'Xiaoxiao'], ['zm_yunxi', 'Yunxi']]) },
        { heading: 'Spanish / French', rows: rows('kokoro', [['ef_dora', 'Dora (ES)'], ['ff_siwis', 'Siwis (FR)']]) },
      ];
    case 'qwen3':
      return [{ rows: rows('qwen3', ['Vivian', 'Serena', 'Dylan', 'Eric', 'Ryan', 'Aiden', ['Ono_Anna', 'Ono Anna'], 'Sohee', ['Uncle_Fu', 'Uncle Fu']]) }];
    case 'gemini':
      return [{ rows: rows('gemini', ['achernar', 'achird', 'algenib', 'algieba', 'alnilam', 'aoede', 'autonoe', 'callirrhoe', 'charon', 'despina', 'enceladus', 'erinome', 'fenrir', 'gacrux', 'iapetus', 'kore', 'laomedeia', 'leda', 'orus', 'puck', 'pulcherrima', 'rasalgethi', 'sadachbia', 'sadaltager', 'schedar', 'sulafat', 'umbriel', 'vindemiatrix', 'zephyr', 'zubenelgenubi']) }];
    case 'openai':
      return [{ rows: rows('openai', ['alloy', 'ash', 'ballad', 'cedar', 'coral', 'echo', 'fable', 'marin', 'nova', 'onyx', 'sage', 'shimmer', 'verse']) }];
    case 'google': {
      const group = (heading: string, type: string, ls: string[]): VoiceGroup => ({
        heading,
        rows: ls.map((l) => ({ value: `google:en-US-${type}-${l}`, label: `${type}-${l}`, suffixKey: `google:${type}-${l}` })),
      });
      return [
        group('Neural2 (High Quality - $16/1M chars)', 'Neural2', letters('ACDEFGHIJ')),
        group('WaveNet (High Quality - $16/1M chars)', 'Wavenet', letters('ABCDEFGHIJ')),
        group('Studio (Premium - $160/1M chars)', 'Studio', letters('OQ')),
        group('Chirp-HD (High Quality - $16/1M chars)', 'Chirp-HD', letters('DF')),
        group('Standard (Budget - $4/1M chars)', 'Standard', letters('ABCDEFGHIJ')),
      ];
    }
    case 'elevenlabs':
      return [{ rows: [{ value: 'elevenlabs:default', label: 'Default' }] }];
    case 'custom':
      return [{ rows: Object.entries(library).map(([id, v]) => ({ value: `custom:${id}`, label: v.name, detail: v.voice_type })) }];
    default:
      return [];
  }
}

export const VOICE_HELP: Readonly<Record<string, string>> = {
  custom: 'Your custom voices created with voice cloning or voice design. Runs locally on GPU.',
  kokoro: 'Kokoro runs locally (CPU/GPU) - FREE and fast! 82M params, no WSL2 setup required.',
  qwen3: 'Qwen3-TTS runs locally on your GPU - FREE with voice cloning! Requires WSL2 setup.',
  google: 'Google Cloud TTS requires service account credentials. 1M free chars/month for Neural2/WaveNet!',
  gemini: 'Gemini voices use your Google API key - FREE during preview!',
  openai: 'OpenAI voices use your OpenAI API key.',
  elevenlabs: 'ElevenLabs uses your ElevenLabs API key.',
};

const OPENAI_MALE = new Set(['ash', 'ballad', 'cedar', 'echo', 'fable', 'onyx', 'verse']);
const OPENAI_FEMALE = new Set(['alloy', 'coral', 'marin', 'nova', 'sage', 'shimmer']);

/** The dialog's copy of the gender rule: the card's, with the longer OpenAI lists. */
export function creationGenderSuffix(value: string, cardRule: (v: string) => string): string {
  const colon = value.indexOf(':');
  const key = (colon >= 0 ? value.slice(colon + 1) : value).toLowerCase();
  if (OPENAI_MALE.has(key)) return ' (male)';
  if (OPENAI_FEMALE.has(key)) return ' (female)';
  return cardRule(value);
}

/** The voice button's label: the id's display name, or the id with a capital. */
export function creationVoiceLabel(value: string): string {
  if (!value) return 'Select voice';
  const id = value.includes(':') ? value.slice(value.indexOf(':') + 1) : value;
  return Object.hasOwn(voiceDisplayNames, id) ? voiceDisplayNames[id] : capitalise(id);
}

export const COMPRESSED_PUBKEY = /^0[23][0-9a-fA-F]{64}$/;

export interface StepInput {
  name: string;
  genesisPrompt: string;
  ownerPubkey: string;
  avatarFile?: string;
  walletConnected: boolean;
  pinataConfigured: boolean | null;
}

/** The texts that keep a step from going on, by field. */
export function stepErrors(step: number, f: StepInput): Record<string, string> {
  const errors: Record<string, string> = {};
  if (step === 1) {
    if (!f.name.trim()) errors.name = 'Name is required';
    if (!f.genesisPrompt.trim()) errors.genesisPrompt = 'Genesis prompt is required';
  } else if (step === 3) {
    const key = f.ownerPubkey.trim();
    if (!f.walletConnected) errors.ownerPubkey = 'Please connect your wallet first';
    else if (!key) errors.ownerPubkey = 'BCH public key is required for Velm wallet and NFT minting';
    else if (!COMPRESSED_PUBKEY.test(key)) errors.ownerPubkey = 'Must be compressed public key (02... or 03... + 64 hex chars)';
  } else if (step === 4) {
    if (f.pinataConfigured === false) errors.avatar = 'Pinata IPFS API key is required. Please configure it in Settings first.';
    else if (!f.avatarFile) errors.avatar = 'Avatar is required. Please upload an image.';
  }
  return errors;
}

/** How a failure of the mint reads to the user. */
export function mintErrorText(message: string): string {
  if (message.includes('broadcast failed')) return message;
  if (message.includes('User rejected') || message.includes('USER_REJECTED')) return 'Transaction rejected by wallet';
  return `Failed to create Velm: ${message}`;
}

/** The side of the cropped square: the crop area's smaller side, at most 512. */
export const cropSide = (width: number, height: number) => Math.min(width, height, 512);
