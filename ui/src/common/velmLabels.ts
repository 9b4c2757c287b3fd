// The labels the velm card and the dashboard's list rows show for a velm's models and voice, the
// model and voice lists their editors offer while the model catalogue is not loaded, and the
// provider a model id belongs to. Pure functions: the user's voice library is passed in.
import { capitalise } from './modelNames';
import { NO_VOICE, voiceDisplayNames } from './voiceLabel';

export interface Option {
  value: string;
  label: string;
}

/** A custom voice of the user's voice library, by its id. */
export interface LibraryVoice {
  name: string;
  voice_type: string;
}
export type VoiceLibrary = Readonly<Record<string, LibraryVoice>>;

export const fallbackProviders: readonly Option[] = [
  { value: 'openai', label: 'OpenAI' },
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'google', label: 'Google' },
  { value: 'perplexity', label: 'Perplexity' },
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'venice', label: 'Venice (Private)' },
  { value: 'nanogpt', label: 'NanoGPT (Pay-per-prompt)' },
  { value: 'ollama', label: 'Ollama (Local)' },
];

export const fallbackDefaultModels: Readonly<Record<string, string>> = {
  openai: 'gpt-5.4',
  anthropic: 'claude-sonnet-4-6-20260217',
  google: 'gemini-3-flash-preview',
  perplexity: 'sonar',
  deepseek: 'deepseek-chat',
  venice: 'openai-gpt-54',
  nanogpt: 'nanogpt/gpt-4o-mini',
  ollama: 'deepseek-r1:8b',
};

const options = (rows: ReadonlyArray<readonly [string, string]>): Option[] => rows.map(([value, label]) => ({ value, label }));

