import { describe, expect, it } from 'vitest';
import { chosenModel, createReducer, initialState, type CreateState } from './createState';

const at = (step: number, over: Partial<CreateState> = {}): CreateState => ({ ...initialState(), step, ...over });

describe('the creation dialog step reducer', () => {
  it.each([
    ['moves on without errors', at(2), {}, 3],
    ['stays with errors and keeps them', at(1), { name: 'Name is required' }, 1],
    ['stops at the last step', at(5), {}, 5],
  ])('"Next" %s', (_name, state, errors, step) => {
    const next = createReducer(state, { type: 'next', errors });
    expect(next.step).toBe(step);
    expect(next.fieldErrors).toEqual(errors);
  });

  it('choosing another key empties the key field; a reset brings back every start value', () => {
    const chosen = createReducer(at(3, { form: { ...initialState().form, ownerPubkey: '02ab' } }), { type: 'differentKey' });
    expect(chosen.differentKey).toBe(true);
    expect(chosen.form.ownerPubkey).toBe('');
    const minted = createReducer(createReducer(chosen, { type: 'voiceProvider', provider: 'openai' }), { type: 'minted' });
    expect(createReducer(minted, { type: 'reset' })).toEqual(initialState());
  });

  const K1 = '02' + 'ab'.repeat(32);
  const K2 = '03' + 'cd'.repeat(32);
  it('the wallet\'s key coming after a Next that found the field empty takes that refusal away, and only that one', () => {
    const refused = at(3, { fieldErrors: { ownerPubkey: 'BCH public key is required for Velm wallet and NFT minting', voiceModel: 'x' } });
    expect(createReducer(refused, { type: 'walletKey', key: K1 }).fieldErrors).toEqual({ voiceModel: 'x' });
    expect(createReducer(refused, { type: 'walletKey', key: null }).fieldErrors).toEqual(refused.fieldErrors);
  });
  const keyed = (ownerPubkey: string, over: Partial<CreateState> = {}) => at(3, { form: { ...initialState().form, ownerPubkey }, ...over });
  it.each([
    ['an empty field takes the wallet\'s key', keyed(''), K1, K1],
    ['a disconnect takes the wallet\'s key away with it', keyed(K1, { walletKey: K1 }), null, ''],
    ['another wallet brings its own key', keyed(K1, { walletKey: K1 }), K2, K2],
    ['a key the user typed stays over a disconnect', keyed(K2), null, K2],
    ['a key the user typed stays when a wallet connects', keyed(K2), K1, K2],
    ['"Use a different key" keeps the typed key from the wallet', keyed(K2, { differentKey: true }), K1, K2],
    ['no wallet and an empty field stay so', keyed(''), null, ''],
  ])('the key field: %s', (_name, state, key, shown) => {
    expect(createReducer(state, { type: 'walletKey', key }).form.ownerPubkey).toBe(shown);
  });
});

describe('the model the dialog mints', () => {
  const offered = [{ value: 'llama3.2' }, { value: 'mistral:7b' }];
  it.each([
    ['a pick the list offers', 'mistral:7b', offered, 'llama3.2', 'mistral:7b'],
    ['no pick: the provider default', null, offered, 'llama3.2', 'llama3.2'],
    ['a pick no longer offered: the default', 'deepseek-r1:8b', offered, 'llama3.2', 'llama3.2'],
    ['a default the list does not offer: its first model', null, offered, 'deepseek-r1:8b', 'llama3.2'],
    ['an empty list keeps the pick', 'gpt-5.4', [], 'gpt-4o', 'gpt-5.4'],
    ['an empty list and no pick: the default', null, [], 'gpt-4o', 'gpt-4o'],
  ] as const)('%s', (_name, picked, list, providerDefault, expected) => {
    expect(chosenModel(picked, list, providerDefault)).toBe(expected);
  });

  it('a provider picked drops the model picked before; a reset forgets the pick', () => {
    const picked = createReducer(at(2), { type: 'pickModel', model: 'mistral:7b' });
    expect(picked.modelPicked).toBe(true);
    const other = createReducer(picked, { type: 'pickProvider', provider: 'openai', model: 'gpt-4o' });
    expect(other).toMatchObject({ modelPicked: false, form: { aiProvider: 'openai', aiModel: 'gpt-4o' } });
    expect(createReducer(picked, { type: 'reset' }).modelPicked).toBe(false);
  });
});
