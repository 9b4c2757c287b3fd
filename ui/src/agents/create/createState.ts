// The creation dialog's state and its reducer: the step, the form, the step's field errors, the
// voice provider picked, whether the user chose a key other than the wallet's, and the success.
import type { CommandArgs } from '../../shell/commands';

type MintArgs = CommandArgs<'prepare_velm_mint'>;

/** The form: the mint's own fields (the session's and the wallet's are added when it is sent). */
export type CreateVelmForm = Omit<MintArgs, 'userId' | 'userAddress' | 'password' | 'avatarFile' | 'avatarStyle'> & {
  avatarFile?: string;
  avatarStyle: string;
};

export const initialForm = (): CreateVelmForm => ({
  name: '',
  genesisPrompt: '',
  aiProvider: 'ollama',
  aiModel: 'deepseek-r1:8b',
  voiceModel: 'kokoro:af_heart',
  ownerPubkey: '',
  encryptGenesis: false,
  favoriteColor: '#00ff88',
  generateAvatar: false,
  avatarStyle: 'cyberpunk',
});

export const LAST_STEP = 5;

export interface CreateState {
  step: number;
  form: CreateVelmForm;
  fieldErrors: Record<string, string>;
  voiceProvider: string;
  /** The user chose to enter a key other than the connected wallet's. */
  differentKey: boolean;
  /** The wallet's key the key field holds (it goes with that wallet), or null. */
  walletKey: string | null;
  /** The user picked the model in the AI step (else the provider's default is the one minted). */
  modelPicked: boolean;
  minted: boolean;
}

export type CreateAction =
  | { type: 'change'; patch: Partial<CreateVelmForm> }
  /** A model picked in the AI step's list. */
  | { type: 'pickModel'; model: string }
  /** A provider picked in the AI step: its default model, until the user picks another. */
  | { type: 'pickProvider'; provider: string; model: string }
  /** "Next": the step's errors; the dialog moves on when there are none. */
  | { type: 'next'; errors: Record<string, string> }
  | { type: 'back' }
  | { type: 'voiceProvider'; provider: string }
  | { type: 'differentKey' }
  /** The connected wallet's key now (null: no wallet, or one that gave none). */
  | { type: 'walletKey'; key: string | null }
  | { type: 'minted' }
  /** A stored mint that went out in an earlier run: straight to the last step, where it is finalized. */
  | { type: 'resume'; name: string }
  /** Closing without a mint waiting: everything back to the start. */
  | { type: 'reset' };

export const initialState = (): CreateState => ({
  step: 1,
  form: initialForm(),
  fieldErrors: {},
  voiceProvider: 'kokoro',
  differentKey: false,
  walletKey: null,
  modelPicked: false,
  minted: false,
});

export function createReducer(state: CreateState, action: CreateAction): CreateState {
  switch (action.type) {
    case 'change':
      return { ...state, form: { ...state.form, ...action.patch } };
    case 'pickModel':
      return { ...state, modelPicked: true, form: { ...state.form, aiModel: action.model } };
    case 'pickProvider':
      return { ...state, modelPicked: false, form: { ...state.form, aiProvider: action.provider, aiModel: action.model } };
    case 'next':
      return {
        ...state,
        fieldErrors: action.errors,
        step: Object.keys(action.errors).length === 0 ? Math.min(LAST_STEP, state.step + 1) : state.step,
      };
    case 'back':
      return { ...state, step: state.step - 1 };
    case 'voiceProvider':
      return { ...state, voiceProvider: action.provider };
    case 'differentKey':
      return { ...state, differentKey: true, walletKey: null, form: { ...state.form, ownerPubkey: '' } };
    case 'walletKey': {
      // The wallet's key fills an empty field and follows its wallet: gone when it disconnects,
      // replaced when another connects. A key the user typed stays.
      const fromWallet = state.form.ownerPubkey === '' || state.form.ownerPubkey === state.walletKey;
      if (state.differentKey || !fromWallet) return state;
      const ownerPubkey = action.key ?? '';
      if (ownerPubkey === state.form.ownerPubkey && action.key === state.walletKey) return state;
      // A refusal of the empty field made before the key came no longer holds once it came.
      const { ownerPubkey: _refused, ...otherErrors } = state.fieldErrors;
      const fieldErrors = ownerPubkey !== '' && _refused !== undefined ? otherErrors : state.fieldErrors;
      return { ...state, walletKey: action.key, fieldErrors, form: { ...state.form, ownerPubkey } };
    }
    case 'minted':
      return { ...state, minted: true };
    case 'resume':
      return { ...initialState(), step: LAST_STEP, form: { ...initialForm(), name: action.name } };
    case 'reset':
      return initialState();
  }
}

/**
 * The model the AI step shows as chosen and the mint sends: the one the user picked while the
 * provider's list offers it, else the provider's default where the list offers that, else the
 * list's first model (a list still empty keeps what the form holds).
 */
export function chosenModel(picked: string | null, offered: readonly { value: string }[], providerDefault: string): string {
  const offers = (m: string) => m !== '' && offered.some((o) => o.value === m);
  if (picked !== null && offers(picked)) return picked;
  if (offers(providerDefault)) return providerDefault;
  return offered[0]?.value ?? picked ?? providerDefault;
}
