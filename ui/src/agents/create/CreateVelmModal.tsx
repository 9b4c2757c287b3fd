// The dialog "Create New Velm": five steps from name to minted velm. The velm is created only by
// minting: prepared by the backend, signed and broadcast by the owner's wallet, then finalized.
// The steps are parts of ./steps; the state is the step reducer of createState.ts with the mint
// (useMint) and the avatar's crop (useAvatarCrop).
import { useEffect, useReducer, useRef, useState } from 'react';
import { Dialog, focusableIn } from '../../common/Dialog';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import { submitOnEnter } from '../../common/submitOnEnter';
import { useAuthStore } from '../../shell/AuthStore';
import { useFeatureApi } from '../../shell/featureApis';
import { checkPinataConfigured } from '../pinataKey';
import { chosenModel, createReducer, initialState, LAST_STEP, type CreateVelmForm } from './createState';
import { AiStep } from './steps/AiStep';
import { AppearanceStep } from './steps/AppearanceStep';
import { BasicStep } from './steps/BasicStep';
import { ConfirmStep } from './steps/ConfirmStep';
import { CropDialog } from './steps/CropDialog';
import { MintedView } from './steps/MintedView';
import { VoiceWalletStep } from './steps/VoiceWalletStep';
import { creationDefaultVoice, creationFallbackDefaultModels, creationFallbackModels, creationFallbackProviders, stepErrors } from './tables';
import { useAvatarCrop } from './useAvatarCrop';
import { useMint } from './useMint';
import type { BroadcastMintRecord } from '../broadcasts';
import './create.css';
import { ClosingNotice } from '../../common/ClosingNotice';
import { useProgramClosing } from '../../shell/ClosingStore';

export type { CreateVelmForm } from './createState';

export interface CreateVelmModalProps {
  isOpen: boolean;
  onClose: () => void;
  /** The router's create handler; the dialog creates velms only by minting and never calls it. */
  onCreate: (data: unknown) => Promise<void>;
  /** Reloads the velm list (after a successful mint, when the dialog closes). */
  onReload?: () => void;
  /** A stored mint that went out but was never finalized: the dialog opens on its finalization. */
  resumeMint?: BroadcastMintRecord | null;
}

const STEP_TITLES = ['Basic Information', 'AI Configuration', 'Voice & Blockchain Configuration', 'Appearance', 'Confirm & Create'];

