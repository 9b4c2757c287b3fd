import type { MouseEvent } from 'react';
import { errorText, shellOpen } from '../shell/bridge';
import { BLOCK_EXPLORER_BASE, IPFS_GATEWAY_BASE } from '../shell/settings';

export type ExplorerLinkType = 'transaction' | 'address' | 'hash' | 'ipfs';

export interface ExplorerLinkProps {
  value: string;
  type: ExplorerLinkType | string;
  network?: string;
}

/** The value as the chip shows it: whole up to 23 characters, else 10 + "..." + 10. */
export function shortenValue(value: string): string {
  return value.length <= 23 ? value : `${value.slice(0, 10)}...${value.slice(-10)}`;
}

const joinBase = (base: string, rest: string): string => base.replace(/\/+$/, '') + '/' + rest.replace(/^\/+/, '');

/**
 * The gateway path of an IPFS value (`ipfs://<cid>/<file>`, or a bare cid with or without a path):
 * every step encoded on its own, empty and dot steps dropped, so the value keeps its file path but
 * cannot leave the gateway's /ipfs/ folder or add a query or a fragment.
 */
function ipfsPath(value: string): string {
  return value
    .replace(/^ipfs:\/\//, '')
    .split('/')
    .filter((step) => step !== '' && step !== '.' && step !== '..')
    .map((step) => encodeURIComponent(step))
    .join('/');
}

/**
 * The explorer or gateway address for a value, or null for a type that opens nothing. The value
 * comes from backend data, so it is encoded as one path segment (an IPFS value as its own path
 * steps): it cannot add a query, a fragment or other path steps to the address.
 */
export function explorerUrl(value: string, type: string, network = 'mainnet'): string | null {
  const networkPart = network === 'mainnet' ? 'bitcoin-cash' : 'bitcoin-cash/testnet';
  const segment = (text: string) => encodeURIComponent(text);
  switch (type) {
    case 'transaction':
    case 'hash':
      return joinBase(BLOCK_EXPLORER_BASE, `${networkPart}/transaction/${segment(value)}`);
    case 'address':
      return joinBase(BLOCK_EXPLORER_BASE, `${networkPart}/address/${segment(value.replace(/^bitcoincash:/, ''))}`);
    case 'ipfs':
      return joinBase(IPFS_GATEWAY_BASE, `ipfs/${ipfsPath(value)}`);
    default:
      return null;
  }
}

export function ExplorerLink({ value, type, network = 'mainnet' }: ExplorerLinkProps) {
  const onClick = async (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    const url = explorerUrl(value, type, network);
    if (!url) return;
    try {
      await shellOpen(url);
    } catch (error) {
      console.error('Failed to open URL:', errorText(error));
    }
  };
  return (
    <button type="button" className="explorer-link font-mono" title={`Click to view: ${value}`} onClick={onClick}>
      {shortenValue(value)}
    </button>
  );
}
