// The small parts of the Blocks tab's lists: one block's row, a card header's sort switch and its
// buttons, and the velm's avatar.
import { useState, type MouseEvent } from 'react';
import { convertFileSrc } from '../../shell/bridge';
import type { Velm } from '../../shell/generated/commands';
import type { MemoryBlock } from '../../shell/generated/commands';
import { blockTime, TYPE_CLASS } from './types';
import type { Source } from './useBlockBrowser';

export const num = (v: unknown) => (typeof v === 'number' ? v : 0);

/** What a block's row shows: a whole block of the chain, or a block of the context's preview. */
export type ListedBlock = Pick<MemoryBlock, 'block_number' | 'block_type' | 'timestamp'>;

export interface BlockItemProps {
  block: ListedBlock;
  source: Source;
  shown: { block: ListedBlock; source: Source } | null;
  picked: boolean;
  onClick: (e: MouseEvent) => void;
  extra?: string;
}

export function BlockItem({ block: b, source, shown, picked, onClick, extra }: BlockItemProps) {
  const n = num(b.block_number);
  const isShown = shown?.block === b || (shown?.source === source && shown.block.block_number === b.block_number);
  return (
    <li>
      <button
        type="button"
        className={`bb-item ${TYPE_CLASS(b.block_type)}${source === 'session' ? ' is-session' : ''}${isShown ? ' is-shown' : ''}${picked ? ' is-picked' : ''}`}
        data-block={n}
        onMouseDown={(e) => e.shiftKey && e.preventDefault()}
        onClick={onClick}
      >
        <span>
          {picked && '✓ '}Block #{n}
        </span>
        {extra && <span className="match">{extra}</span>}
        <span className={`type-badge ${TYPE_CLASS(b.block_type)}`}>{b.block_type}</span>
        <span className="small muted">{blockTime(b.timestamp)}</span>
      </button>
    </li>
  );
}

export function SortToggle({ newest, onChange }: { newest: boolean; onChange: (newest: boolean) => void }) {
  return (
    <span
      role="button"
      tabIndex={0}
      className="bb-sort"
      title={newest ? 'Showing newest first' : 'Showing oldest first'}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!newest);
      }}
    >
      {newest ? '↓ New' : '↑ Old'}
    </span>
  );
}

export function HeaderButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <span
      role="button"
      tabIndex={0}
      className="bb-head-button"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {label}
    </span>
  );
}

// The velm's own image, or its initial. The avatar file in the data folder is not guessed: the folder
// that sign-in reports may be the user's own or the one above it.
export function BrowserAvatar({ velm, color }: { velm: Velm; color: string }) {
  const [failed, setFailed] = useState(false);
  let src: string | null = null;
  if (velm.avatar_url && /^https?:\/\//i.test(velm.avatar_url)) src = velm.avatar_url;
  else if (velm.avatar_local_path) src = convertFileSrc(velm.avatar_local_path);
  const style = { borderColor: color, color, background: `${color}20` };
  if (!src || failed) return <div className="bb-avatar" style={style}>{(velm.name || '?')[0].toUpperCase()}</div>;
  return <img className="bb-avatar" style={{ borderColor: color }} src={src} alt="" onError={() => setFailed(true)} />;
}