export const fallbackModels: Readonly<Record<string, readonly Option[]>> = {
  openai: options([
    ['gpt-5.4', 'GPT-5.4'], ['gpt-5.4-mini', 'GPT-5.4 Mini'], ['gpt-5.4-nano', 'GPT-5.4 Nano'], ['gpt-5.2', 'GPT-5.2'],
    ['gpt-5', 'GPT-5'], ['gpt-5-mini', 'GPT-5 Mini'], ['gpt-4.1', 'GPT-4.1'], ['gpt-4.1-mini', 'GPT-4.1 Mini'],
    ['gpt-4o', 'GPT-4o'], ['gpt-4o-mini', 'GPT-4o Mini'], ['o4-mini', 'O4 Mini (Reasoning)'], ['o3', 'O3 (Reasoning)'],
    ['o3-pro', 'O3 Pro (Reasoning)'], ['o3-mini', 'O3 Mini (Reasoning)'], ['o1', 'O1 (Reasoning)'],
  ]),
  anthropic: options([
    ['claude-opus-4-6-20260204', 'Claude Opus 4.6'], ['claude-sonnet-4-6-20260217', 'Claude Sonnet 4.6'],
    ['claude-haiku-4-5-20251001', 'Claude Haiku 4.5'], ['claude-sonnet-4-5-20250929', 'Claude Sonnet 4.5'],
    ['claude-opus-4-1-20250805', 'Claude Opus 4.1'], ['claude-sonnet-4-20250514', 'Claude Sonnet 4'],
    ['claude-3-5-haiku-20241022', 'Claude 3.5 Haiku'],
  ]),
  google: options([
    ['gemini-3.1-pro-preview', 'Gemini 3.1 Pro'], ['gemini-3-flash-preview', 'Gemini 3 Flash'],
    ['gemini-2.5-pro', 'Gemini 2.5 Pro'], ['gemini-2.5-flash', 'Gemini 2.5 Flash'],
    ['gemini-2.5-flash-lite', 'Gemini 2.5 Flash Lite'], ['gemini-2.0-flash', 'Gemini 2.0 Flash'],
    ['gemini-1.5-pro', 'Gemini 1.5 Pro'],
  ]),
  perplexity: options([
    ['sonar-pro', 'Sonar Pro'], ['sonar', 'Sonar'], ['sonar-reasoning-pro', 'Sonar Reasoning Pro'],
    ['sonar-deep-research', 'Sonar Deep Research'],
  ]),
  deepseek: options([['deepseek-chat', 'DeepSeek Chat (V3.2)'], ['deepseek-reasoner', 'DeepSeek Reasoner (R1)']]),
  venice: options([
    ['openai-gpt-54', 'GPT-5.4 (Venice)'], ['claude-opus-46', 'Claude Opus 4.6 (Venice)'],
    ['claude-sonnet-46', 'Claude Sonnet 4.6 (Venice)'], ['venice-uncensored', 'Venice Uncensored'],
    ['llama-3.3-70b', 'Llama 3.3 70B'], ['llama-3.2-3b', 'Llama 3.2 3B (Fast)'],
    ['qwen3-235b-a22b-instruct-2507', 'Qwen3 235B Instruct'], ['qwen3-235b-a22b-thinking-2507', 'Qwen3 235B Thinking'],
    ['qwen3-next-80b', 'Qwen3 Next 80B'], ['qwen3-coder-480b-a35b-instruct', 'Qwen3 Coder 480B'],
    ['qwen3.5-35b-a3b', 'Qwen 3.5 35B'], ['qwen3-4b', 'Venice Small (Fast)'], ['mistral-31-24b', 'Venice Medium'],
    ['grok-41-fast', 'Grok 4.1 Fast'], ['grok-code-fast-1', 'Grok Code Fast'], ['glm-5', 'GLM 5'],
    ['zai-org-glm-4.7', 'GLM 4.7'], ['kimi-k2-thinking', 'Kimi K2 Thinking'], ['minimax-m25', 'MiniMax M2.5'],
    ['minimax-m21', 'MiniMax M2.1'], ['deepseek-v3.2', 'DeepSeek V3.2 (Venice)'],
    ['google-gemma-3-27b-it', 'Gemma 3 27B'], ['hermes-3-llama-3.1-405b', 'Hermes 3 405B'],
  ]),
  nanogpt: options([
    ['nanogpt/gpt-4o', 'GPT-4o (NanoGPT)'], ['nanogpt/gpt-4o-mini', 'GPT-4o Mini (NanoGPT)'],
    ['nanogpt/claude-3-5-sonnet', 'Claude 3.5 Sonnet (NanoGPT)'], ['nanogpt/claude-3-haiku', 'Claude 3 Haiku (NanoGPT)'],
    ['nanogpt/llama-3.1-70b', 'Llama 3.1 70B (NanoGPT)'], ['nanogpt/llama-3.1-8b', 'Llama 3.1 8B (NanoGPT)'],
    ['nanogpt/mistral-large', 'Mistral Large (NanoGPT)'], ['nanogpt/mixtral-8x7b', 'Mixtral 8x7B (NanoGPT)'],
  ]),
  ollama: options([
    ['llama3.3:70b', 'Llama 3.3 70B'], ['llama3.2', 'Llama 3.2'], ['llama3.2:1b', 'Llama 3.2 1B'],
    ['llama3.2:3b', 'Llama 3.2 3B'], ['llama3.2-vision:11b', 'Llama 3.2 Vision 11B'],
    ['llama3.2-vision:90b', 'Llama 3.2 Vision 90B'], ['qwen3:235b', 'Qwen3 235B'], ['qwen3:30b', 'Qwen3 30B'],
    ['qwen2.5:7b', 'Qwen 2.5 7B'], ['deepseek-r1:8b', 'DeepSeek R1 8B'], ['phi4:14b', 'Phi-4 14B'],
    ['gemma2:9b', 'Gemma 2 9B'], ['mistral:7b', 'Mistral 7B'], ['codellama:7b', 'CodeLlama 7B'],
  ]),
};

const FALLBACK_PROVIDER_ORDER = ['openai', 'anthropic', 'google', 'perplexity', 'deepseek', 'venice', 'nanogpt', 'ollama'];
const CARD_MODEL_LABELS = new Map<string, string>();
for (const provider of FALLBACK_PROVIDER_ORDER) {
  for (const { value, label } of fallbackModels[provider]) if (!CARD_MODEL_LABELS.has(value)) CARD_MODEL_LABELS.set(value, label);
}

