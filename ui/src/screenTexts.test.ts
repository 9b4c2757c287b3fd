// One label for one value across the screens, and the texts that say what is: each row names the
// screen, what it shows and the text it must show.
import { describe, expect, it } from 'vitest';
import { getListVoiceLabel, getVoiceLabel } from './common/velmLabels';
import { voiceLabel } from './common/voiceLabel';
import { voiceDisplay } from './conversations/chat/ChatHeader';
import { voiceLabel as groupVoiceLabel } from './conversations/group/text';
import { TurnBubble } from './peers/P2PParts';
import { NO_REGISTRY_TEXT } from './relationships/connect/DiscoverList';
import { amountTypingProblem } from './wallet/tab/amount';
import type { ConversationTurn } from './shell/generated/commands';
import { getListModelLabel, getModelLabel } from './common/velmLabels';
import { modelDisplayName } from './common/modelDisplayName';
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

/** What a screen shows after `prefix` on the line that starts with it. */
function shownAfter(element: ReactElement, prefix: string): string | null {
  const { baseElement, unmount } = render(element);
  const line = [...baseElement.querySelectorAll('div')].map((d) => d.textContent ?? '').find((t) => t.startsWith(prefix));
  unmount();
  return line === undefined ? null : line.slice(prefix.length).trim();
}
const created = (voiceModel: string | null) => ({ ...initialForm(), name: 'Lyra', voiceModel: voiceModel ?? '' });

// Every screen that names a velm's voice, by the function it uses.
const voiceScreens: Array<[string, (value: string | null) => string]> = [
  ['velm card', (v) => getVoiceLabel(v, library)],
  ['dashboard list row', (v) => getListVoiceLabel(v, library)],
  ['chat header', (v) => voiceDisplay(v)],
  ['group header', (v) => groupVoiceLabel(v)],
  ['system state and genesis views', (v) => voiceLabel(v)],
  ['creation summary', (v) => shownAfter(createElement(ConfirmStep, { form: created(v), broadcast: null, minting: false, error: null, onDiscardBroadcast: () => undefined }), 'Voice Model:') ?? ''],
  ['"Velm Minted!"', (v) => shownAfter(createElement(MintedView, { form: created(v), onDone: () => undefined }), 'Voice:') ?? ''],
];

describe('one label for one voice', () => {
  // A voice stored with its provider, as every velm of the demo is, reads alike on every screen.
  it.each([
    ['kokoro:bf_emma', 'Kokoro: Emma'],
    ['kokoro:af_nova', 'Kokoro: Nova'],
    ['kokoro:af_heart', 'Kokoro: Heart'],
    ['openai:nova', 'OpenAI: Nova'],
    ['qwen3:Uncle_Fu', 'Qwen3: Uncle Fu'],
  ])('%j reads %j on every screen', (value, label) => {
    for (const [screen, label_of] of voiceScreens) expect([screen, label_of(value)]).toEqual([screen, label]);
  });

  // Where the card's and the list row's own rules name a value otherwise: a value without its
  // provider shows as it is stored there. No voice reads "Not set" everywhere.
  it.each([
    [null, 'Not set', 'Not set'],
    ['', 'Not set', 'Not set'],
    ['bf_emma', 'bf_emma', 'Emma'],
    ['am_onyx', 'am_onyx', 'Onyx'],
    ['my_voice', 'my_voice', 'My_voice'],
  ])('%j reads %j on the card and the list row, %j elsewhere', (value, cardLabel, label) => {
    for (const [screen, label_of] of voiceScreens) {
      const expected = screen === 'velm card' || screen === 'dashboard list row' ? cardLabel : label;
      expect([screen, label_of(value)]).toEqual([screen, expected]);
    }
  });

  it('a custom voice reads by its library name where the library is known, else by its id', () => {
    expect(voiceLabel('custom:v1', library)).toBe('✨ Narrator');
    expect(getVoiceLabel('custom:v1', library)).toBe('✨ Narrator');
    expect(getListVoiceLabel('custom:v1', library)).toBe('✨ Custom: v1');
    expect(voiceLabel('custom:gone', library)).toBe('✨ Custom: gone');
  });
});

// Every screen that names a velm's model, by the function it uses.
const modelScreens: Array<[string, (id: string) => string | null]> = [
  ['velm card', getModelLabel],
  ['dashboard list row', getListModelLabel],
  ['roster, chat and group headers, genesis view', modelDisplayName],
  ['peer conversation header', (id) => participants([velm('v1', { ai_model: id })], [], [], [])[0].model],
];

describe('one label for one model', () => {
  it.each([
    ['gpt-4o-mini', 'GPT-4o Mini'],
    ['llama3.2', 'Llama 3.2'],
    ['claude-sonnet-4-6-20260217', 'Claude Sonnet 4.6'],
    ['claude-sonnet-4-5-20250929', 'Claude Sonnet 4.5'],
  ])('%j reads %j on every screen', (id, label) => {
    for (const [screen, label_of] of modelScreens) expect([screen, label_of(id)]).toEqual([screen, label]);
  });

  it('the creation summary and "Velm Minted!" name the provider and the model by their labels', () => {
    const form = { ...created('kokoro:bf_emma'), aiProvider: 'ollama', aiModel: 'llama3.2' };
    expect(shownAfter(createElement(ConfirmStep, { form, broadcast: null, minting: false, error: null, onDiscardBroadcast: () => undefined }), 'AI Model:')).toBe('Ollama (Local) - Llama 3.2');
    expect(shownAfter(createElement(MintedView, { form, onDone: () => undefined }), 'AI:')).toBe('Ollama (Local) / Llama 3.2');
    const other = { ...form, aiProvider: 'openai', aiModel: 'o3' };
    expect(shownAfter(createElement(MintedView, { form: other, onDone: () => undefined }), 'AI:')).toBe('OpenAI / O3 (Reasoning)');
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
    ['the card\'s back, "Born:", with the two-digit year', birthDate(Date.UTC(2025, 10, 7, 12) / 1000), 'Nov 7, 25'],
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
