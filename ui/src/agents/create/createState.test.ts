import { describe, expect, it } from 'vitest';
import { createReducer, initialState, type CreateState } from './createState';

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
});