/** The card's label of a model id. */
export function getModelLabel(id: string): string {
  const known = CARD_MODEL_LABELS.get(id);
  if (known !== undefined) return known;
  if (id.startsWith('gpt-')) return id.toUpperCase();
  if (id.startsWith('claude-')) {
    const parts = id.slice('claude-'.length).split('-');
    const family = capitalise(parts[0]);
    return parts.length >= 3 ? `Claude ${family} ${parts[1]}.${parts[2]}` : `Claude ${family}`;
  }
  if (id.startsWith('gemini-') || id.startsWith('sonar') || id.startsWith('deepseek-')) {
    return id.split('-').map(capitalise).join(' ');
  }
  return id;
}

// Where the list row's short labels differ from the card's.
const LIST_ONLY_LABELS: ReadonlyArray<readonly [string, string]> = [
  ['o4-mini', 'O4 Mini'], ['o3', 'O3'], ['o3-pro', 'O3 Pro'], ['o3-mini', 'O3 Mini'], ['o1', 'O1'],
  ['sonar', 'Sonar (Fast)'], ['llama-3.2-3b', 'Llama 3.2 3B'], ['qwen3-4b', 'Venice Small'],
  ['deepseek-v3.2', 'DeepSeek V3.2'], ['qwen3:235b', 'Qwen 3 235B'], ['qwen3:30b', 'Qwen 3 30B'],
  ['phi4:14b', 'Phi 4 14B'], ['dolphin-2.9.3-mistral-7b', 'Venice Uncensored'],
];
const LIST_MODEL_LABELS = new Map<string, string>([...CARD_MODEL_LABELS, ...LIST_ONLY_LABELS]);

/** The list row's label of a model id. */
export function getListModelLabel(id: string): string {
  const known = LIST_MODEL_LABELS.get(id);
  if (known !== undefined) return known;
  if (id.startsWith('llama')) return id.split(':').map(capitalise).join(' ');
  return id;
}

const VENICE_MODELS = new Set([
  'venice-uncensored', 'llama-3.3-70b', 'qwen3-235b-a22b-instruct-2507', 'qwen3-4b', 'mistral-31-24b', 'claude-opus-46',
  'claude-sonnet-46', 'openai-gpt-54', 'qwen3.5-35b-a3b', 'glm-5', 'minimax-m25', 'grok-41-fast',
]);

/** The provider a model id belongs to; the first rule that applies decides. */
export function inferProviderFromModel(id: string): string {
  if (id.startsWith('nanogpt/')) return 'nanogpt';
  if (id.startsWith('venice/')) return 'venice';
  if (VENICE_MODELS.has(id)) return 'venice';
  if (id.startsWith('gpt-') || id.startsWith('o')) return 'openai';
  if (id.startsWith('claude-')) return 'anthropic';
  if (id.startsWith('gemini-')) return 'google';
  if (id.startsWith('sonar')) return 'perplexity';
  if (id.includes(':')) return 'ollama';
  if (id.startsWith('deepseek-')) return 'deepseek';
  return 'openai';
}

// ---- voices ----

export { voiceDisplayNames };

