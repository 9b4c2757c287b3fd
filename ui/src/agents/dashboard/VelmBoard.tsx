import { useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { rectSortingStrategy, SortableContext, sortableKeyboardCoordinates, useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { defaultRangeExtractor, measureElement, observeElementRect, useVirtualizer, type Range, type Virtualizer } from '@tanstack/react-virtual';
import type { Velm } from '../../shell/generated/commands';
import { useGridColumns } from './gridColumns';

export type BoardView = 'grid' | 'list';

export interface VelmBoardProps {
  velms: Velm[];
  view: BoardView;
  /** The drop of one velm onto another's place. */
  onMove: (activeId: string, overId: string) => void;
  renderItem: (velm: Velm, dragHandle: Record<string, unknown>) => ReactNode;
}

// A card is 600 px high and the grid's gap is 1rem; a list row is about 90 px with 0.5rem between.
const ROW = { grid: { size: 600, gap: 16 }, list: { size: 90, gap: 8 } } as const;
// Rows rendered beyond the view on each side: enough to scroll by a screen without a blank frame.
const OVERSCAN = { grid: 1, list: 6 } as const;

function Sortable({ id, children }: { id: string; children: (handle: Record<string, unknown>) => ReactNode }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  return (
    <div
      ref={setNodeRef}
      className="dashboard-sortable"
      data-sortable-id={id}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
    >
      {children({ ...attributes, ...listeners })}
    </div>
  );
}

/** The element that scrolls the board: its nearest scrolling ancestor, else the document's. */
function scrollParent(el: HTMLElement | null): HTMLElement {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** The view's size before (or without) layout: the window's, so that the first frame is full. */
const windowRect = () => ({ width: window.innerWidth, height: window.innerHeight });

/** Takes the size the engine reports, or the window's where the element has none (no layout yet). */
const observeRect: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.width === 0 && rect.height === 0 ? windowRect() : rect));

/** A row's height as laid out; the estimate where it has none (not laid out yet, or no layout). */
const measureRow: typeof measureElement = (element, entry, instance) =>
  measureElement(element, entry, instance) || instance.options.estimateSize(instance.indexFromElement(element));

/**
 * The dashboard's velms as a sortable grid or list that renders only the rows in and near the
 * view. The row being dragged and the row holding the keyboard focus stay rendered while they are
 * out of view, so that a drag carries on and the focus stays where it was.
 */
export function VelmBoard({ velms, view, onMove, renderItem }: VelmBoardProps) {
  const boardRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const gridColumns = useGridColumns();
  const columns = view === 'grid' ? gridColumns : 1;
  const rows = Math.ceil(velms.length / columns);
  const ids = useMemo(() => velms.map((v) => v.velm_id), [velms]);

  // The rows that must stay rendered: the dragged velm's and the focused velm's.
  const keptRows = useMemo(() => {
    const kept = new Set<number>();
    for (const id of [activeId, focusedId]) {
      const index = id ? ids.indexOf(id) : -1;
      if (index >= 0) kept.add(Math.floor(index / columns));
    }
    return kept;
  }, [activeId, focusedId, ids, columns]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      if (keptRows.size === 0) return indexes;
      return [...new Set([...indexes, ...keptRows])].filter((i) => i < range.count).sort((a, b) => a - b);
    },
    [keptRows],
  );

  const virtualizer: Virtualizer<HTMLElement, Element> = useVirtualizer({
    count: rows,
    // Looked up once the board is in the document (the virtualizer asks from its own layout effect).
    getScrollElement: () => (scrollRef.current ??= boardRef.current ? scrollParent(boardRef.current) : null),
    // A row's measured height goes with the velm that opens it and with the view.
    getItemKey: (index) => `${view}:${velms[index * columns]?.velm_id ?? index}`,
    estimateSize: () => ROW[view].size,
    gap: ROW[view].gap,
    overscan: OVERSCAN[view],
    scrollMargin,
    initialRect: windowRect(),
    observeElementRect: observeRect,
    measureElement: measureRow,
    rangeExtractor,
  });

  // Where the board starts in its scrolling element (the toolbar and banners are above it).
  useLayoutEffect(() => {
    const board = boardRef.current;
    if (!board) return;
    scrollRef.current ??= scrollParent(board);
    const scroller = scrollRef.current;
    const measure = () => {
      const top = board.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setScrollMargin((old) => (Math.abs(old - top) < 0.5 ? old : top));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    if (board.parentElement) observer.observe(board.parentElement);
    return () => observer.disconnect();
  }, []);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    // Space picks a velm up to move it with the arrow keys; Enter is left to the picture's own
    // action (a card turns over, as a click turns it).
    useSensor(KeyboardSensor, {
      coordinateGetter: sortableKeyboardCoordinates,
      keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter'] },
    }),
  );
  const onDragStart = ({ active }: DragStartEvent) => setActiveId(String(active.id));
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    setActiveId(null);
    if (over && active.id !== over.id) onMove(String(active.id), String(over.id));
  };

  // Which velm holds the focus (focus events bubble in React).
  const onFocus = (e: FocusEvent) => {
    const id = (e.target as HTMLElement).closest<HTMLElement>('[data-sortable-id]')?.dataset.sortableId ?? null;
    setFocusedId(id);
  };
  const onBlur = (e: FocusEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusedId(null);
  };

  const rowClass = view === 'grid' ? 'dashboard-grid' : 'dashboard-list';
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => setActiveId(null)}
    >
      <SortableContext items={ids} strategy={rectSortingStrategy}>
        <div
          ref={boardRef}
          className="dashboard-board"
          data-columns={columns}
          style={{ height: virtualizer.getTotalSize() }}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {virtualizer.getVirtualItems().map((row) => (
            <div
              key={row.key}
              ref={virtualizer.measureElement}
              data-index={row.index}
              className={`dashboard-board-row ${rowClass}`}
              style={{ transform: `translateY(${row.start - scrollMargin}px)` }}
            >
              {velms.slice(row.index * columns, (row.index + 1) * columns).map((velm) => (
                <Sortable key={velm.velm_id} id={velm.velm_id}>
                  {(handle) => renderItem(velm, handle)}
                </Sortable>
              ))}
            </div>
          ))}
        </div>
      </SortableContext>
    </DndContext>
  );
}
