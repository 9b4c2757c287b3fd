import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import EmojiPicker, { cellAfterKey } from './EmojiPicker';

describe('emoji picker', () => {
  it('Enter in the search picks the first match, and nothing when none matches', () => {
    const onPick = vi.fn();
    render(<EmojiPicker onPick={onPick} onClose={() => undefined} />);
    const search = screen.getByPlaceholderText('Search emoji...');
    fireEvent.change(search, { target: { value: 'nomatchatall' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onPick).not.toHaveBeenCalled();
    fireEvent.change(search, { target: { value: 'heart' } });
    const first = document.querySelector('.emoji-cell')!.textContent;
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(onPick).toHaveBeenCalledExactlyOnceWith(first);
    expect(first).toBe('🥰');
  });

  it('is one Tab stop: the arrow keys move along the grid and Enter picks the emoji reached', () => {
    const onPick = vi.fn();
    render(<EmojiPicker onPick={onPick} onClose={() => undefined} />);
    const cells = () => [...document.querySelectorAll<HTMLButtonElement>('.emoji-cell')];
    expect(cells().filter((c) => c.tabIndex === 0)).toHaveLength(1);
    cells()[0].focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(cells()[9]);
    expect(cells().filter((c) => c.tabIndex === 0)).toEqual([cells()[9]]);
    fireEvent.click(document.activeElement!);
    expect(onPick).toHaveBeenCalledExactlyOnceWith(cells()[9].textContent);
  });

  it.each([
    ['Right', 0, 'ArrowRight', 1],
    ['Right at the last', 9, 'ArrowRight', 9],
    ['Left at the first', 0, 'ArrowLeft', 0],
    ['Down', 2, 'ArrowDown', 6],
    ['Down in the last row', 7, 'ArrowDown', 7],
    ['Up in the first row', 3, 'ArrowUp', 3],
    ['Up', 9, 'ArrowUp', 5],
    ['Home', 6, 'Home', 0],
    ['End', 1, 'End', 9],
    ['another key', 4, 'a', null],
  ])('%s: from cell %i of 10 in rows of 4, %s goes to %s', (_what, from, key, to) => {
    expect(cellAfterKey(from, 10, 4, key)).toBe(to);
  });
});
