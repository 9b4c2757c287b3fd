import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusOpenedTab } from './openedFocus';

// jsdom lays nothing out: every element that is not display:none counts as shown here.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
    return (this.style.display === 'none' ? [] : [{}]) as unknown as DOMRectList;
  });
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

function frame(pane: string, roster = '<ul><li tabindex="0" data-velm-id="v1">Nova</li><li tabindex="-1">Orion</li></ul>') {
  document.body.innerHTML = `<div class="frame"><aside class="roster">${roster}</aside>
    <div class="tab-pane" data-pane="chat" inert><button>Hidden</button></div>
    <div class="tab-pane is-current" data-pane="velms">${pane}</div></div>`;
  return document.querySelector<HTMLElement>('.frame')!;
}
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? null;

describe('the focus when the frame opens', () => {
  it('waits for the opened tab to draw, then takes its first control that Tab reaches', async () => {
    const root = frame('<div class="tab-pane-loading">Loading...</div>');
    focusOpenedTab(root);
    expect(document.activeElement).toBe(document.body);
    root.querySelector('[data-pane="velms"]')!.innerHTML =
      '<button disabled>Off</button><button style="display:none">Unseen</button><span tabindex="-1">Skipped</span><div aria-hidden="true"><button>Hidden</button></div><button>Grid</button><button>List</button>';
    await flush();
    expect(focused()).toBe('Grid');
  });

  it('takes the roster when the tab has no control', async () => {
    focusOpenedTab(frame('<p>Nothing here</p>'));
    await flush();
    expect(focused()).toBe('Nova');
  });

  it('leaves a focus the user put somewhere first, and stops at its limit', async () => {
    const root = frame('<div class="tab-pane-loading">Loading...</div>');
    const stop = focusOpenedTab(root);
    root.querySelector<HTMLElement>('.roster li')!.focus();
    root.querySelector('[data-pane="velms"]')!.innerHTML = '<button>Grid</button>';
    await flush();
    expect(focused()).toBe('Nova');
    stop();

    vi.useFakeTimers();
    try {
      const late = frame('<div class="tab-pane-loading">Loading...</div>');
      focusOpenedTab(late, 1000);
      vi.advanceTimersByTime(1000);
      late.querySelector('[data-pane="velms"]')!.innerHTML = '<button>Grid</button>';
      await vi.runAllTimersAsync();
      expect(document.activeElement).toBe(document.body);
    } finally {
      vi.useRealTimers();
    }
  });
});
