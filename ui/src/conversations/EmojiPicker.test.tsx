import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import EmojiPicker from './EmojiPicker';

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
});
