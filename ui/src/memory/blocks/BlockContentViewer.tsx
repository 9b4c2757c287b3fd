import { Component, memo, type ReactNode } from 'react';
import { modelDisplayName } from '../../common/modelDisplayName';
import { IPFS_GATEWAY_BASE } from '../../shell/settings';

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (v === undefined || v === null ? '' : typeof v === 'string' ? v : String(v));
/** The first present, non-empty value of the keys. */
function first(c: Obj, ...keys: string[]): unknown {
  for (const k of keys) {
    const v = c[k];
    if (v !== undefined && v !== null && v !== '') return v;
  }
  return undefined;
}
const json = (v: unknown) => JSON.stringify(v, null, 2);
const upperFirst = (t: string) => (t ? t[0].toUpperCase() + t.slice(1) : t);

function Raw({ content }: { content: unknown }) {
  return <pre className="block-raw">{json(content)}</pre>;
}

function MessageView({ c }: { c: Obj }) {
  const message = str(first(c, 'message_body', 'user_message', 'message'));
  const reply = str(first(c, 'response', 'velm_response'));
  const type = str(c.message_type);
  return (
    <div className="bc-message">
      {message && (
        <div className="bc-turn bc-turn-user">
          <div className="bc-label">{type === 'human_to_velm' ? 'User' : 'Message'}</div>
          <div className="bc-text">{message}</div>
        </div>
      )}
      {reply && (
        <div className="bc-turn bc-turn-velm">
          <div className="bc-label">Velm</div>
          <div className="bc-text">{reply}</div>
        </div>
      )}
      {type && (
        <div className="muted small">
          Type: {type}
          {c.conversation_id ? ` | Conversation: ${str(c.conversation_id)}` : ''}
        </div>
      )}
    </div>
  );
}

function ThoughtView({ c }: { c: Obj }) {
  const thought = str(first(c, 'thought', 'internal_monologue', 'content'));
  const chain = Array.isArray(c.reasoning_chain) ? c.reasoning_chain : [];
  const confidence = typeof c.confidence === 'number' && c.confidence !== 0 ? c.confidence : null;
  return (
    <div className="bc-box tone-box-purple">
      <div className="bc-head">
        <span>💭 Internal Thought</span>
        {confidence !== null && <span>Confidence: {(confidence * 100).toFixed(0)}%</span>}
      </div>
      <p className="bc-text"><em>{thought}</em></p>
      {chain.length > 0 && (
        <>
          <div className="bc-label">Reasoning Chain:</div>
          <ol>{chain.map((s, i) => <li key={i}>{str(s)}</li>)}</ol>
        </>
      )}
    </div>
  );
}

function SearchResults({ result }: { result: Obj }) {
  const results = Array.isArray(result.results) ? result.results : [];
  if (results.length === 0) {
    return (
      <div>
        <p>Search completed but no results were returned.</p>
        {'success' in result && <p>Status: {result.success ? '✅ Success' : '❌ Failed'}</p>}
      </div>
    );
  }
  return (
    <ul className="bc-results">
      {results.map((item, i) =>
        !isObj(item) ? (
          <li key={i}>Invalid result item: {JSON.stringify(item)}</li>
        ) : (
          <li key={i}>
            {item.content !== undefined && <div className="bc-text">{str(item.content)}</div>}
            {item.source !== undefined && <div className="muted small">Source: {str(item.source)}</div>}
            {item.title !== undefined && <strong>{str(item.title)}</strong>}
            {typeof item.url === 'string' && /^https?:\/\//i.test(item.url) ? (
              <a href={item.url} target="_blank" rel="noopener noreferrer">{item.url}</a>
            ) : item.url !== undefined ? (
              <span className="muted">{str(item.url)}</span>
            ) : null}
            {item.snippet !== undefined && item.content === undefined && <div className="bc-text">{str(item.snippet)}</div>}
          </li>
        ),
      )}
    </ul>
  );
}

