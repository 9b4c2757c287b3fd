import { act, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ANSWERED, FOCUS_MOVED, FOCUS_NEXT, focusWhenShown, keepFocus, moveFocus, OUTCOME, preferring, useFocusKept } from './focus';

// jsdom lays nothing out: every element that is not display:none counts as shown here.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
    return (this.style.display === 'none' ? [] : [{}]) as unknown as DOMRectList;
  });
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;

describe('focusWhenShown', () => {
  it('waits while the control is disabled or hidden, then gives it the focus once it can take it', async () => {
    document.body.innerHTML = '<div id="root"><button>Other</button><button class="target" disabled style="visibility:hidden">Lookup</button></div>';
    const root = document.getElementById('root')!;
    const target = root.querySelector<HTMLButtonElement>('.target')!;
    focusWhenShown(root, (r) => r.querySelector('.target'));
    expect(document.activeElement).toBe(document.body);
    target.disabled = false;
    await flush();
    expect(document.activeElement).toBe(document.body);
    target.style.visibility = '';
    await flush();
    expect(focused()).toBe('Lookup');
    // A preferred element disabled for now is still the one waited for; without one, the first control stands in.
    target.disabled = true;
    expect(preferring('.missing', '.target')(root)?.textContent).toBe('Lookup');
    expect(preferring('.missing')(root)?.textContent).toBe('Other');
  });

  it.each([
    ['the focus put elsewhere first', (root: HTMLElement) => (root.nextElementSibling as HTMLElement).focus(), 'Elsewhere'],
    ['after its time is up', () => void vi.advanceTimersByTime(10000), null],
  ])('leaves the focus alone %s', async (_what, meanwhile, expected) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    document.body.innerHTML = '<div id="root"><button disabled>Send</button></div><button>Elsewhere</button>';
    const root = document.getElementById('root')!;
    focusWhenShown(root, preferring('button'));
    meanwhile(root);
    root.querySelector('button')!.disabled = false;
    await act(async () => undefined);
    expect(document.activeElement === document.body ? null : focused()).toBe(expected);
  });
});

const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
const button = (label: string) => [...document.querySelectorAll('button, input, textarea, [tabindex]')].find((b) => (b.textContent || (b as HTMLInputElement).placeholder) === label) as HTMLButtonElement;

