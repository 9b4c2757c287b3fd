// The dialog "Create New Velm": five steps from name to minted velm. The velm is created only by
// minting: prepared by the backend, signed and broadcast by the owner's wallet, then finalized.
import { useEffect, useMemo, useRef, useState } from 'react';
import Cropper, { type Area } from 'react-easy-crop';
import { GlassButton } from '../../common/GlassButton';
import { GlassCard } from '../../common/GlassCard';
import { GlassInput } from '../../common/GlassInput';
import { SelectList } from '../../common/SelectList';
import { getVoiceGenderSuffix } from '../../common/velmLabels';
import { useAuthStore } from '../../shell/AuthStore';
import { convertFileSrc, errorText, openDialog } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { Slot } from '../../shell/slots';
import {
  COMPRESSED_PUBKEY,
  creationDefaultVoice,
  creationFallbackDefaultModels,
  creationFallbackModels,
  creationFallbackProviders,
  creationGenderSuffix,
  creationVoiceLabel,
  creationVoiceOptions,
  creationVoiceProviderList,
  mintErrorText,
  stepErrors,
  VOICE_HELP,
} from './tables';
import { checkPinataConfigured } from '../pinataKey';
import { cropAvatarImage } from './crop';
import './create.css';
import { useFeatureApi } from '../../shell/featureApis';

export interface CreateVelmModalProps {
  isOpen: boolean;
  onClose: () => void;
  /** The router's create handler; the dialog creates velms only by minting and never calls it. */
  onCreate: (data: unknown) => Promise<void>;
  /** Reloads the velm list (after a successful mint, when the dialog closes). */
  onReload?: () => void;
}

export interface CreateVelmForm {
  name: string;
  genesisPrompt: string;
  aiProvider: string;
  aiModel: string;
  voiceModel: string;
  ownerPubkey: string;
  encryptGenesis: boolean;
  favoriteColor: string;
  avatarFile?: string;
  generateAvatar: boolean;
  avatarStyle: string;
}

