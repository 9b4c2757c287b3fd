import type { ContextChain } from '../../../shell/generated/commands';
import { isUnread, type Known } from '../../../shell/readers';
import { blockTypeCounts } from '../format';
import { BlockTypeList, Field } from './parts';
import { grouped, shownNum } from './values';

export function ChainView({ data }: { data?: Known<ContextChain> }) {
  const d = data ?? {};
  return (
    <div className="chain">
      <div className="chain-tiles">
        <div className="tile">
          <div className="tile-value">{shownNum(d.total_blocks, grouped)}</div>
          <div className="tile-label">Total</div>
        </div>
        <div className="tile tone-fuchsia">
          <div className="tile-value">{shownNum(d.permanent_blocks)}</div>
          <div className="tile-label">Permanent</div>
        </div>
        <div className="tile tone-sky">
          <div className="tile-value">{shownNum(d.session_blocks)}</div>
          <div className="tile-label">Session</div>
        </div>
      </div>
      {d.genesis_hash && (
        <Field label="Genesis Hash">
          <code>{d.genesis_hash}</code>
        </Field>
      )}
      {d.latest_block_hash && (
        <Field label="Latest Block Hash">
          <code>{d.latest_block_hash}</code>
        </Field>
      )}
      {typeof d.last_anchor_block === 'number' && <Field label="Last Anchor Block">#{d.last_anchor_block}</Field>}
      {isUnread(d.last_anchor_block) && <Field label="Last Anchor Block">unknown</Field>}
      {blockTypeCounts(d.block_counts).length > 0 && (
        <>
          <div className="section-sub">Block Types</div>
          <BlockTypeList counts={d.block_counts} />
        </>
      )}
    </div>
  );
}
