// The tool cards of one turn (or of no turn yet) in the group's message list. A few are drawn
// whole; past CARDS_DRAWN_WHOLE only the cards in and near the list's view are drawn, placed where
// they stand in the whole row of cards, so that thousands of cards cost the page what a screenful
// costs.
import { measureElement, observeElementRect, useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { Velm } from '../../shell/generated/commands';
import { avatarSource } from '../chat/Avatar';
import { ToolCallCard } from '../ToolCallCard';
import { NO_SPEAKER_COLOR } from './GroupStatus';
import type { GroupToolCall } from './types';

/** Up to this many cards are drawn all; more are drawn only in and near the view. */
export const CARDS_DRAWN_WHOLE = 40;
/**
 * A card's height (px) until it is laid out, above a closed card's (about 33 px), so that the row
 * only shrinks as its cards are laid out (a scroll to the end still reaches it), and the space
 * between cards (0.35rem).
 */
export const CARD_ESTIMATE = 40;
export const CARD_GAP = 6;
/** Cards drawn beyond each edge of the view. */
const OVERSCAN = 8;

export interface GroupCardsProps {
  cards: GroupToolCall[];
  find: (id: string) => Velm | undefined;
  userId: string;
  dataDir: string | null;
  /** The message list, which scrolls the cards. */
  scrollRef: RefObject<HTMLDivElement | null>;
}

function Card({ card, find, userId, dataDir }: { card: GroupToolCall } & Omit<GroupCardsProps, 'cards' | 'scrollRef'>) {
  const velm = find(card.speakerId);
  const color = velm?.favorite_color && /^#[0-9a-fA-F]{6}$/.test(velm.favorite_color) ? velm.favorite_color : NO_SPEAKER_COLOR;
  return (
    <ToolCallCard
      toolName={card.action_type}
      input={card.input}
      result={card.result}
      status={card.status}
      accentColor={color}
      label={velm?.name}
      avatarUrl={velm ? avatarSource(velm, userId, dataDir) : undefined}
    />
  );
}

export function GroupCards(props: GroupCardsProps) {
  const { cards, find, userId, dataDir } = props;
  if (cards.length === 0) return null;
  if (cards.length > CARDS_DRAWN_WHOLE) return <WindowedCards {...props} />;
  return (
    <div className="tool-cards" data-cards={cards.length}>
      {cards.map((c) => (
        <Card key={c.timestamp} card={c} find={find} userId={userId} dataDir={dataDir} />
      ))}
    </div>
  );
}

/** The view's size before (or without) layout: the window's, so that the first frame is full. */
const windowRect = () => ({ width: window.innerWidth, height: window.innerHeight });
const observeRect: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.width === 0 && rect.height === 0 ? windowRect() : rect));
/** A card's height as laid out; the estimate where it has none (not laid out yet). */
const measureCard: typeof measureElement = (element, entry, instance) =>
  measureElement(element, entry, instance) || instance.options.estimateSize(instance.indexFromElement(element));

function WindowedCards({ cards, find, userId, dataDir, scrollRef }: GroupCardsProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const virtualizer = useVirtualizer({
    count: cards.length,
    getScrollElement: () => scrollRef.current,
    getItemKey: (index) => cards[index]?.timestamp ?? index,
    estimateSize: () => CARD_ESTIMATE,
    gap: CARD_GAP,
    overscan: OVERSCAN,
    scrollMargin,
    initialRect: windowRect(),
    observeElementRect: observeRect,
    measureElement: measureCard,
  });
  // The list's own scrolling (to its end as a turn comes, smoothly) is left to run: a card laid
  // out above the view moves what is below it, not the view.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = () => false;

  // Where the cards start in the list's content: measured as the cards change, and when the list
  // or the turn holding them changes size (a message above laid out anew).
  useLayoutEffect(() => {
    const box = boxRef.current;
    const list = scrollRef.current;
    if (!box || !list) return;
    const measure = () => {
      const top = box.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
      setScrollMargin((old) => (Math.abs(old - top) < 0.5 ? old : top));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(list);
    if (box.parentElement) observer.observe(box.parentElement);
    return () => observer.disconnect();
  }, [scrollRef, cards]);

  return (
    <div ref={boxRef} className="tool-cards" data-cards={cards.length} data-windowed="true" style={{ position: 'relative', height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          ref={virtualizer.measureElement}
          data-index={row.index}
          className="tool-card-row"
          style={{ position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${row.start - scrollMargin}px)` }}
        >
          <Card card={cards[row.index]} find={find} userId={userId} dataDir={dataDir} />
        </div>
      ))}
    </div>
  );
}
