import { act, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../shell/fakeBridge';
import { markFinalizing } from '../../shell/mintActivity';
import { broadcastKey, useUnfinishedBroadcasts, type BroadcastRecord } from '../../shell/unfinishedBroadcasts';
import { UnfinishedBroadcastsOffer } from './UnfinishedBroadcastsOffer';

const mint: BroadcastRecord = { kind: 'mint', userId: 'ada', pendingId: 'p1', txid: 'tx-m', velmId: 'v-lyra', name: 'Lyra' };
const transfer: BroadcastRecord = { kind: 'transfer', userId: 'ada', velmId: 'v-nova', name: 'Nova', pendingTransferId: 'pt1', txid: 'tx-t' };

afterEach(() => vi.restoreAllMocks());

describe('the offer to finish broadcast mints and transfers', () => {
  it.each([
    [mint, 'Unfinished mint: Lyra', 'Finish Mint', 'Finalizing mint: Lyra'],
    [transfer, 'Unfinished transfer: Nova', 'Finish Transfer', 'Finalizing transfer: Nova'],
  ])('offers %j until its finalization runs, which reads as in progress', async (record, unfinished, action, running) => {
    installFakeBridge({ replies: { 'plugin:path|resolve_directory': { result: '/data' } }, fallback: { error: 'No such file or directory' } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useUnfinishedBroadcasts.setState({ records: [record], fileProblem: null });
    render(<UnfinishedBroadcastsOffer userId="ada" onFinishMint={() => undefined} onFinishTransfer={() => undefined} />);
    const offer = await screen.findByRole('region', { name: 'Unfinished transactions' });
    expect(within(offer).getByText(unfinished)).toBeTruthy();
    expect(within(offer).getByRole('button', { name: action })).toBeTruthy();
    let ended = () => undefined as void;
    act(() => {
      ended = markFinalizing(broadcastKey(record));
    });
    expect(within(offer).getByText(running)).toBeTruthy();
    expect(within(offer).queryByRole('button', { name: action })).toBeNull();
    expect(within(offer).getByRole('status').textContent).toContain('Finalizing...');
    act(() => ended());
    expect(within(offer).getByRole('button', { name: action })).toBeTruthy();
  });
});