function ActionView({ content }: { content: unknown }) {
  if (!isObj(content)) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">⚠️ Invalid ACTION Block</div>
        <p>Content is not an object: {JSON.stringify(content)}</p>
      </div>
    );
  }
  const c = content;
  const type = str(first(c, 'action_type', 'type')) || 'Unknown';
  const result = first(c, 'result', 'observation');
  const cost = first(c, 'cost_estimate', 'cost');
  const search = isObj(result) && 'query' in result;
  const description = search
    ? `Search query: "${str((result as Obj).query) || 'N/A'}"`
    : str(first(c, 'action', 'action_description')) || 'Action executed';
  const failed = isObj(result) && (result.success === false || 'error' in result);
  return (
    <div className="bc-action">
      <div className="bc-box tone-box-amber">
        <div className="bc-head">⚡ Action: {type}</div>
        <p className="bc-text">{description}</p>
        {cost !== undefined && <p className="small">Estimated cost: ${str(cost)}</p>}
      </div>
      {result !== undefined && (
        <div className={`bc-box ${failed ? 'tone-box-red' : 'tone-box-green'}`}>
          <div className="bc-head">{failed ? '❌ Error' : '📊 Result'}</div>
          {isObj(result) && 'error' in result && <div className="bc-box tone-box-red bc-text">{str(result.error)}</div>}
          {search ? (
            <SearchResults result={result as Obj} />
          ) : typeof result === 'string' ? (
            <p className="bc-text">{result}</p>
          ) : (
            <Raw content={result} />
          )}
        </div>
      )}
    </div>
  );
}

function ObservationView({ c }: { c: Obj }) {
  const source = str(first(c, 'observation_source', 'source')) || 'Unknown';
  const data = first(c, 'observation_data', 'data', 'observation');
  const reliability = typeof c.reliability_score === 'number' && c.reliability_score !== 0 ? c.reliability_score : null;
  return (
    <div className="bc-box tone-box-blue">
      <div className="bc-head">
        <span>👁️ Observation from {source}</span>
        {reliability !== null && <span>Reliability: {(reliability * 100).toFixed(0)}%</span>}
      </div>
      <div className="bc-text">{typeof data === 'string' || data === undefined ? str(data) : json(data)}</div>
      {c.related_action_block !== undefined && c.related_action_block !== null && (
        <p className="small">Related to Action Block #{str(c.related_action_block)}</p>
      )}
    </div>
  );
}

function DecisionView({ c }: { c: Obj }) {
  return (
    <div className="bc-box tone-box-pink">
      <div className="bc-head">⚖️ Decision: {str(c.decision) || 'Unknown'}</div>
      {c.from_value !== undefined && c.from_value !== null && c.to_value !== undefined && c.to_value !== null && (
        <p>
          Changed from <code className="tone-yellow">{str(c.from_value)}</code> to <code className="tone-green">{str(c.to_value)}</code>
        </p>
      )}
      {Boolean(c.reasoning) && (
        <>
          <div className="bc-label">Reasoning:</div>
          <p className="bc-text">{str(c.reasoning)}</p>
        </>
      )}
      {Boolean(c.impact_assessment) && <p>Impact: {upperFirst(str(c.impact_assessment))}</p>}
    </div>
  );
}

export const GENESIS_TOOLS: ReadonlyArray<readonly [string, string, string]> = [
  ['get_system_state', 'Get System State', '📊'],
  ['update_system_state', 'Update System State', '✏️'],
  ['get_skill_tree', 'Skill Tree', '🌳'],
  ['recall_similar', 'Recall Similar', '🧠'],
  ['store_knowledge', 'Store Knowledge', '📚'],
  ['switch_model', 'Switch Model', '🔄'],
  ['play_game', 'Play Game', '🎮'],
  ['send_bch', 'Send BCH', '💰'],
  ['get_relationship_context', 'Relationship Context', '🤝'],
  ['verify_chain_integrity', 'Verify Chain', '🛡️'],
  ['develop_code', 'Develop Code', '💻'],
  ['web_search', 'Web Search', '🌐'],
  ['browse_url', 'Browse URL', '🔗'],
  ['generate_image', 'Generate Image', '🎨'],
  ['describe_my_avatar', 'Describe Avatar', '🖼️'],
  ['recall', 'Memory Recall', '🔍'],
  ['process_document', 'Process Document', '📄'],
];

const VOICE_PROVIDERS: Record<string, string> = { openai: 'OpenAI', elevenlabs: 'ElevenLabs', google: 'Google' };

/** The genesis view's voice label: "Provider: Voice". */
export function genesisVoice(voice: unknown): string {
  const v = str(voice);
  if (!v) return 'Not specified';
  const colon = v.indexOf(':');
  if (colon < 0) return v;
  const provider = v.slice(0, colon);
  return `${VOICE_PROVIDERS[provider] ?? provider}: ${upperFirst(v.slice(colon + 1))}`;
}

function chainName(chain: unknown): string {
  const c = str(chain).toLowerCase();
  if (!c) return 'Unknown';
  if (c === 'bitcoincash' || c === 'bitcoin_cash') return 'Bitcoin Cash';
  if (c === 'bitcoin') return 'Bitcoin';
  if (c === 'ethereum') return 'Ethereum';
  return str(chain);
}

