import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { attachedPlace, popoverPlace, usePopover } from './popover';

describe('popover placing', () => {
  const view = { width: 1280, height: 720 };
  it.each([
    ['room below', { top: 100, bottom: 130 }, 720, { top: 134, maxHeight: 256 }],
    ['little room below, more above', { top: 600, bottom: 630 }, 720, { bottom: 124, maxHeight: 256 }],
    ['little room either way, more below', { top: 200, bottom: 230 }, 488, { top: 234, maxHeight: 246 }],
    ['little room either way, more above', { top: 260, bottom: 290 }, 488, { bottom: 232, maxHeight: 248 }],
  ])('a list as wide as its button, with %s', (_name, button, height, expected) => {
    const rect = { left: 10, width: 300, ...button };
    expect(popoverPlace(rect, { width: 1280, height }, { height: 256 })).toEqual({ left: 10, width: 300, ...expected });
  });

  it.each([
    ['inside the window', 100, 100],
    ['past the right edge', 1200, 1280 - 8 - 240],
    ['wider than the window', 20, 8],
  ])('a menu of its own width %s starts at the left it fits', (_name, left, expected) => {
    const wide = _name === 'wider than the window' ? 1400 : 240;
    expect(popoverPlace({ top: 10, bottom: 40, left, width: 90 }, view, { height: 100, width: wide }).left).toBe(expected);
  });

  it('the clearance menu at the bottom of a short window opens over its chip and scrolls within itself', () => {
    // 853x480 CSS pixels: a 1280x720 window at 1.5 times the text.
    expect(popoverPlace({ top: 420, bottom: 446, left: 300, width: 120 }, { width: 853, height: 480 }, { height: 560, width: 260 })).toEqual({
      left: 300, bottom: 64, maxHeight: 408,
    });
  });

  it.each([
    ['below', { top: 100, bottom: 130, left: 50, width: 200 }, { top: 'calc(100% + 4px)', bottom: 'auto', left: 0, maxHeight: 150 }],
    ['above', { top: 650, bottom: 680, left: 50, width: 200 }, { top: 'auto', bottom: 'calc(100% + 4px)', left: 0, maxHeight: 150 }],
    ['moved in from the right edge', { top: 100, bottom: 130, left: 1180, width: 90 }, { top: 'calc(100% + 4px)', bottom: 'auto', left: -108, maxHeight: 150 }],
  ])('a list laid out against its control, %s', (_name, anchor, expected) => {
    expect(attachedPlace(anchor, view, { height: 150, width: 200 })).toEqual({ ...expected, overflowY: 'auto' });
  });
});

function Menu({ onPick }: { onPick: () => void }) {
  const [open, setOpen] = useState(false);
  const { anchor, popover, style, close } = usePopover<HTMLButtonElement, HTMLDivElement>({ open, onClose: () => setOpen(false), mode: 'fixed' });
  return (
    <>
      <button ref={anchor} type="button" onClick={() => setOpen(!open)}>
        Open
      </button>
      {open && (
        <div ref={popover} role="menu" style={style}>
          <button type="button" role="menuitem" onClick={() => { close(); onPick(); }}>
            Pick
          </button>
        </div>
      )}
      <span>outside</span>
    </>
  );
}

describe('usePopover', () => {
  it.each([
    ['Escape', () => fireEvent.keyDown(screen.getByRole('menuitem'), { key: 'Escape' }), 0],
    ['a choice', () => fireEvent.click(screen.getByRole('menuitem')), 1],
  ])('%s closes the menu and gives the focus back to its button; the dialog around it stays open', (_name, act, picks) => {
    const onPick = vi.fn();
    const onDialogClose = vi.fn();
    render(
      <Dialog label="Around" onClose={onDialogClose}>
        <Menu onPick={onPick} />
      </Dialog>,
    );
    const button = screen.getByRole('button', { name: 'Open' });
    fireEvent.click(button);
    screen.getByRole('menuitem').focus();
    act();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(onPick).toHaveBeenCalledTimes(picks);
    expect(onDialogClose).not.toHaveBeenCalled();
    // With the menu closed, Escape is the dialog's again.
    fireEvent.keyDown(button, { key: 'Escape' });
    expect(onDialogClose).toHaveBeenCalledTimes(1);
  });

  it('a press outside closes it; one on the menu does not', () => {
    render(<Menu onPick={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    fireEvent.mouseDown(screen.getByRole('menuitem'));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('is placed over the page once open', () => {
    render(<Menu onPick={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    const style = screen.getByRole('menu').style;
    expect([style.position, style.visibility, style.overflowY]).toEqual(['fixed', '', 'auto']);
  });
});
