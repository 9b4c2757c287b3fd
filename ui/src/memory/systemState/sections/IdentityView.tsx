import type { GenesisIdentity } from '../../../shell/generated/commands';
import { spaced } from '../format';
import { voiceLabel } from '../../../common/voiceLabel';
import { Field } from './parts';
import { text } from './values';

export function IdentityView({ data }: { data?: GenesisIdentity }) {
  const d = data ?? {};
  const tools = d.available_tools ?? [];
  return (
    <div className="identity">
      <div className="identity-head">
        <span className="identity-icon">🤖</span>
        <div>
          <div className="identity-name">{text(d.name)}</div>
          <div className="muted">Sovereign AI Entity</div>
        </div>
      </div>
      <div className="section-sub">Genesis Prompt:</div>
      <p className="genesis-prompt">{text(d.genesis_prompt)}</p>
      <div className="section-sub">Configuration</div>
      <Field label="Velm ID">{text(d.velm_id)}</Field>
      <Field label="AI Provider">{d.ai_provider || 'Unknown'}</Field>
      <Field label="AI Model">{text(d.ai_model)}</Field>
      <Field label="Voice">{voiceLabel(d.voice_model)}</Field>
      {d.nft_category_id && (
        <>
          <Field label="Network">
            <span className="tag tone-green">NFT Minted</span>
          </Field>
          <Field label="Blockchain">● {d.blockchain || 'Bitcoin Cash'}</Field>
          {d.velm_wallet_address && <Field label="Velm Wallet"><span className="as-typed">{d.velm_wallet_address}</span></Field>}
          <Field label="Category"><span className="as-typed">{d.nft_category_id}</span></Field>
          {d.mint_txid && <Field label="Mint TX"><span className="as-typed">{d.mint_txid}</span></Field>}
        </>
      )}
      {tools.length > 0 && (
        <>
          <div className="section-sub">Tools ({tools.length} available)</div>
          <div className="tag-row">
            {tools.map((t) => (
              <span key={t} className="tag">
                {spaced(t)}
              </span>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