const MALE_1 = new Set(['achernar', 'algenib', 'alnilam', 'charon', 'fenrir', 'gacrux', 'iapetus', 'orus', 'puck', 'rasalgethi', 'sadachbia', 'sadaltager', 'umbriel', 'zephyr']);
const FEMALE_2 = new Set(['achird', 'algieba', 'aoede', 'autonoe', 'callirrhoe', 'despina', 'enceladus', 'erinome', 'kore', 'laomedeia', 'leda', 'pulcherrima', 'schedar', 'sulafat', 'vindemiatrix', 'zubenelgenubi']);
const MALE_3 = new Set(['ash', 'echo', 'fable', 'onyx']);
const FEMALE_4 = new Set(['alloy', 'coral', 'nova', 'sage', 'shimmer']);
const MALE_5 = new Set(['standard-a', 'standard-b', 'standard-d', 'standard-i', 'standard-j', 'wavenet-a', 'wavenet-b', 'wavenet-d', 'wavenet-i', 'wavenet-j', 'neural2-a', 'neural2-d', 'neural2-i', 'neural2-j', 'studio-q', 'chirp-hd-d']);
const FEMALE_6 = new Set(['standard-c', 'standard-e', 'standard-f', 'standard-g', 'standard-h', 'wavenet-c', 'wavenet-e', 'wavenet-f', 'wavenet-g', 'wavenet-h', 'neural2-c', 'neural2-e', 'neural2-f', 'neural2-g', 'neural2-h', 'studio-o', 'chirp-hd-f']);
const MALE_7 = new Set(['dylan', 'eric', 'ryan', 'aiden', 'uncle_fu']);
const FEMALE_8 = new Set(['vivian', 'serena', 'ono_anna', 'sohee']);

/** " (male)", " (female)" or nothing, by the voice's name. */
export function getVoiceGenderSuffix(value: string): string {
  const colon = value.indexOf(':');
  const key = (colon >= 0 ? value.slice(colon + 1) : value).toLowerCase();
  if (MALE_1.has(key)) return ' (male)';
  if (FEMALE_2.has(key)) return ' (female)';
  if (MALE_3.has(key)) return ' (male)';
  if (FEMALE_4.has(key)) return ' (female)';
  if (MALE_5.has(key)) return ' (male)';
  if (FEMALE_6.has(key)) return ' (female)';
  if (MALE_7.has(key)) return ' (male)';
  if (FEMALE_8.has(key) || key[1] === 'f') return ' (female)';
  if (key[1] === 'm') return ' (male)';
  return '';
}

export function voiceProviders(library: VoiceLibrary): Option[] {
  const fixed: Option[] = [
    { value: 'kokoro', label: 'Kokoro (local)' },
    { value: 'qwen3', label: 'Qwen3 (local)' },
    { value: 'google', label: 'Google Cloud (API)' },
    { value: 'gemini', label: 'Google Gemini (API)' },
    { value: 'openai', label: 'OpenAI (API)' },
    { value: 'elevenlabs', label: 'ElevenLabs (API)' },
  ];
  return Object.keys(library).length > 0 ? [{ value: 'custom', label: 'Custom Voices (local)' }, ...fixed] : fixed;
}

