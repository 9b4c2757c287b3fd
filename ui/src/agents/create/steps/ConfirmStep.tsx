// Step 5: the summary, a broadcast mint that waits for its finalization, and the mint's error.
import { getModelLabel } from '../../../common/velmLabels';
import { creationProviderLabel } from '../tables';
import { voiceLabel } from '../../../common/voiceLabel';
import { useFeatureApi } from '../../../shell/featureApis';
import type { CreateVelmForm } from '../createState';
import type { BroadcastMint } from '../useMint';

export interface ConfirmStepProps {
  form: CreateVelmForm;
  broadcast: BroadcastMint | null;
  minting: boolean;
  /** The broadcast mint's finalization is running now. */
  finalizing?: boolean;
  error: string | null;
  onDiscardBroadcast: () => void;
  /** The mint was taken up from an earlier run: the form does not hold its fields, only its name. */
  resumed?: boolean;
}

export function ConfirmStep({ form, broadcast, minting, finalizing = false, error, onDiscardBroadcast, resumed = false }: ConfirmStepProps) {
  const library = useFeatureApi('voice-library');
  return (
    <div className="create-step">
      {resumed ? (
        <div className="create-summary glass-card">
          <div>
            <span>Name:</span> {form.name || 'unnamed'}
          </div>
          <div className="create-help">This mint was started in an earlier session; its settings were sent with it.</div>
        </div>
      ) : (
        <div className="create-summary glass-card">
          <div>
            <span>Name:</span> {form.name}
          </div>
          <div>
            <span>AI Model:</span> {creationProviderLabel(form.aiProvider)} - {getModelLabel(form.aiModel)}
          </div>
          <div>
            <span>Voice Model:</span> {voiceLabel(form.voiceModel, library)}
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
      )}
      <p className="create-help">
        Your connected wallet will sign the mint transaction. This creates your Velm's identity as an immutable NFT on Bitcoin Cash via the on-chain covenant.
      </p>
      {broadcast && finalizing && (
        <div className="create-pending" role="status" data-field="mint-pending">
          The mint transaction <span className="font-mono">{broadcast.txid}</span> {broadcast.unsure ? 'may have been sent' : 'was broadcast'}; the velm is
          being finalized...
        </div>
      )}
      {broadcast && !finalizing && broadcast.unsure && (
        <div className="create-pending" data-field="mint-pending">
          The mint transaction <span className="font-mono">{broadcast.txid}</span> may have been sent: the broadcast's answer was lost, and the velm is
          not finalized. Look at a block explorer for it; "Finalize Mint" asks the backend with the same ids, and nothing is paid twice.
          <button type="button" className="create-link" disabled={minting} onClick={onDiscardBroadcast}>
            Discard and mint again
          </button>
        </div>
      )}
      {broadcast && !finalizing && !broadcast.unsure && (
        <div className="create-pending" data-field="mint-pending">
          The mint transaction <span className="font-mono">{broadcast.txid}</span> was broadcast but the velm is not finalized yet.
          "Retry Finalize" asks the backend again with the same ids; nothing is paid twice.
          <button type="button" className="create-link" disabled={minting} onClick={onDiscardBroadcast}>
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
  );
}
