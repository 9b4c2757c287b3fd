// One label for one value across the screens, and the texts that say what is: each row names the
// screen, what it shows and the text it must show.
import { describe, expect, it } from 'vitest';
import { getVoiceLabel } from './common/velmLabels';
import { voiceLabel } from './common/voiceLabel';
import { voiceDisplay } from './conversations/chat/ChatHeader';
import { voiceLabel as groupVoiceLabel } from './conversations/group/text';
import { TurnBubble } from './peers/P2PParts';
import { NO_REGISTRY_TEXT } from './relationships/connect/DiscoverList';
import { amountTypingProblem } from './wallet/tab/amount';
import type { ConversationTurn } from './shell/generated/commands';
import { getModelLabel } from './common/velmLabels';
import { RosterItem } from './app/RosterItem';
import { ChatHeader } from './conversations/chat/ChatHeader';
import { VelmListRow } from './agents/dashboard/VelmListRow';
import { GenesisView } from './memory/blocks/content/GenesisView';
import { IdentityView } from './memory/systemState/sections/IdentityView';
import { SummaryView } from './memory/blocks/content/SummaryView';
import { useModelsStore } from './models/ModelsStore';
import { installFakeBridge } from './shell/fakeBridge';
import { beforeAll } from 'vitest';
import { participants } from './peers/P2PParts';
import { birthDate } from './agents/dashboard/helpers';
import { velm } from './test/fixtures';
import { render } from '@testing-library/react';
import { createElement, type ReactElement } from 'react';
import { initialForm } from './agents/create/createState';
import { ConfirmStep } from './agents/create/steps/ConfirmStep';
import { MintedView } from './agents/create/steps/MintedView';
import './voice/libraryApi';

const library = { v1: { name: 'Narrator', voice_type: 'cloned' } };

/** What a screen shows after `prefix` on the line (an element of `selector`) that starts with it. */
function shownAfter(element: ReactElement, prefix: string, selector = 'div'): string | null {
  const { baseElement, unmount } = render(element);
  const line = [...baseElement.querySelectorAll(selector)].map((d) => d.textContent ?? '').find((t) => t.startsWith(prefix));
  unmount();
  return line === undefined ? null : line.slice(prefix.length).trim();
}
/** The text of the first element of `selector` on a screen. */
function shownIn(element: ReactElement, selector: string): string | null {
  const { baseElement, unmount } = render(element);
  const text = baseElement.querySelector(selector)?.textContent ?? null;
  unmount();
  return text;
}
const noop = () => undefined;
const listRow = (v: ReturnType<typeof velm>) =>
  createElement(VelmListRow, { velm: v, onDelete: noop, onSelect: noop, getAvatarPath: () => 'avatar.png', toggleSelection: noop });
const chatHeader = (v: ReturnType<typeof velm>) => createElement(ChatHeader, { velm: v, model: v.ai_model, userId: 'ada', dataDir: null });
const chatColumn = (v: ReturnType<typeof velm>, label: string) => {
  const { baseElement, unmount } = render(chatHeader(v));
  const column = [...baseElement.querySelectorAll('.chat-header-column')].find((c) => c.querySelector('.chat-header-label')?.textContent === label);
  const text = column?.querySelector('.chat-header-value')?.textContent ?? null;
  unmount();
  return text;
};
const created = (voiceModel: string | null, aiModel = 'gpt-4o-mini') => ({ ...initialForm(), name: 'Lyra', voiceModel: voiceModel ?? '', aiModel });

// Every screen that names a velm's voice, by the function it uses.
const voiceScreens: Array<[string, (value: string | null) => string]> = [
  ['velm card', (v) => getVoiceLabel(v, library)],
  ['dashboard list row', (v) => (v ? shownAfter(listRow(velm('v1', { voice_model: v })), 'Voice:', 'span') ?? '' : getVoiceLabel(v))],
  ['chat header', (v) => voiceDisplay(v)],
  ['chat header as drawn', (v) => chatColumn(velm('v1', { voice_model: v }), 'Voice')?.replace('🎤 ', '') ?? ''],
  ['group header', (v) => groupVoiceLabel(v)],
  ['system state and genesis views', (v) => voiceLabel(v)],
  ['creation summary', (v) => shownAfter(createElement(ConfirmStep, { form: created(v), broadcast: null, minting: false, error: null, onDiscardBroadcast: () => undefined }), 'Voice Model:') ?? ''],
  ['"Velm Minted!"', (v) => shownAfter(createElement(MintedView, { form: created(v), onDone: () => undefined }), 'Voice:') ?? ''],
];

describe('one label for one voice', () => {
  it.each([
    [null, 'Not set'],
    ['', 'Not set'],
    // A bare Kokoro or Qwen3 id names its engine as the full value does.
    ['bf_emma', 'Kokoro: Emma'],
    ['kokoro:bf_emma', 'Kokoro: Emma'],
    ['kokoro:af_nova', 'Kokoro: Nova'],
    ['am_onyx', 'Kokoro: Onyx'],
    ['Vivian', 'Qwen3: Vivian'],
    ['openai:nova', 'OpenAI: Nova'],
    ['elevenlabs:rachel:v2', 'ElevenLabs: Rachel'],
    ['qwen3:Uncle_Fu', 'Qwen3: Uncle Fu'],
    ['my_voice', 'My_voice'],
  ])('%j reads %j on every screen', (value, label) => {
    for (const [screen, label_of] of voiceScreens) expect([screen, label_of(value)]).toEqual([screen, label]);
  });

  it('a custom voice reads by its library name where the library is known, else by its id', () => {
    expect(voiceLabel('custom:v1', library)).toBe('✨ Narrator');
    expect(getVoiceLabel('custom:v1', library)).toBe('✨ Narrator');
    expect(voiceLabel('custom:gone', library)).toBe('✨ Custom: gone');
  });
});

