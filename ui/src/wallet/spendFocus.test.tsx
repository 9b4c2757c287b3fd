import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PendingSpend } from './security/approval';
import { PendingBox, type PendingBoxProps } from './tab/WalletParts';
import { keepFocus } from '../common/focus';

// The web view lays the controls out (jsdom does not): each one counts as shown.
beforeEach(() => void vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList));
afterEach(() => vi.restoreAllMocks());

const spend = (id: string, sats: number): PendingSpend => ({ tx_id: id, total_amount: sats, outputs: [{ address: `bitcoincash:q${id}000000000000000` }] }) as PendingSpend;
const FIRST = spend('sp1', 1500000);
const SECOND = spend('sp2', 250000);
const base: PendingBoxProps = { pending: [FIRST, SECOND], error: null, approving: null, rejecting: null, connected: true, onApprove: () => undefined, onReject: () => undefined };
// Past the focus keeper's turn and the renders that follow it.
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

let stopKeeper: () => void = () => undefined;
beforeEach(() => void (stopKeeper = keepFocus()));
afterEach(() => stopKeeper());

describe('the focus after an approval or a rejection', () => {
  it.each([
    ['approved: the outcome line, never the next spend\'s Approve', { done: '✓ Approved and sent 0.01500000 BCH.' }, 'pending-done'],
    ['refused: the outcome line', { error: { sentence: 'Approval failed: the wallet refused it.', details: null } }, 'error'],
    ['ended with nothing to tell: the list of spends', {}, 'list'],
  ] as const)('%s', async (_what, outcome, where) => {
    const { rerender, container } = render(<PendingBox {...base} />);
    const approve = screen.getAllByText('📱 Approve')[0];
    approve.focus();
    rerender(<PendingBox {...base} approving="sp1" />);
    await flush();
    // While it is under way, on the list (never another spend's button).
    expect(document.activeElement).toBe(container.querySelector('[data-section="pending"]'));
    rerender(<PendingBox {...base} pending={[SECOND]} {...(outcome as Partial<PendingBoxProps>)} />);
    await flush();
    const active = document.activeElement as HTMLElement;
    expect(active.tagName).not.toBe('BUTTON');
    const expected = {
      'pending-done': container.querySelector('[data-field="pending-done"]'),
      error: container.querySelector('.wallets-pending-error'),
      list: container.querySelector('[data-section="pending"]'),
    }[where];
    expect(active).toBe(expected);
    // The outcome line goes after a while: the focus stays in the list.
    rerender(<PendingBox {...base} pending={[SECOND]} />);
    await flush();
    expect(document.activeElement).toBe(container.querySelector('[data-section="pending"]'));
  });
});