const initialForm = (): CreateVelmForm => ({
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

const STEP_TITLES = ['Basic Information', 'AI Configuration', 'Voice & Blockchain Configuration', 'Appearance', 'Confirm & Create'];
const CELEBRATION = ['✨', '🎉', '🎊', '⭐', '💫', '🌟'];

/** A mint whose transaction went out but whose finalization has not answered yes yet. */
interface BroadcastMint {
  pendingId: string;
  txid: string;
}

interface PrepareReply {
  pending_id: string;
  velm_id?: string;
  wc_transaction: string;
}

const shortAddress = (a: string) => (a.length > 30 ? `${a.slice(0, 20)}...${a.slice(-8)}` : a);

export function CreateVelmModal({ isOpen, onClose, onReload }: CreateVelmModalProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const catalogue = useFeatureApi('model-catalogue');
  const library = useFeatureApi('voice-library');
  const wallet = useFeatureApi('wallet-connection');
  const [form, setForm] = useState<CreateVelmForm>(initialForm);
  const [step, setStep] = useState(1);
  const [minting, setMinting] = useState(false);
  const [minted, setMinted] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [voiceProvider, setVoiceProvider] = useState('kokoro');
  const [voiceOpen, setVoiceOpen] = useState(false);
  const [pinata, setPinata] = useState<boolean | null>(null);
  const [pinataChecking, setPinataChecking] = useState(false);
  const [differentKey, setDifferentKey] = useState(false);
  const [cropSource, setCropSource] = useState<string | null>(null);
  const [crop, setCrop] = useState({ x: 0, y: 0 });
  const [zoom, setZoom] = useState(1);
  const [cropArea, setCropArea] = useState<Area | null>(null);
  const [cropping, setCropping] = useState(false);
  const [broadcast, setBroadcast] = useState<BroadcastMint | null>(null);
  // From the signing request until the finalization answers, the dialog cannot close.
  const [locked, setLocked] = useState(false);
  const voiceButton = useRef<HTMLButtonElement>(null);
  const voiceList = useRef<HTMLDivElement>(null);

  const set = <K extends keyof CreateVelmForm>(key: K, value: CreateVelmForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const useStore = catalogue.isLoaded && catalogue.providers.length > 0;
  const providerOptions = useStore ? catalogue.providers : creationFallbackProviders;
  const modelsOf = (p: string) => {
    const fromStore = catalogue.isLoaded ? catalogue.getModelsForProvider(p) : [];
    return fromStore.length > 0 ? fromStore : (creationFallbackModels[p] ?? []);
  };
  const defaultOf = (p: string) => (catalogue.isLoaded && catalogue.getDefaultModel(p)) || creationFallbackDefaultModels[p] || '';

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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, userId, password]);

  // The store's default for the provider wins once it is known.
  useEffect(() => {
    const d = catalogue.isLoaded ? catalogue.getDefaultModel(form.aiProvider) : '';
    if (d) set('aiModel', d);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [form.aiProvider, catalogue.isLoaded]);

  // The voice follows its provider's default.
  useEffect(() => {
    const d = creationDefaultVoice(voiceProvider, library);
    if (d !== null) set('voiceModel', d);
  }, [voiceProvider, library]);

  // The wallet's key fills an empty key field unless the user chose another key.
  useEffect(() => {
    if (isOpen && !form.ownerPubkey && wallet.publicKey && !differentKey) set('ownerPubkey', wallet.publicKey);
  }, [isOpen, form.ownerPubkey, wallet.publicKey, differentKey]);

  useEffect(() => {
    if (!voiceOpen) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!voiceButton.current?.contains(t) && !voiceList.current?.contains(t)) setVoiceOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [voiceOpen]);

  const celebration = useMemo(
    () =>
      Array.from({ length: 20 }, () => ({
        emoji: CELEBRATION[Math.floor(Math.random() * CELEBRATION.length)],
        left: Math.random() * 100,
        top: Math.random() * 100,
        delay: Math.random() * 2,
        duration: 1 + Math.random() * 2,
        size: 12 + Math.random() * 16,
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [minted],
  );

  if (!isOpen) return null;

  const next = () => {
    const errors = stepErrors(step, {
      name: form.name,
      genesisPrompt: form.genesisPrompt,
      ownerPubkey: form.ownerPubkey,
      avatarFile: form.avatarFile,
      walletConnected: wallet.connected,
      pinataConfigured: pinata,
    });
    setFieldErrors(errors);
    if (Object.keys(errors).length === 0) setStep((s) => Math.min(5, s + 1));
  };

  const close = () => {
    if (locked) return;
    if (minted) {
      console.log('[Minting] Closing after successful minting - refreshing velm list');
      onReload?.();
    }
    // A broadcast mint that still waits for its finalization keeps the form, so it can be retried.
    if (!broadcast) {
      setForm(initialForm());
      setVoiceProvider('kokoro');
      setStep(1);
      setMinted(false);
      setFieldErrors({});
      setError(null);
      setDifferentKey(false);
    }
    onClose();
  };

  const finalize = async (mint: BroadcastMint) => {
    setProgress('Finalizing...');
    const velm = await command('finalize_velm_mint', { userId, pendingId: mint.pendingId, mintTxid: mint.txid, password });
    console.log('[Minting] Velm created via WC covenant:', velm.velm_id);
    setBroadcast(null);
    setProgress('');
    setMinted(true);
  };

  const mint = async () => {
    if (!broadcast && (!wallet.connected || !wallet.address)) {
      setError('Please connect your wallet first');
      return;
    }
    setMinting(true);
    setError(null);
    try {
      if (broadcast) {
        // Retry the finalization of the mint that went out: the same ids, nothing prepared anew.
        setLocked(true);
        await finalize(broadcast);
      } else {
        setProgress('Preparing transaction...');
        const prepared = (await command('prepare_velm_mint', {
          userId,
          name: form.name,
          genesisPrompt: form.genesisPrompt,
          aiProvider: form.aiProvider,
          aiModel: form.aiModel,
          voiceModel: form.voiceModel || '',
          ownerPubkey: form.ownerPubkey,
          userAddress: wallet.address ?? '',
          password,
          encryptGenesis: form.encryptGenesis,
          favoriteColor: form.favoriteColor,
          avatarFile: form.avatarFile ?? null,
          generateAvatar: false,
          avatarStyle: 'cyberpunk',
        })) as PrepareReply;
        console.log('[Minting] WC transaction prepared:', prepared.velm_id);
        setProgress('Approve in your wallet...');
        setLocked(true);
        const session = wallet.getSessionForVelm(form.ownerPubkey);
        const answer = session
          ? await wallet.signTransactionWith(session.topic, prepared.wc_transaction)
          : await wallet.signTransaction(prepared.wc_transaction);
        if (!answer?.signedTransactionHash) throw new Error('Wallet did not return a transaction hash');
        console.log('[Minting] Transaction broadcast:', answer.signedTransactionHash);
        const out = { pendingId: prepared.pending_id, txid: answer.signedTransactionHash };
        setBroadcast(out);
        await finalize(out);
      }
    } catch (e) {
      console.error('Failed to create velm:', e);
      setError(mintErrorText(errorText(e)));
      setProgress('');
    } finally {
      setLocked(false);
      setMinting(false);
    }
  };

  const discardBroadcast = () => {
    if (!broadcast) return;
    const sure = window.confirm(
      `The mint transaction ${broadcast.txid} was already broadcast.\n\nMinting again prepares a new mint and pays a second fee. Discard the unfinished mint?`,
    );
    if (sure) {
      setBroadcast(null);
      setError(null);
    }
  };

  const chooseAvatar = async () => {
    try {
      const picked = await openDialog({ multiple: false, filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp'] }] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      setCrop({ x: 0, y: 0 });
      setZoom(1);
      setCropArea(null);
      setCropSource(convertFileSrc(path));
    } catch (e) {
      console.error('Error opening file dialog:', errorText(e));
    }
  };

  const applyCrop = async () => {
    if (!cropSource || !cropArea) return;
    setCropping(true);
    try {
      const base64Data = await cropAvatarImage(cropSource, cropArea);
      const path = (await command('save_cropped_avatar', { base64Data })) as string;
      setForm((f) => ({ ...f, avatarFile: path, generateAvatar: false }));
      setCropSource(null);
    } catch (e) {
      console.error('Failed to crop avatar:', errorText(e));
    } finally {
      setCropping(false);
    }
  };

  const keyValid = COMPRESSED_PUBKEY.test(form.ownerPubkey.trim());
  const keyFromWallet = !!wallet.publicKey && !differentKey;
  const fieldError = (key: string) => (fieldErrors[key] ? <div className="create-field-error">{fieldErrors[key]}</div> : null);
  const voiceSuffix = form.voiceModel.startsWith('google:') ? '' : creationGenderSuffix(form.voiceModel, getVoiceGenderSuffix);

  if (minted) {
    const voiceId = form.voiceModel.split(':')[1] ?? form.voiceModel;
    return (
      <div className="modal-overlay create-overlay" role="dialog" aria-label="Velm Minted!">
        <GlassCard className="create-card create-success">
          {celebration.map((c, i) => (
            <span
              key={i}
              className="create-confetti"
              style={{ left: `${c.left}%`, top: `${c.top}%`, animationDelay: `${c.delay}s`, animationDuration: `${c.duration}s`, fontSize: c.size }}
            >
              {c.emoji}
            </span>
          ))}
          <div className="create-success-icon">🎉</div>
          <h2>Velm Minted!</h2>
          <p>
            Welcome to the world, <strong>{form.name}</strong>!
          </p>
          <div
            className="create-success-card"
            style={{
              background: `linear-gradient(135deg, ${form.favoriteColor}22, transparent)`,
              border: `2px solid ${form.favoriteColor}66`,
              boxShadow: `0 0 30px ${form.favoriteColor}33`,
            }}
          >
            <div className="create-success-avatar" style={{ borderColor: form.favoriteColor, boxShadow: `0 0 20px ${form.favoriteColor}` }}>
              {form.avatarFile ? <img src={convertFileSrc(form.avatarFile)} alt={form.name} /> : form.generateAvatar ? '✨' : '🤖'}
            </div>
            <div className="create-success-name">{form.name}</div>
            <div>
              AI: {form.aiProvider} / {form.aiModel}
            </div>
            <div>Voice: {voiceId}</div>
          </div>
          <div className="create-badge">
            <img src="/bitcoin_cash_logo.svg" alt="BCH" /> NFT Minted on Bitcoin Cash
          </div>
          <p>Your new Velm is ready to chat! Their identity is now permanently recorded on the blockchain.</p>
          <GlassButton onClick={close}>Done</GlassButton>
        </GlassCard>
      </div>
    );
  }

  return (
    <div className="modal-overlay create-overlay" role="dialog" aria-label="Create New Velm">
      <GlassCard className="create-card">
        <h2>Create New Velm</h2>
        <div className="create-bars">
          {[1, 2, 3, 4, 5].map((i) => (
            <span key={i} className={`create-bar${i <= step ? ' is-lit' : ''}`} />
          ))}
        </div>
        <h3 className="create-step-title">{STEP_TITLES[step - 1]}</h3>

        {step === 1 && (
          <div className="create-step">
            <GlassInput label="Velm Name *" placeholder="e.g., Athena, Hermes, Apollo..." value={form.name} onChange={(e) => set('name', e.target.value)} />
            {fieldError('name')}
            <label className="modal-field">
              Genesis Prompt *
              <textarea
                className="glass-input"
                rows={5}
                placeholder="Describe your Velm's purpose, personality, and expertise..."
                value={form.genesisPrompt}
                onChange={(e) => set('genesisPrompt', e.target.value)}
              />
            </label>
            {fieldError('genesisPrompt')}
          </div>
        )}

        {step === 2 && (
          <div className="create-step">
            <label className="modal-field">
              AI Provider
              <SelectList
                value={form.aiProvider}
                options={providerOptions}
                onChange={(p) => setForm((f) => ({ ...f, aiProvider: p, aiModel: defaultOf(p) }))}
              />
            </label>
            <label className="modal-field" data-picker="model">
              AI Model
              <SelectList value={form.aiModel} options={modelsOf(form.aiProvider)} onChange={(m) => set('aiModel', m)} expanded visibleRows={8} />
            </label>
          </div>
        )}

        {step === 3 && (
          <div className="create-step">
            <label className="modal-field">
              Voice Provider
              <SelectList value={voiceProvider} options={creationVoiceProviderList(Object.keys(library).length > 0)} onChange={setVoiceProvider} />
            </label>
            <div className="modal-field">
              Voice
              <button ref={voiceButton} type="button" className="glass-input create-voice-button" onClick={() => setVoiceOpen((o) => !o)}>
                {creationVoiceLabel(form.voiceModel)}
                {form.voiceModel ? voiceSuffix : ''}
                <span className={`create-voice-arrow${voiceOpen ? ' is-open' : ''}`}>▾</span>
              </button>
              {voiceOpen && (
                <div ref={voiceList} className="create-voice-list glass-card" role="listbox">
                  {voiceProvider === 'custom' && Object.keys(library).length === 0 ? (
                    <div className="create-voice-empty">No custom voices yet. Create one in Settings → Custom Voices.</div>
                  ) : (
                    creationVoiceOptions(voiceProvider, library).map((group, gi) => (
                      <div key={gi}>
                        {group.heading && <div className="create-voice-heading">{group.heading}</div>}
                        {group.rows.map((row) => (
                          <button
                            key={row.value}
                            type="button"
                            role="option"
                            aria-selected={row.value === form.voiceModel}
                            className={`create-voice-row${row.value === form.voiceModel ? ' is-current' : ''}`}
                            onClick={() => {
                              set('voiceModel', row.value);
                              setVoiceOpen(false);
                            }}
                          >
                            {row.label}
                            {row.suffixKey && voiceProvider !== 'elevenlabs' ? creationGenderSuffix(row.suffixKey, getVoiceGenderSuffix) : ''}
                            {row.detail && <span className="create-voice-detail">{row.detail}</span>}
                          </button>
                        ))}
                      </div>
                    ))
                  )}
                </div>
              )}
              <div className="create-help">{VOICE_HELP[voiceProvider]}</div>
            </div>
            <div className="create-wallet-box glass-card">
              <strong>Connect Wallet *</strong>
              <p>Your wallet signs the mint transaction. Your public key is detected automatically.</p>
              <p className="create-help">Supported: Cashonize, Paytaca, Zapit, Electron Cash</p>
              <Slot name="wallet-connect-panel" />
              {wallet.connected && wallet.address && <p className="font-mono">Connected: {shortAddress(wallet.address)}</p>}
            </div>
            <label className="modal-field">
              <span>
                Your BCH Public Key *{' '}
                {wallet.recoveringPubkey ? (
                  <em>(verifying with wallet...)</em>
                ) : wallet.publicKeySource === 'wallet' ? (
                  <em>(provided by wallet)</em>
                ) : wallet.publicKeySource === 'recovered' ? (
                  <em>(verified from wallet)</em>
                ) : null}
              </span>
              <input
                className="glass-input font-mono"
                placeholder={wallet.connected ? 'Detecting from wallet...' : 'Connect your wallet above'}
                value={form.ownerPubkey}
                readOnly={keyFromWallet}
                onChange={(e) => set('ownerPubkey', e.target.value)}
              />
            </label>
            {keyFromWallet && (
              <button
                type="button"
                className="create-link"
                onClick={() => {
                  setDifferentKey(true);
                  set('ownerPubkey', '');
                }}
              >
                Use a different key
              </button>
            )}
            {wallet.connected && !wallet.publicKey && !wallet.recoveringPubkey && (
              <p className="create-help">
                Automatic key detection was not supported by your wallet. Enter your compressed public key manually (66 hex characters starting with 02 or 03).
              </p>
            )}
            {!wallet.connected && <p className="create-help">Connect your wallet above to auto-detect your public key.</p>}
            {fieldError('ownerPubkey')}
            {keyValid && (
              <div className="create-key-box">
                <strong>This public key will:</strong>
                <div>• Receive the Velm's NFT (token-aware address derived automatically)</div>
                <div>• Control the Velm's wallet (owner can withdraw without Velm approval)</div>
                <div>• Co-sign any spending the Velm proposes</div>
              </div>
            )}
            <label className="create-check">
              <input type="checkbox" checked={form.encryptGenesis} onChange={(e) => set('encryptGenesis', e.target.checked)} /> Encrypt Genesis Block
            </label>
            <p className="create-help">
              If enabled, the genesis prompt will be encrypted and only visible when unlocked with your password. The private key is always encrypted.
            </p>
          </div>
        )}

        {step === 4 && (
          <div className="create-step">
            <label className="modal-field">
              Favorite Color (for glow effects)
              <span className="create-color">
                <input type="color" value={form.favoriteColor} onChange={(e) => set('favoriteColor', e.target.value)} />
                <input className="glass-input font-mono" placeholder="#00ff88" value={form.favoriteColor} onChange={(e) => set('favoriteColor', e.target.value)} />
              </span>
            </label>
            <div className="modal-field">
              Avatar
              <button type="button" className="glass-input create-avatar-button" onClick={chooseAvatar}>
                {form.avatarFile ? (
                  <>
                    Avatar Selected <span className="create-help font-mono">{form.avatarFile}</span>
                  </>
                ) : (
                  <>📁 Upload Avatar Image</>
                )}
              </button>
              {form.avatarFile && (
                <button type="button" className="create-link" onClick={() => setForm((f) => ({ ...f, avatarFile: undefined }))}>
                  Remove uploaded file
                </button>
              )}
            </div>
            {pinataChecking ? (
              <div className="create-help">Checking IPFS configuration...</div>
            ) : pinata === false ? (
              <div className="create-pinata is-missing">
                <strong>Pinata IPFS API Key Required</strong>
                <p>Avatar images must be uploaded to IPFS. Please configure your Pinata API key in the Settings tab before creating a Velm.</p>
              </div>
            ) : pinata === true ? (
              <div className="create-pinata">Pinata IPFS configured - avatar will be uploaded to IPFS</div>
            ) : null}
            {fieldError('avatar')}
          </div>
        )}

        {step === 5 && (
          <div className="create-step">
            <div className="create-summary glass-card">
              <div>
                <span>Name:</span> {form.name}
              </div>
              <div>
                <span>AI Model:</span> {form.aiProvider} - {form.aiModel}
              </div>
              <div>
                <span>Voice Model:</span> {form.voiceModel}
              </div>
              <div>
                <span>Owner Public Key:</span> <span className="font-mono">{form.ownerPubkey}</span>
                <div className="create-help">NFT address will be derived automatically</div>
              </div>
              <div>
                <span>Encrypt Genesis:</span> {form.encryptGenesis ? 'Yes' : 'No'}
              </div>
              <div>
                <span>Genesis Prompt:</span> {form.genesisPrompt}
              </div>
              <div>
                <span>Avatar:</span> Uploaded
              </div>
            </div>
            <p className="create-help">
              Your connected wallet will sign the mint transaction. This creates your Velm's identity as an immutable NFT on Bitcoin Cash via the on-chain covenant.
            </p>
            {broadcast && (
              <div className="create-pending">
                The mint transaction <span className="font-mono">{broadcast.txid}</span> was broadcast but the velm is not finalized yet.
                "Retry Finalize" asks the backend again with the same ids; nothing is paid twice.
                <button type="button" className="create-link" disabled={minting} onClick={discardBroadcast}>
                  Discard and mint again
                </button>
              </div>
            )}
            {error && (
              <pre className="create-error" data-field="mint-error">
                {error}
              </pre>
            )}
          </div>
        )}

        <div className="modal-actions">
          <GlassButton variant="ghost" disabled={locked} title={locked ? 'Wait for the mint to finish' : undefined} onClick={close}>
            Cancel
          </GlassButton>
          {step > 1 && (
            <GlassButton variant="secondary" onClick={() => setStep((s) => s - 1)}>
              Back
            </GlassButton>
          )}
          {step < 5 ? (
            <GlassButton onClick={next}>Next</GlassButton>
          ) : (
            <GlassButton
              loading={minting}
              disabled={minting || (!broadcast && !wallet.connected)}
              title={!wallet.connected && !broadcast ? 'Connect your wallet first' : undefined}
              onClick={mint}
            >
              {minting && '⚙️ '}
              {progress || (broadcast ? 'Retry Finalize' : 'Create & Mint Velm')}
            </GlassButton>
          )}
        </div>
      </GlassCard>

      {cropSource && (
        <div className="modal-overlay create-crop-overlay" role="dialog" aria-label="Crop Avatar">
          <GlassCard className="create-crop-card">
            <h3>Crop Avatar</h3>
            <div className="create-crop-area">
              <Cropper
                image={cropSource}
                crop={crop}
                zoom={zoom}
                aspect={1}
                cropShape="round"
                showGrid={false}
                onCropChange={setCrop}
                onZoomChange={setZoom}
                onCropComplete={(_, pixels) => setCropArea(pixels)}
              />
            </div>
            <label className="modal-field">
              Zoom
              <input type="range" min={1} max={3} step={0.1} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} />
            </label>
            <div className="modal-actions">
              <GlassButton variant="ghost" onClick={() => setCropSource(null)}>
                Cancel
              </GlassButton>
              <GlassButton loading={cropping} onClick={applyCrop}>
                Apply Crop
              </GlassButton>
            </div>
          </GlassCard>
        </div>
      )}
    </div>
  );
}