describe('keepFocus: the one rule for the page', () => {
  let stop: () => void = () => undefined;
  beforeEach(() => void (stop = keepFocus(1000)));
  afterEach(() => stop());
  const page = (html: string) => {
    document.body.innerHTML = `<div id="app"><main>${html}</main></div>`;
  };

  it.each([
    // what is on the page, the control pressed, what the act does, where the focus goes
    ['disabled in a row: the next one of the row', '<div><button>A</button><button>B</button><button>C</button></div>', 'B', () => void (button('B').disabled = true), 'C'],
    ['disabled last in its row: the one before it', '<div><textarea placeholder="Box"></textarea><button>Send</button></div><p><button>Far</button></p>', 'Send', () => void (button('Send').disabled = true), 'Box'],
    ['removed: the control now in its place', '<div id="r"><button>Before</button><button>Accept</button><button>After</button></div>', 'Accept', () => {
      const b = button('Accept');
      const copy = document.createElement('button');
      copy.textContent = 'Copy';
      b.replaceWith(copy);
    }, 'Copy'],
    ['removed with its row: the next row', '<ul><li><button>Accept 1</button></li><li><button>Accept 2</button></li></ul>', 'Accept 1', () => button('Accept 1').closest('li')!.remove(), 'Accept 2'],
    ['removed last with its row: the row before', '<ul><li><button>Accept 1</button></li><li><button>Accept 2</button></li></ul>', 'Accept 2', () => button('Accept 2').closest('li')!.remove(), 'Accept 1'],
    ['removed from inside the control it sits in: that control', '<section><div class="card"><button class="head">Short-term<span tabindex="0">New</span></button><ul><li><button>Block</button></li></ul></div><div class="card"><button>Long-term</button></div></section>', 'New', () => {
      document.querySelector('.card ul')!.remove();
      document.querySelector('.head span')!.remove();
    }, 'Short-term'],
    ['inside a control disabled: the nearest one that takes it', '<div class="card"><button class="head">Short-term<span tabindex="0">New</span></button><button>Long-term</button></div>', 'New', () => {
      (document.querySelector('.head') as HTMLButtonElement).disabled = true;
    }, 'Long-term'],
    ['hidden: the nearest one shown', '<section><button>Keep</button><span><button>Line</button></span></section>', 'Line', () => void (button('Line').style.display = 'none'), 'Keep'],
  ])('%s', async (_what, html, pressed, act_, expected) => {
    page(html);
    button(pressed).focus();
    act_();
    await tick();
    expect(focused() || (document.activeElement as HTMLInputElement).placeholder).toBe(expected);
  });

  it('gives the focus back to the control pressed once it can take it, unless the user acted meanwhile', async () => {
    page('<div><button>Lookup</button><input placeholder="Address"></div>');
    button('Lookup').focus();
    button('Lookup').disabled = true;
    await tick();
    expect((document.activeElement as HTMLInputElement).placeholder).toBe('Address');
    button('Lookup').disabled = false;
    await tick();
    expect(focused()).toBe('Lookup');
    // Once the user types where the focus was put, it stays there.
    button('Lookup').disabled = true;
    await tick();
    fireEvent.keyDown(document.activeElement!, { key: 'q' });
    button('Lookup').disabled = false;
    await tick();
    expect((document.activeElement as HTMLInputElement).placeholder).toBe('Address');
  });

  it('leaves the focus to the web view while it moves it, though a blur handler changed the page meanwhile', async () => {
    page('<div><button>Node</button><p class="ring">ring</p></div><button>Next</button>');
    button('Node').focus();
    const pulled = vi.spyOn(button('Node'), 'focus');
    // A Tab as the web view does it: the focusout first, the page in between, then the focusin; the
    // page's own tasks run between the two.
    const onPage = vi.spyOn(document, 'activeElement', 'get').mockReturnValue(document.body);
    button('Node').dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: button('Next') }));
    document.querySelector('.ring')!.remove();
    await Promise.resolve();
    await Promise.resolve();
    onPage.mockRestore();
    button('Next').focus();
    await tick();
    expect(pulled).not.toHaveBeenCalled();
    expect(focused()).toBe('Next');
  });

  it('gives the focus back to a control hidden for a moment, that the web view let go of', async () => {
    page('<div><button>Refresh</button><button>Next</button></div>');
    button('Refresh').focus();
    button('Refresh').style.display = 'none';
    button('Refresh').blur();
    button('Refresh').style.display = '';
    await tick();
    expect(focused()).toBe('Refresh');
  });

  it('finds a focus the web view let go of without a change in the page (a style that hid its control)', async () => {
    page('<div><button>Sort</button><button>Next</button></div>');
    button('Sort').focus();
    await tick();
    // What the web view does when a transition ends with the control hidden: no event, no mutation.
    const hidden = vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
      return (this.textContent === 'Sort' ? [] : [{}]) as unknown as DOMRectList;
    });
    const onPage = vi.spyOn(document, 'activeElement', 'get').mockReturnValue(document.body);
    const next = vi.spyOn(button('Next'), 'focus');
    await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    expect(next).toHaveBeenCalled();
    onPage.mockRestore();
    hidden.mockRestore();
  });

  it('leaves alone a focus the user put on the page, and a whole screen replaced', async () => {
    page('<button>Stays</button><button>Other</button><p>text</p>');
    button('Stays').focus();
    fireEvent.mouseDown(document.querySelector('p')!);
    button('Stays').blur();
    button('Other').remove();
    await tick();
    expect(document.activeElement).toBe(document.body);
    document.body.innerHTML = '<div id="root"><div class="screen"><button>Sign In</button></div></div>';
    button('Sign In').focus();
    document.getElementById('root')!.innerHTML = '<div class="frame"><button>Logout</button></div>';
    await tick();
    expect(document.activeElement).toBe(document.body);
  });

  it("moves the focus from a notice of the page's own that went to the screen beside it", async () => {
    document.body.innerHTML = '<div id="root"><div class="frame"><button>Logout</button><button>Settings</button></div><div role="alert"><button>Dismiss</button></div></div>';
    button('Dismiss').focus();
    await tick();
    document.querySelector('[role=alert]')!.remove();
    await tick();
    expect(focused()).toBe('Settings');
  });
});

// A bar whose box is the control to use next, as the message bars name theirs.
function Bar({ sending = false, outcome = false }: { sending?: boolean; outcome?: boolean }) {
  const root = useRef<HTMLDivElement>(null);
  useFocusKept(root, (r) => r.querySelector('textarea'));
  return (
    <div id="app">
      <main>
        <button>Tab</button>
        <div ref={root}>
          <button>Emoji</button>
          <textarea placeholder="Box" />
          <button disabled={sending}>Send</button>
          {outcome && <p tabIndex={-1}>Rejected</p>}
        </div>
      </main>
    </div>
  );
}