export function CreateVelmModal({ isOpen, onClose, onReload, resumeMint }: CreateVelmModalProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const catalogue = useFeatureApi('model-catalogue');
  const library = useFeatureApi('voice-library');
  const wallet = useFeatureApi('wallet-connection');
  const [state, dispatch] = useReducer(createReducer, undefined, initialState);
  const { step, fieldErrors, voiceProvider, differentKey, minted } = state;
  const change = (patch: Partial<CreateVelmForm>) => dispatch({ type: 'change', patch });
  const [pinata, setPinata] = useState<boolean | null>(null);
  const [pinataChecking, setPinataChecking] = useState(false);
  const closing = useProgramClosing();
  const useStore = catalogue.isLoaded && catalogue.providers.length > 0;
  const providerOptions = useStore ? catalogue.providers : creationFallbackProviders;
  const modelsOf = (p: string) => {
    const fromStore = catalogue.isLoaded ? catalogue.getModelsForProvider(p) : [];
    return fromStore.length > 0 ? fromStore : (creationFallbackModels[p] ?? []);
  };
  const defaultOf = (p: string) => (catalogue.isLoaded && catalogue.getDefaultModel(p)) || creationFallbackDefaultModels[p] || '';
  // The form as every step, the summary, the success view and the mint read it: its model is the
  // one the AI step shows as chosen, offered by the list of the provider now shown.
  const aiModel = chosenModel(state.modelPicked ? state.form.aiModel : null, modelsOf(state.form.aiProvider), defaultOf(state.form.aiProvider));
  const form = aiModel === state.form.aiModel ? state.form : { ...state.form, aiModel };
  // The velm just made, whose card takes the focus once "Done" closes the dialog.
  const [mintedId, setMintedId] = useState('');
  const mint = useMint({
    userId,
    password,
    form,
    wallet,
    onMinted: (velmId) => {
      setMintedId(velmId);
      dispatch({ type: 'minted' });
    },
  });
  const avatar = useAvatarCrop((path) => change({ avatarFile: path, generateAvatar: false }));

  // Opening: the catalogue once, and the pinning key's check.
  useEffect(() => {
    if (!isOpen) return;
    if (!catalogue.isLoaded) void catalogue.fetchModels();
    if (!userId || !password) return;
    let live = true;
    setPinataChecking(true);
    void checkPinataConfigured(userId, password).then((configured) => {
      if (!live) return;
      setPinata(configured);
      setPinataChecking(false);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- checked again only when the dialog opens or the account changes
  }, [isOpen, userId, password]);

  // Opened to finish a stored mint: its ids, at the last step, where "Retry Finalize" finalizes it.
  useEffect(() => {
    if (!isOpen || !resumeMint || (mint.broadcast?.pendingId === resumeMint.pendingId && mint.broadcast?.txid === resumeMint.txid) || mint.minting) return;
    mint.resume(resumeMint);
    dispatch({ type: 'resume', name: resumeMint.name });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- resumed once per stored mint the dialog is opened for
  }, [isOpen, resumeMint]);

  // The voice follows its provider's default.
  useEffect(() => {
    const d = creationDefaultVoice(voiceProvider, library);
    if (d !== null) change({ voiceModel: d });
  }, [voiceProvider, library]);

  // The wallet's key fills an empty key field unless the user chose another key, and goes with its wallet.
  useEffect(() => {
    if (isOpen) dispatch({ type: 'walletKey', key: wallet.publicKey || null });
  }, [isOpen, form.ownerPubkey, wallet.publicKey, differentKey]);

  // A new step puts the focus on its first field (the one that had it is gone with the old step).
  const body = useRef<HTMLDivElement>(null);
  const shownStep = useRef(step);
  useEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    const el = body.current;
    if (!el) return;
    const fields = focusableIn(el);
    (fields.find((f) => f.matches('input, select, textarea, [role=combobox], [aria-haspopup]')) ?? fields[0])?.focus();
  }, [step]);

  // A step that stays shows its first message where the eye is: the body scrolled to it.
  useEffect(() => {
    if (Object.keys(fieldErrors).length === 0) return;
    body.current?.querySelector('.create-field-error')?.scrollIntoView?.({ block: 'nearest' });
  }, [fieldErrors]);

  // Escape after something was entered asks before the draft is dropped.
  const [askingDiscard, setAskingDiscard] = useState(false);

  if (!isOpen) return null;

  const next = () =>
    dispatch({
      type: 'next',
      errors: stepErrors(step, {
        name: form.name,
        genesisPrompt: form.genesisPrompt,
        ownerPubkey: form.ownerPubkey,
        avatarFile: form.avatarFile,
        walletConnected: wallet.connected,
        pinataConfigured: pinata,
      }),
    });

  const close = () => {
    if (mint.locked) return;
    if (minted) {
      console.log('[Minting] Closing after successful minting - refreshing velm list');
      onReload?.();
    }
    // A broadcast mint that still waits for its finalization keeps the form, so it can be retried.
    if (!mint.broadcast) {
      dispatch({ type: 'reset' });
      mint.clearError();
    }
    onClose();
  };

  if (minted) return <MintedView form={form} velmId={mintedId} onDone={close} />;

  // What a close would drop: a step reached, a name or prompt typed, a picture being cropped (a
  // broadcast mint keeps its form, so nothing is dropped then).
  const entered = !mint.broadcast && (step > 1 || form.name !== '' || form.genesisPrompt !== '' || !!avatar.source);
  const escape = () => {
    if (mint.locked) return;
    if (entered) setAskingDiscard(true);
    else close();
  };

  const stepProps = { form, change, fieldErrors };
  const { locked, broadcast, minting } = mint;
  // Enter in a field moves on as "Next" does; on the last step it mints.
  const onEnter = submitOnEnter(
    () => (step < LAST_STEP ? next() : void mint.mint()),
    step < LAST_STEP || (!minting && !closing && (!!broadcast || wallet.connected)),
  );

  return (
    <Dialog className="create-overlay" label="Create New Velm" onClose={escape} busy={locked}>
      <GlassCard className="create-card">
        <div ref={body} className="create-body" onKeyDown={onEnter}>
        <h2>Create New Velm</h2>
        <div className="create-bars">
          {[1, 2, 3, 4, 5].map((i) => (
            <span key={i} className={`create-bar${i <= step ? ' is-lit' : ''}`} />
          ))}
        </div>
        <h3 className="create-step-title">{STEP_TITLES[step - 1]}</h3>

        {step === 1 && <BasicStep {...stepProps} />}
        {step === 2 && (
          <AiStep
            form={form}
            providers={providerOptions}
            models={modelsOf(form.aiProvider)}
            onProvider={(provider) => dispatch({ type: 'pickProvider', provider, model: defaultOf(provider) })}
            onModel={(model) => dispatch({ type: 'pickModel', model })}
          />
        )}
        {step === 3 && (
          <VoiceWalletStep
            {...stepProps}
            wallet={wallet}
            library={library}
            voiceProvider={voiceProvider}
            onVoiceProvider={(provider) => dispatch({ type: 'voiceProvider', provider })}
            keyFromWallet={!!wallet.publicKey && !differentKey}
            onDifferentKey={() => dispatch({ type: 'differentKey' })}
          />
        )}
        {step === 4 && <AppearanceStep {...stepProps} onChooseAvatar={() => void avatar.choose()} pinata={pinata} pinataChecking={pinataChecking} />}
        {step === 5 && <ConfirmStep
            form={form}
            broadcast={broadcast}
            minting={minting}
            finalizing={mint.finalizing}
            error={mint.error}
            onDiscardBroadcast={mint.discardBroadcast}
            resumed={!!resumeMint && broadcast?.pendingId === resumeMint.pendingId && broadcast?.txid === resumeMint.txid}
          />}
        </div>

        {step === LAST_STEP && <ClosingNotice />}
        <div className="modal-actions create-footer">
          <GlassButton variant="ghost" disabled={locked} title={locked ? 'Wait for the mint to finish' : undefined} onClick={close}>
            Cancel
          </GlassButton>
          {step > 1 && (
            <GlassButton variant="secondary" onClick={() => dispatch({ type: 'back' })}>
              Back
            </GlassButton>
          )}
          {step < LAST_STEP ? (
            <GlassButton onClick={next}>Next</GlassButton>
          ) : (
            <GlassButton
              loading={minting}
              disabled={minting || closing || (!broadcast && !wallet.connected)}
              title={!wallet.connected && !broadcast ? 'Connect your wallet first' : undefined}
              onClick={() => void mint.mint()}
            >
              {mint.progress || (broadcast ? (broadcast.unsure ? 'Finalize Mint' : 'Retry Finalize') : 'Create & Mint Velm')}
            </GlassButton>
          )}
        </div>
      </GlassCard>

      {avatar.source && <CropDialog source={avatar.source} cropping={avatar.cropping} onCancel={avatar.cancel} onApply={(area) => void avatar.apply(area)} />}
      {askingDiscard && (
        <Dialog label="Discard this velm?" role="alertdialog" onClose={() => setAskingDiscard(false)}>
          <GlassCard className="modal-card">
            <h2 className="modal-heading">Discard this velm?</h2>
            <p className="modal-text">The name, genesis prompt, choices and picture entered so far will be lost.</p>
            <div className="modal-actions">
              <GlassButton variant="secondary" onClick={() => setAskingDiscard(false)}>
                Keep Editing
              </GlassButton>
              <GlassButton
                variant="danger"
                onClick={() => {
                  setAskingDiscard(false);
                  close();
                }}
              >
                Discard
              </GlassButton>
            </div>
          </GlassCard>
        </Dialog>
      )}
    </Dialog>
  );
}
