// The focus given back when dialogs close: to the control that opened them, never into something
// closing with them nor to a control beside it; to the control an outcome names once it is shown.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { giveFocusBack, keepFocus, openersNow } from './focus';

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
    return (this.style.display === 'none' ? [] : [{}]) as unknown as DOMRectList;
  });
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const focused = () => (document.activeElement as HTMLElement | null)?.textContent || (document.activeElement as HTMLInputElement | null)?.placeholder || 'body';

/** A page of velm cards and a "+ New" button whose dialog asks before its draft is dropped. */
function Page({ made, fields = 0 }: { made?: string; fields?: number }) {
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState(false);
  const [cards, setCards] = useState(['Lyra', 'Orion']);
  return (
    <div>
      {cards.map((name) => (
        <div key={name} data-velm-id={name}>
          <button type="button">Chat {name}</button>
          <button type="button">Delete {name}</button>
        </div>
      ))}
      <button type="button" onClick={() => setOpen(true)}>
        + New
      </button>
      {open && (
        <Dialog
          label="Create"
          onClose={() => setAsking(true)}
          focusAfter={made ? () => document.querySelector<HTMLElement>(`[data-velm-id="${made}"] button`) : undefined}
        >
          <input placeholder="Name" />
          {Array.from({ length: fields }, (_, i) => (
            <input key={i} placeholder={`Field ${i + 1}`} />
          ))}
          <button
            type="button"
            onClick={() => {
              setOpen(false);
              // The list is read again after the dialog went: the new card comes later.
              if (made) setTimeout(() => setCards((c) => [...c, made]), 20);
            }}
          >
            Done
          </button>
          {asking && (
            <Dialog label="Discard?" role="alertdialog" onClose={() => setAsking(false)}>
              <button type="button" onClick={() => setAsking(false)}>
                Keep
              </button>
              <button
                type="button"
                onClick={() => {
                  setAsking(false);
                  setOpen(false);
                }}
              >
                Discard
              </button>
            </Dialog>
          )}
        </Dialog>
      )}
    </div>
  );
}

function openCreate() {
  const opener = screen.getByRole('button', { name: '+ New' });
  opener.focus();
  fireEvent.click(opener);
  expect(focused()).toBe('Name');
}

describe('the focus when a dialog closes', () => {
  it.each([
    ['Discard, closing the confirmation and the dialog it was opened from at once', 'Discard', '+ New', 0],
    ['Keep, closing the confirmation only', 'Keep', 'Name', 0],
    // Far more controls used in the dialog than the page keeps of the recent ones.
    ['Discard after the dialog was used a long while', 'Discard', '+ New', 30],
    ['Keep after the dialog was used a long while', 'Keep', 'Field 30', 30],
  ])('%s: back to the control that opened the one closing in front', async (_, press, expected, fields) => {
    const stop = keepFocus();
    render(<Page fields={fields} />);
    openCreate();
    for (let i = 1; i <= fields; i++) {
      const field = screen.getByPlaceholderText(`Field ${i}`);
      field.focus();
      fireEvent.mouseDown(field);
    }
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.getByRole('alertdialog', { name: 'Discard?' })).toBeTruthy();
    const button = screen.getByRole('button', { name: press });
    button.focus();
    fireEvent.click(button);
    expect(focused()).toBe(expected);
    // Nothing moves it afterwards (the page's own keeper included).
    await flush();
    expect(focused()).toBe(expected);
    stop();
  });

  it('after an outcome that names a control (a velm made): the opener meanwhile, then that control once it is shown', async () => {
    const stop = keepFocus();
    render(<Page made="Vega" />);
    openCreate();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(focused()).toBe('+ New');
    await act(() => new Promise((resolve) => setTimeout(resolve, 60)));
    expect(focused()).toBe('Chat Vega');
    stop();
  });

  it('a named control that comes after the user moved the focus leaves it where the user put it', async () => {
    render(<Page made="Vega" />);
    openCreate();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    screen.getByRole('button', { name: 'Chat Orion' }).focus();
    await act(() => new Promise((resolve) => setTimeout(resolve, 60)));
    expect(focused()).toBe('Chat Orion');
  });

  it('a closing that does not hold the focus leaves it; one whose openers all went gives none', () => {
    document.body.innerHTML = '<button id="a">A</button><div id="lock"><input placeholder="Password"></div><button id="b">B</button>';
    const a = document.getElementById('a')!;
    const lock = document.getElementById('lock')!;
    a.focus();
    const openers = openersNow();
    lock.querySelector('input')!.focus();
    document.getElementById('b')!.focus();
    expect(giveFocusBack({ el: lock, openers })).toBe('left');
    expect(focused()).toBe('B');
    lock.querySelector('input')!.focus();
    expect(giveFocusBack({ el: lock, openers })).toBe('given');
    expect(focused()).toBe('A');
    lock.querySelector('input')!.focus();
    a.remove();
    expect(giveFocusBack({ el: lock, openers: openers.filter((o) => o !== document.getElementById('b')) })).toBe('none');
  });

  it('an opener shown again a moment after the lock went takes the focus, not an earlier one usable at once', async () => {
    const stop = keepFocus();
    document.body.innerHTML = '<div id="frame"><button>Grid</button><button>Scan Wallet</button></div><div id="lock"><input placeholder="Password"></div>';
    const frame = document.getElementById('frame')!;
    const lock = document.getElementById('lock')!;
    const [grid, scan] = [...frame.querySelectorAll('button')];
    grid.focus();
    scan.focus();
    const openers = openersNow();
    frame.setAttribute('inert', '');
    lock.querySelector('input')!.focus();
    // The unlock: the lock goes and the frame is made usable in one task, its button shown a moment later.
    expect(giveFocusBack({ el: lock, openers })).toBe('none');
    lock.remove();
    frame.removeAttribute('inert');
    scan.style.display = 'none';
    setTimeout(() => (scan.style.display = ''), 150);
    await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    expect(focused()).toBe('Scan Wallet');
    stop();
  });
});