const GEMINI_VOICES = [
  'Achernar', 'Achird', 'Algenib', 'Algieba', 'Alnilam', 'Aoede', 'Autonoe', 'Callirrhoe', 'Charon', 'Despina',
  'Enceladus', 'Erinome', 'Fenrir', 'Gacrux', 'Iapetus', 'Kore', 'Laomedeia', 'Leda', 'Orus', 'Puck', 'Pulcherrima',
  'Rasalgethi', 'Sadachbia', 'Sadaltager', 'Schedar', 'Sulafat', 'Umbriel', 'Vindemiatrix', 'Zephyr', 'Zubenelgenubi',
];
const OPENAI_VOICES = ['alloy', 'ash', 'coral', 'echo', 'fable', 'nova', 'onyx', 'sage', 'shimmer'];
const letters = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${String.fromCharCode(65 + i)}`);
const GOOGLE_VOICES = [
  ...['A', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'].map((l) => `Neural2-${l}`),
  ...letters('Wavenet-', 10),
  'Studio-O', 'Studio-Q', 'Chirp-HD-D', 'Chirp-HD-F',
  ...letters('Standard-', 10),
];
const QWEN3_VOICES: ReadonlyArray<readonly [string, string]> = [
  ['Vivian', 'Vivian'], ['Serena', 'Serena'], ['Dylan', 'Dylan'], ['Eric', 'Eric'], ['Ryan', 'Ryan'], ['Aiden', 'Aiden'],
  ['Ono_Anna', 'Ono Anna'], ['Sohee', 'Sohee'], ['Uncle_Fu', 'Uncle Fu'],
];
const KOKORO_VOICES: ReadonlyArray<readonly [string, string]> = [
  ['af_heart', 'Heart'], ['af_bella', 'Bella'], ['af_nova', 'Nova'], ['af_sarah', 'Sarah'], ['am_adam', 'Adam'],
  ['am_michael', 'Michael'], ['bf_emma', 'Emma (UK)'], ['bf_lily', 'Lily (UK)'], ['bm_george', 'George (UK)'],
  ['bm_daniel', 'Daniel (UK)'], ['jf_alpha', 'Alpha (JP)'], ['jm_kumo', 'Kumo (JP)'], ['zf_xiaoxiao', 'Xiaoxiao (ZH)'],
  ['zm_yunxi', 'Yunxi (ZH)'], ['ef_dora', 'Dora (ES)'], ['ff_siwis', 'Siwis (FR)'],
];

const withSuffix = (value: string, label: string, suffixKey = value): Option => ({ value, label: label + getVoiceGenderSuffix(suffixKey) });

/** The voices each voice provider offers. */
export function voicesByProvider(library: VoiceLibrary): Record<string, Option[]> {
  return {
    gemini: GEMINI_VOICES.map((n) => withSuffix(`gemini:${n.toLowerCase()}`, n)),
    openai: OPENAI_VOICES.map((n) => withSuffix(`openai:${n}`, capitalise(n))),
    google: GOOGLE_VOICES.map((n) => withSuffix(`google:en-US-${n}`, n, `google:${n}`)),
    elevenlabs: [{ value: 'elevenlabs:default', label: 'Default' }],
    qwen3: QWEN3_VOICES.map(([id, label]) => withSuffix(`qwen3:${id}`, label)),
    kokoro: KOKORO_VOICES.map(([id, label]) => withSuffix(`kokoro:${id}`, label)),
    custom: Object.entries(library).map(([id, v]) => withSuffix(`custom:${id}`, `${v.name} (${v.voice_type})`)),
  };
}

export function defaultVoiceByProvider(library: VoiceLibrary): Record<string, string> {
  const first = Object.keys(library)[0];
  return {
    custom: first !== undefined ? `custom:${first}` : '',
    kokoro: 'kokoro:af_heart',
    qwen3: 'qwen3:Vivian',
    google: 'google:en-US-Neural2-A',
    gemini: 'gemini:puck',
    openai: 'openai:alloy',
    elevenlabs: 'elevenlabs:default',
  };
}

/** The card's and the list row's text for a velm without a voice: the same words as every other screen's. */
export const NO_CARD_VOICE = NO_VOICE;

/**
 * The card's label of a voice value: "Not set" for none (as the chat and group headers say it); a value without ":" as it is stored; a
 * custom voice of the library by its name after "✨ "; otherwise "<Provider>: <Name>".
 */
export function getVoiceLabel(value: string | null | undefined, library: VoiceLibrary = {}): string {
  if (!value) return NO_CARD_VOICE;
  const colon = value.indexOf(':');
  if (colon < 0) return value;
  const provider = value.slice(0, colon);
  const name = value.slice(colon + 1);
  if (provider === 'custom' && Object.hasOwn(library, name)) return `✨ ${library[name].name}`;
  const nameLabel = Object.hasOwn(voiceDisplayNames, name) ? voiceDisplayNames[name] : capitalise(name);
  return `${provider === 'openai' ? 'OpenAI' : capitalise(provider)}: ${nameLabel}`;
}

/** The list row's label of a voice value: the card's, but every custom voice by its id. */
export function getListVoiceLabel(value: string | null | undefined, library: VoiceLibrary = {}): string {
  if (value?.startsWith('custom:')) return `✨ Custom: ${value.slice('custom:'.length)}`;
  return getVoiceLabel(value, library);
}

/** An id cut to its first characters, with an ellipsis when anything was cut. */
export function shortId(id: string, length = 8): string {
  return id.length > length ? `${id.slice(0, length)}...` : id;
}