/** An avatar address the genesis view may load: only http and https addresses. */
function genesisAvatar(avatar: unknown): string | null {
  if (!isObj(avatar)) return null;
  if (avatar.ipfs_cid) return `${IPFS_GATEWAY_BASE}/ipfs/${encodeURIComponent(str(avatar.ipfs_cid))}`;
  const url = str(avatar.url) || (str(avatar.path).startsWith('http') ? str(avatar.path) : '');
  return /^https?:\/\//i.test(url) ? url : null;
}

function GenesisView({ c }: { c: Obj }) {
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
        <div>Voice: {genesisVoice(c.voice_model)}</div>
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

function SummaryView({ c }: { c: Obj }) {
  const text = str(first(c, 'summary_text', 'summary', 'content'));
  const points = first(c, 'key_points', 'key_insights');
  const blocks = (Array.isArray(c.summarized_blocks) ? c.summarized_blocks : []).filter((n): n is number => typeof n === 'number');
  const count = typeof c.block_count === 'number' ? c.block_count : blocks.length;
  const type = str(c.summary_type) || 'unknown';
  const lo = blocks.length ? Math.min(...blocks) : 0;
  const hi = blocks.length ? Math.max(...blocks) : 0;
  return (
    <div className="bc-box tone-box-green">
      <div className="bc-head">
        <span>📝 Summary</span>
        <span>{upperFirst(type.replace('_', ' '))}</span>
      </div>
      <div className="bc-panel">
        <div>Covers: {blocks.length === 0 ? 'Unknown' : lo === hi ? `Block #${lo}` : `Blocks #${lo}-${hi}`}</div>
        <div>Block Count: {count}</div>
        {Boolean(c.session_id) && <div>Session: {str(c.session_id)}</div>}
        {Boolean(c.model_used) && <div>Model: {str(c.model_used)}</div>}
        {blocks.length > 0 && (
          <details>
            <summary>Show all block numbers ({count})</summary>
            {blocks.join(', ')}
          </details>
        )}
      </div>
      <p className="bc-text">{text}</p>
      {Array.isArray(points) && points.length > 0 && (
        <>
          <div className="bc-label">Key Points:</div>
          <ul>{points.map((p, i) => <li key={i}>{str(p)}</li>)}</ul>
        </>
      )}
    </div>
  );
}

/** A game's duration: "1h 2m 5s", "2m 5s" or "59s". */
export function gameDuration(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

function GameView({ c }: { c: Obj }) {
  const player = (p: unknown) => (isObj(p) ? { id: str(p.id) || 'Unknown', type: str(p.type) || 'unknown' } : { id: 'Unknown', type: 'unknown' });
  const white = player(c.white_player);
  const black = player(c.black_player);
  const result = str(c.result) || '?';
  const resultText = result === '1-0' ? `${white.id} wins` : result === '0-1' ? `${black.id} wins` : result === '1/2-1/2' ? 'Draw' : result;
  const num = (v: unknown) => (typeof v === 'number' ? v : 0);
  const chat = Array.isArray(c.chat_log) ? c.chat_log : [];
  const pgn = str(c.pgn);
  const row = (mark: string, p: { id: string; type: string }, wins: boolean) => (
    <div className={`bc-player${wins ? ' tone-green' : ''}`}>
      {mark} {p.id} {p.type === 'velm' ? <span className="tag">Velm</span> : p.type === 'human' ? <span className="tag">Human</span> : null}
      {wins && ' 👑'}
    </div>
  );
  return (
    <div className="bc-box tone-box-yellow">
      <div className="bc-head">♟️ {upperFirst(str(c.game_type) || 'unknown')} Game</div>
      <p>{resultText} by {str(c.termination) || 'unknown'}</p>
      {row('⬜', white, result === '1-0')}
      <div className="muted">vs</div>
      {row('⬛', black, result === '0-1')}
      <div className="bc-figures">
        <div><strong>{num(c.total_moves)}</strong><div className="small">Moves</div></div>
        <div><strong>{gameDuration(num(c.duration_seconds))}</strong><div className="small">Duration</div></div>
        <div><strong>+{num(c.xp_earned)}</strong><div className="small">XP Earned</div></div>
      </div>
      {pgn && (
        <details>
          <summary>📋 PGN Notation ({num(c.total_moves)} moves)</summary>
          <pre className="block-raw">{pgn}</pre>
        </details>
      )}
      {chat.length > 0 && (
        <details>
          <summary>💬 Game Chat ({chat.length} messages)</summary>
          {chat.map((m, i) => {
            const e = isObj(m) ? m : {};
            return (
              <div key={i} className="small">
                {str(e.sender_id)} {e.sender_type === 'velm' && <span className="tag">Velm</span>} Move {str(e.move_number) || '?'}: {str(e.message)}
              </div>
            );
          })}
        </details>
      )}
    </div>
  );
}

const LEARNING: Record<string, [string, string]> = {
  fact: ['📝', 'blue'],
  procedure: ['📋', 'green'],
  synthesis: ['🔗', 'purple'],
  insight: ['💡', 'yellow'],
  pattern: ['🔄', 'cyan'],
  relationship: ['👥', 'pink'],
  threat: ['⚠️', 'red'],
  trust: ['🤝', 'emerald'],
};

function LearningView({ c }: { c: Obj }) {
  const type = str(c.learning_type) || 'unknown';
  const [icon, colour] = LEARNING[type] ?? ['📚', 'blue'];
  const text =
    type === 'fact' || type === 'procedure' || type === 'synthesis' || type === 'insight' || type === 'pattern'
      ? str(c[type])
      : type === 'relationship'
        ? str(c.relationship_description)
        : type === 'threat'
          ? str(first(c, 'threat_description', 'threat_type'))
          : type === 'trust'
            ? str(c.trust_description)
            : JSON.stringify(c);
  return (
    <div className={`bc-box tone-box-${colour}`}>
      <div className="bc-head">
        {icon} {`${type.replace('_', ' ')} learned`.toUpperCase()}
      </div>
      {c.confidence !== undefined && <div className="small">{str(c.confidence)}% confidence</div>}
      <p className="bc-text">{text}</p>
      {type === 'threat' && c.severity !== undefined && (
        <div className="bc-box tone-box-red">
          ⚠️ Severity: {str(c.severity)}
          {Boolean(c.threat_type) && ` Type: ${str(c.threat_type)}`}
        </div>
      )}
      {(c.source_block !== undefined || Boolean(c.source_category)) && (
        <div className="small muted">
          Source: Block #{str(c.source_block)}
          {Boolean(c.source_block_type) && ` (${str(c.source_block_type)})`}
          {Boolean(c.source_category) && ` • Category: ${str(c.source_category)}`}
        </div>
      )}
    </div>
  );
}

function byType(type: string, content: unknown): ReactNode {
  const c = isObj(content) ? content : {};
  switch (type) {
    case 'MESSAGE':
      return <MessageView c={c} />;
    case 'THOUGHT':
      return <ThoughtView c={c} />;
    case 'ACTION':
      return <ActionView content={content} />;
    case 'OBSERVATION':
      return <ObservationView c={c} />;
    case 'DECISION':
      return <DecisionView c={c} />;
    case 'GENESIS':
      return <GenesisView c={c} />;
    case 'SUMMARY':
      return <SummaryView c={c} />;
    case 'GAME':
      return <GameView c={c} />;
    case 'LEARNING':
      return <LearningView c={c} />;
    default:
      return <Raw content={content} />;
  }
}

class RenderGuard extends Component<{ content: unknown; children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error('BlockContentViewer rendering error:', error);
  }
  render() {
    if (this.state.error === null) return this.props.children;
    const e = this.state.error;
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">❌ Rendering Error</div>
        <p>Failed to render block content: {e instanceof Error ? e.message : String(e)}</p>
        <details>
          <summary>Show raw content</summary>
          <Raw content={this.props.content} />
        </details>
      </div>
    );
  }
}