// Every screen that names a velm's model, as it draws it where that is cheap to do, else by the
// function it uses. Model Settings names the model through the catalogue store, loaded here with
// the demo's catalogue, whose own labels differ ("GPT-4o mini").
const modelScreens: Array<[string, (id: string) => string | null]> = [
  ['velm card', getModelLabel],
  ['dashboard list row', (id) => shownAfter(listRow(velm('v1', { ai_model: id })), 'Model:', 'span')],
  ['roster', (id) => shownIn(createElement(RosterItem, { velm: velm('v1', { ai_model: id }), selected: false, active: false, onClick: noop }), '.roster-model')],
  ['chat header', (id) => chatColumn(velm('v1', { ai_model: id }), 'Model')?.replace('🤖 ', '') ?? null],
  ['peer conversation header', (id) => participants([velm('v1', { ai_model: id })], [], [], [])[0].model],
  ['creation summary', (id) => shownAfter(createElement(ConfirmStep, { form: created(null, id), broadcast: null, minting: false, error: null, onDiscardBroadcast: noop }), 'AI Model:')],
  ['"Velm Minted!"', (id) => shownAfter(createElement(MintedView, { form: created(null, id), onDone: noop }), 'AI:')],
  ['Model Settings, "Locked to:"', (id) => useModelsStore.getState().formatModelName(id)],
  ['Model Settings and editors, the model lists', (id) => Object.values(useModelsStore.getState().models).flat().find((m) => m.value === id)?.label ?? getModelLabel(id)],
  ['genesis block', (id) => shownAfter(createElement(GenesisView, { c: { ai_model: id } }), 'AI Model:')],
  ['system state identity', (id) => shownAfter(createElement(IdentityView, { data: { ai_model: id } }), 'AI Model', '.section-field')],
  ['a summary block', (id) => shownAfter(createElement(SummaryView, { c: { model_used: id } }), 'Model:')],
];

describe('one label for one model', () => {
  beforeAll(async () => {
    installFakeBridge({
      replies: {
        get_available_models: {
          result: {
            providers: [{ value: 'openai', label: 'OpenAI' }, { value: 'ollama', label: 'Ollama (local)' }],
            models: {
              openai: [{ value: 'gpt-4o-mini', label: 'GPT-4o mini' }, { value: 'o3', label: 'o3' }],
              ollama: [{ value: 'llama3.2', label: 'llama3.2' }, { value: 'phi4:14b', label: 'phi4' }],
            },
            defaults: {},
          },
        },
      },
    });
    await useModelsStore.getState().fetchModels();
    expect(useModelsStore.getState().isLoaded).toBe(true);
  });

  it.each([
    ['gpt-4o-mini', 'GPT-4o Mini'],
    ['llama3.2', 'Llama 3.2'],
    ['claude-sonnet-4-6-20260217', 'Claude Sonnet 4.6'],
    // Ids that the screens' former tables named each their own way.
    ['o3', 'O3 (Reasoning)'],
    ['gemini-3-flash-preview', 'Gemini 3 Flash'],
    ['phi4:14b', 'Phi-4 14B'],
    ['qwen3:235b', 'Qwen3 235B'],
    ['sonar', 'Sonar'],
  ])('%j reads %j on every screen', (id, label) => {
    for (const [screen, label_of] of modelScreens) expect([screen, label_of(id)]).toEqual([screen, label]);
  });

  it('a peer velm without a model names none', () => {
    expect(participants([velm('v1', { ai_model: '' })], [], [], [])[0].model).toBeNull();
  });
});


describe('texts that say what is', () => {
  it.each([
    ['Discover without a registry', NO_REGISTRY_TEXT, 'No Velm registry is set, so there are no Velms to discover.'],
    ['Send, "0.5abc" as typed', amountTypingProblem('0.5abc'), 'Invalid amount'],
    ['Send, "1,5" as typed', amountTypingProblem('1,5'), 'Invalid amount'],
    ['Send, "0." while typing', amountTypingProblem('0.'), null],
    ['Send, nothing typed', amountTypingProblem(''), null],
    // Midday UTC: the same date in every time zone the tests may run in.
    ['the card\'s back, "Born:", with the four-digit year', birthDate(Date.UTC(2025, 10, 7, 12) / 1000), 'Nov 7, 2025'],
  ])('%s: %j', (_what, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it.each([0, 1, 3, 12])('a peer turn numbered %i is labelled with that number, wherever it stands in the list', (n) => {
    const turn = { speaker_id: 'nova', speaker_name: 'Nova', message: 'Hi', turn_number: n } as ConversationTurn;
    const look = { color: '#00d4ff', avatar: null, mine: false };
    const body = { userId: 'ada', dataDir: '/data/ada', ownVelmId: null, onPictureLoad: () => undefined };
    const { container, unmount } = render(createElement(TurnBubble, { turn, look, body, typing: createElement('span') }));
    expect(container.querySelector('.p2p-turn-number')!.textContent).toBe(`Turn ${n}`);
    unmount();
  });
});
