import { act, render } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusWhenShown, preferring, useFocusKept } from './focus';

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

// A control replaced by the act's result, as a panel's steps replace theirs.
function Panel({ outside = false }: { outside?: boolean }) {
  const [step, setStep] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  useFocusKept(root, step);
  return (
    <>
      {outside && <button onClick={() => setStep(1)}>Outside</button>}
      <div ref={root}>{step === 0 ? <button onClick={() => setStep(1)}>Connect</button> : <button>Copy</button>}</div>
    </>
  );
}

describe('useFocusKept', () => {
  it('moves a focus lost with the pressed control to the first control of what replaced it', async () => {
    const { getByText } = render(<Panel />);
    getByText('Connect').focus();
    act(() => getByText('Connect').click());
    await flush();
    expect(focused()).toBe('Copy');
  });

  it('takes no focus that was outside it when the change came', async () => {
    const { getByText } = render(<Panel outside />);
    getByText('Outside').focus();
    act(() => getByText('Outside').click());
    await flush();
    expect(focused()).toBe('Outside');
  });
});
