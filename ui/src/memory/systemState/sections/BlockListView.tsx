import type { PreviewBlockList } from '../../../shell/generated/commands';
import { relevanceTone } from '../format';
import { Empty } from './parts';
import { text } from './values';

const LIST_EMPTY: Record<string, [string, string]> = {
  recalled: ['🔮', 'No relevant memories recalled.'],
  history: ['📚', 'No recent permanent blocks.'],
  session: ['⚡', 'No session blocks yet.'],
};

const badgeTone = (type: string | null | undefined): string =>
  type === 'MESSAGE' ? 'tone-green' : type === 'SUMMARY' ? 'tone-fuchsia' : 'tone-neutral';

export function BlockListView({ kind, list }: { kind: 'recalled' | 'history' | 'session'; list?: PreviewBlockList }) {
  const blocks = list?.blocks ?? [];
  if (blocks.length === 0) {
    const [icon, message] = LIST_EMPTY[kind];
    return <Empty icon={icon}>{message}</Empty>;
  }
  return (
    <ul className={`memory-list memory-${kind}`}>
      {blocks.map((b, i) => (
        <li key={`${text(b.block_number)}-${i}`} className="memory-entry">
          <span className={`type-badge ${badgeTone(b.block_type)}`}>{text(b.block_type)}</span>
          <span className="block-number">#{text(b.block_number)}</span>
          {kind === 'recalled' && typeof b.relevance_score === 'number' && (
            <span className={`match tone-${relevanceTone(b.relevance_score)}`}>
              {Math.round(b.relevance_score * 100)}% match
            </span>
          )}
          <p className="memory-preview">{text(b.preview)}</p>
        </li>
      ))}
    </ul>
  );
}
