import { modelDisplayName } from '../../../common/modelDisplayName';
import { chainName, genesisAvatar, GENESIS_TOOLS } from './genesis';
import { voiceLabel } from '../../../common/voiceLabel';
import { isObj, str, upperFirst, type Obj } from './values';

export function GenesisView({ c }: { c: Obj }) {
  const colour = str(c.favorite_color) || '#1a1a2e';
  const avatar = genesisAvatar(c.avatar);
  const minted = Boolean(c.nft_category_id) && c.nft_category_id !== 'pending_minting';
  const chain = str(c.home_blockchain).toLowerCase();
  const wallet = isObj(c.wallet) ? str(c.wallet.p2sh_address) : '';
  return (
    <div className="bc-genesis">
      <div className="bc-card bc-identity">
        {avatar ? (
          <img src={avatar} alt="" width={80} height={80} onError={(e) => (e.currentTarget.style.display = 'none')} />
        ) : (
          <div className="bc-avatar" style={{ background: colour }}>🌟</div>
        )}
        <div>
          <div className="bc-name">{str(c.velm_name) || 'Unnamed Velm'}</div>
          {Boolean(c.favorite_color) && <span className="bc-dot" style={{ background: colour }} title={`Favorite color: ${colour}`} />}
          {Boolean(c.creator) && <div className="small">Created by {str(c.creator)}</div>}
          {typeof c.birth_timestamp === 'number' && <div className="small">Born {new Date(c.birth_timestamp * 1000).toLocaleString()}</div>}
        </div>
      </div>
      {Boolean(c.genesis_prompt) && (
        <div className="bc-card">
          <div className="bc-label">Genesis Prompt</div>
          <p className="bc-text">{str(c.genesis_prompt)}</p>
        </div>
      )}
      <div className="bc-card">
        <div className="bc-label">Configuration</div>
        {Boolean(c.velm_id) && <div>Velm ID: {str(c.velm_id)}</div>}
        <div>AI Provider: {c.ai_provider ? upperFirst(str(c.ai_provider)) : 'Unknown'}</div>
        <div>AI Model: {c.ai_model ? modelDisplayName(str(c.ai_model)) : 'Not specified'}</div>
        <div>Voice: {voiceLabel(typeof c.voice_model === 'string' ? c.voice_model : null)}</div>
      </div>
      <div className="bc-card">
        <div className="bc-label">
          Network {minted && <span className="tag tone-green">NFT Minted</span>}
        </div>
        <div>
          Blockchain: {(chain === 'bitcoincash' || chain === 'bitcoin_cash') && <img src="/bitcoin_cash_logo.svg" alt="" width={14} />}{' '}
          {chainName(c.home_blockchain)}
        </div>
        {wallet && <div>Velm Wallet: {wallet}</div>}
        <div>Category: {str(c.nft_category_id) || 'Not minted'}</div>
        <div>Mint TX: {str(c.mint_txid) || 'Not minted'}</div>
      </div>
      <div className="bc-card">
        <div className="bc-label">Tools ({GENESIS_TOOLS.length} available)</div>
        <div className="tag-row">
          {GENESIS_TOOLS.map(([id, name, icon]) => (
            <span key={id} className="tag">{icon} {name}</span>
          ))}
        </div>
      </div>
    </div>
  );
}
