// The tool cards of one reply (or of the turn in flight), in the velm's colour.
import { ToolCallCard } from '../ToolCallCard';
import type { ToolCallEntry } from '../toolCalls';

export function ToolCards({ cards, color }: { cards: ToolCallEntry[]; color: string }) {
  if (cards.length === 0) return null;
  return (
    <div className="tool-cards">
      {cards.map((c) => (
        <ToolCallCard
          key={`${c.blockNumber}-${c.timestamp}`}
          toolName={c.action_type}
          input={c.parameters}
          result={c.result}
          status={c.status}
          accentColor={/^#[0-9a-fA-F]{6}$/.test(color) ? color : '#00bcd4'}
        />
      ))}
    </div>
  );
}
