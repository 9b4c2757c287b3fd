// The genesis block's tools, voice, chain and avatar as its view shows them.
import { IPFS_GATEWAY_BASE } from '../../../shell/settings';
import { isObj, str } from './values';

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

export function chainName(chain: unknown): string {
  const c = str(chain).toLowerCase();
  if (!c) return 'Unknown';
  if (c === 'bitcoincash' || c === 'bitcoin_cash') return 'Bitcoin Cash';
  if (c === 'bitcoin') return 'Bitcoin';
  if (c === 'ethereum') return 'Ethereum';
  return str(chain);
}

/** An avatar address the genesis view may load: only http and https addresses. */
export function genesisAvatar(avatar: unknown): string | null {
  if (!isObj(avatar)) return null;
  if (avatar.ipfs_cid) return `${IPFS_GATEWAY_BASE}/ipfs/${encodeURIComponent(str(avatar.ipfs_cid))}`;
  const url = str(avatar.url) || (str(avatar.path).startsWith('http') ? str(avatar.path) : '');
  return /^https?:\/\//i.test(url) ? url : null;
}
