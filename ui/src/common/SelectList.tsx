import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { usePopover } from './popover';

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectListProps {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  className?: string;
  expanded?: boolean;
  visibleRows?: number;
  disabled?: boolean;
  placeholder?: string;
}

export const ROW_HEIGHT = 28;

/** The label shown for the current value. */
export function shownLabel(options: SelectOption[], value: string, placeholder?: string): string {
  const chosen = options.find((o) => o.value === value);
  if (chosen) return chosen.label;
  if (placeholder) return placeholder;
  return options[0]?.label ?? '';
}

/** The value that Down (+1) or Up (-1) selects, or null when nothing changes. */
export function steppedValue(options: SelectOption[], value: string, step: 1 | -1): string | null {
  if (options.length === 0) return null;
  const index = options.findIndex((o) => o.value === value);
  if (index < 0) return step === 1 ? options[0].value : null;
  const next = index + step;
  return next >= 0 && next < options.length ? options[next].value : null;
}

export function SelectList({
  value,
  onChange,
  options,
  className = '',
  expanded = false,
  visibleRows = 8,
  disabled = false,
  placeholder,
}: SelectListProps) {
  const [open, setOpen] = useState(false);
  const rows = Math.min(visibleRows, options.length);
  // The open list lies under the control, or over it where the window has more room there; Escape
  // and a press outside close it.
  const dropped = usePopover<HTMLDivElement, HTMLUListElement>({ open: open && !expanded, onClose: () => setOpen(false), mode: 'attached', cap: rows * ROW_HEIGHT });
  const expandedRef = useRef<HTMLUListElement>(null);
  const rootRef = dropped.anchor;
  const listRef = expanded ? expandedRef : dropped.popover;
  const shown = expanded || open;

  // Keep the chosen row in view whenever the list is shown and the value changes.
  useEffect(() => {
    if (!shown || !listRef.current) return;
    const row = listRef.current.querySelector<HTMLElement>('[aria-selected="true"]');
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [shown, value, listRef]);

  // The wheel never scrolls the page through the list.
  useEffect(() => {
    const list = listRef.current;
    if (!shown || !list) return;
    const onWheel = (event: WheelEvent) => {
      const atTop = list.scrollTop <= 0;
      const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
      if ((atTop && event.deltaY < 0) || (atBottom && event.deltaY > 0)) event.preventDefault();
      event.stopPropagation();
    };
    list.addEventListener('wheel', onWheel, { passive: false });
    return () => list.removeEventListener('wheel', onWheel);
  }, [shown, listRef]);

  const choose = (next: string) => {
    onChange(next);
    setOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    switch (event.key) {
      case 'ArrowDown': {
        event.preventDefault();
        if (!expanded && !open) {
          setOpen(true);
          return;
        }
        const next = steppedValue(options, value, 1);
        if (next !== null) onChange(next);
        return;
      }
      case 'ArrowUp': {
        event.preventDefault();
        const next = steppedValue(options, value, -1);
        if (next !== null) onChange(next);
        return;
      }
      case 'Enter':
      case ' ':
        if (!expanded) {
          event.preventDefault();
          setOpen((o) => !o);
        }
        return;
    }
  };

  const list = (
    <ul
      ref={listRef}
      role="listbox"
      className={`select-list-options${expanded ? ' is-expanded' : ''}`}
      style={expanded ? { maxHeight: rows * ROW_HEIGHT } : { maxHeight: rows * ROW_HEIGHT, ...dropped.style }}
    >
      {options.map((option) => (
        <li
          key={option.value}
          role="option"
          aria-selected={option.value === value}
          className={`select-list-option${option.value === value ? ' is-chosen' : ''}`}
          style={{ height: ROW_HEIGHT }}
          onMouseDown={(event) => event.preventDefault()}
          onClick={(event) => {
            // A list inside a label: the label would pass the click on to the button and open the list again.
            event.preventDefault();
            if (!disabled) choose(option.value);
          }}
        >
          {option.label}
        </li>
      ))}
    </ul>
  );

  return (
    <div
      ref={rootRef}
      className={`select-list${disabled ? ' is-disabled' : ''} ${className}`.trim()}
      tabIndex={expanded && !disabled ? 0 : undefined}
      onKeyDown={onKeyDown}
    >
      {expanded ? (
        list
      ) : (
        <>
          <button
            type="button"
            className="select-list-button"
            disabled={disabled}
            aria-haspopup="listbox"
            aria-expanded={open}
            onClick={() => !disabled && setOpen((o) => !o)}
          >
            <span className="select-list-label">{shownLabel(options, value, placeholder)}</span>
            <span className={`select-list-chevron${open ? ' is-open' : ''}`} aria-hidden="true">
              ▾
            </span>
          </button>
          {open && list}
        </>
      )}
    </div>
  );
}