function Viewer({ blockType, content }: { blockType: string; content: unknown }) {
  if (content === undefined || content === null || (isObj(content) && Object.keys(content).length === 0)) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">⚠️ No Content Available</div>
        <p>This block appears to be empty or failed to load. Content: {JSON.stringify(content ?? null)}</p>
      </div>
    );
  }
  if (isObj(content) && 'ciphertext' in content && 'nonce' in content) {
    return (
      <div className="bc-box tone-box-yellow">
        <div className="bc-head">🔒 Content Still Encrypted</div>
        <p>This block's content is encrypted and could not be decrypted. This may be due to:</p>
        <ul>
          <li>Incorrect password provided</li>
          <li>Decryption failed on the backend</li>
          <li>Missing master key</li>
        </ul>
        <details>
          <summary>Show encrypted data</summary>
          <Raw content={content} />
        </details>
      </div>
    );
  }
  if (isObj(content) && 'error' in content) {
    return (
      <div className="bc-box tone-box-red">
        <div className="bc-head">❌ Decryption Error</div>
        <p>{str(content.error)}</p>
      </div>
    );
  }
  return <RenderGuard content={content}>{byType(blockType, content)}</RenderGuard>;
}

/** A block's content, drawn for its type. */
export const BlockContentViewer = memo(Viewer);
