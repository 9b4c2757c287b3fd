import { fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { useRovingKeys } from './rovingKeys';

// A vertical list of rows with a field among them that is no row: the keys that reach the list
// from the field stay the field's own.
function List() {
  const list = useRef<HTMLDivElement>(null);
  const onKeyDown = useRovingKeys<HTMLDivElement>(list, '[role=option]', 'vertical');
  return (
    <div ref={list} onKeyDown={onKeyDown}>
      <input aria-label="filter" />
      {['One', 'Two', 'Three'].map((text) => (
        <button type="button" role="option" aria-selected={false} key={text}>
          {text}
        </button>
      ))}
    </div>
  );
}

describe('useRovingKeys', () => {
  it('moves along a vertical list by Up, Down, Home and End only, and leaves keys from other controls alone', () => {
    render(<List />);
    screen.getByText('One').focus();
    // Each key, and the row that has the focus after it.
    const keys = ['End', 'ArrowDown', 'ArrowRight', 'ArrowLeft', 'ArrowUp', 'Home'];
    const reached = keys.map((key) => {
      fireEvent.keyDown(document.activeElement!, { key });
      return `${key} ${document.activeElement?.textContent}`;
    });
    expect(reached).toEqual(['End Three', 'ArrowDown One', 'ArrowRight One', 'ArrowLeft One', 'ArrowUp Three', 'Home One']);
    const field = screen.getByLabelText('filter');
    field.focus();
    expect(fireEvent.keyDown(field, { key: 'End' })).toBe(true);
    expect(fireEvent.keyDown(field, { key: 'ArrowDown' })).toBe(true);
    expect(document.activeElement).toBe(field);
  });
});