describe('useFocusKept', () => {
  let stop: () => void = () => undefined;
  beforeEach(() => void (stop = keepFocus(1000)));
  afterEach(() => stop());

  it.each([
    ['a control of the part disabled', { sending: true }, 'Send'],
    ['a line of the part that goes after a while', { outcome: false }, 'Rejected'],
  ] as const)('%s: the focus goes to the control the part names', async (_what, after: { sending?: boolean; outcome?: boolean }, from) => {
    const { rerender } = render(<Bar outcome />);
    const start = [...document.querySelectorAll<HTMLElement>('button, p')].find((b) => b.textContent === from)!;
    start.focus();
    rerender(<Bar outcome={after.outcome ?? true} sending={after.sending ?? false} />);
    await tick();
    expect((document.activeElement as HTMLTextAreaElement).placeholder).toBe('Box');
  });

  it('takes no focus that was outside it when the change came', async () => {
    const { rerender } = render(<Bar />);
    button('Tab').focus();
    rerender(<Bar sending />);
    await tick();
    expect(focused()).toBe('Tab');
  });
});

/**
 * A wallet panel inside a dialog with the next field after it, and an introduction's row: the
 * control pressed is replaced by the one that undoes or answers what was just done.
 */
function Replaced({ step }: { step: 'unpaired' | 'connected' | 'saved' | 'asking' | 'advised' | 'failed' }) {
  const panel = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  useFocusKept(panel, FOCUS_NEXT.walletPanel);
  useFocusKept(row, FOCUS_NEXT.introduction);
  const answered = step === 'connected' || step === 'unpaired';
  return (
    <div role="dialog" aria-label="Create">
      <div ref={panel} {...(answered ? { [ANSWERED]: '' } : {})}>
        {step === 'connected' ? (
          <button type="button" key="connected">
            Disconnect
          </button>
        ) : (
          <button type="button" key="unpaired">
            Connect Wallet
          </button>
        )}
        {step === 'saved' && <input placeholder="Project id" />}
      </div>
      <input placeholder="Public key" />
      <div ref={row}>
        {step === 'asking' ? (
          <span tabIndex={-1} {...{ [OUTCOME]: '' }}>Thinking...</span>
        ) : step === 'advised' ? (
          <span tabIndex={-1} {...{ [OUTCOME]: '' }}>AI: Accept</span>
        ) : (
          <button type="button">Ask AI</button>
        )}
        <button type="button">Accept</button>
      </div>
      <button type="button">Next</button>
    </div>
  );
}

describe('the focus rule: a control replaced by its opposite', () => {
  let stop: () => void = () => undefined;
  beforeEach(() => void (stop = keepFocus(1000)));
  afterEach(() => stop());

  const name = () => {
    const el = document.activeElement as HTMLElement | null;
    return (el as HTMLInputElement | null)?.placeholder || el?.textContent || null;
  };
  it.each([
    ['Connect Wallet answered by Disconnect: the next field', 'saved', 'Connect Wallet', 'connected', 'Public key'],
    ['Disconnect answered by Connect Wallet: the next field', 'connected', 'Disconnect', 'unpaired', 'Public key'],
    ['Connect Wallet asking for the project id: the panel itself', 'unpaired', 'Connect Wallet', 'saved', 'Connect Wallet'],
    ['Ask AI: its outcome, never Accept', 'unpaired', 'Ask AI', 'asking', 'Thinking...'],
    ['Ask AI failed: Ask AI again', 'unpaired', 'Ask AI', 'failed', 'Ask AI'],
  ] as const)('%s', async (_what, before, pressed, after, expected) => {
    const { rerender } = render(<Replaced step={before} />);
    [...document.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === pressed)!.focus();
    rerender(<Replaced step={after} />);
    await tick();
    expect(name()).toBe(expected);
  });

  it('Thinking... replaced by the advice: the advice', async () => {
    const { rerender } = render(<Replaced step="unpaired" />);
    [...document.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === 'Ask AI')!.focus();
    rerender(<Replaced step="asking" />);
    await tick();
    rerender(<Replaced step="advised" />);
    await tick();
    expect(name()).toBe('AI: Accept');
  });
});

describe('moveFocus', () => {
  it('marks the control it gave the focus to for its ring, until the focus leaves it', () => {
    document.body.innerHTML = '<button>Card</button><button>Other</button>';
    const [card, other] = [...document.querySelectorAll('button')];
    moveFocus(card);
    expect(document.activeElement).toBe(card);
    expect(card.hasAttribute(FOCUS_MOVED)).toBe(true);
    other.focus();
    expect(card.hasAttribute(FOCUS_MOVED)).toBe(false);
    expect(other.hasAttribute(FOCUS_MOVED)).toBe(false);
  });
});
