// Anchoring the session to the chain and discarding session blocks (all, the picked ones, or the
// one shown), each after its confirmation dialog.
import { useState } from 'react';
import { emit } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { fail, type BlockBrowserState } from './useBlockBrowser';
import type { DiscardSessionResponse, MemoryBlock } from '../../shell/generated/commands';

interface ActionOptions {
  browser: BlockBrowserState;
  userId: string;
  velmId: string | null;
  password: string;
  onReload: () => void;
}

export function useSessionActions({ browser, userId, velmId, password, onReload }: ActionOptions) {
  const [dialog, setDialog] = useState<'anchor' | 'discard' | null>(null);
  const [anchoring, setAnchoring] = useState(false);
  const { sessionBlocks, multi, shown } = browser;

  const confirmAnchor = async () => {
    if (!velmId) return;
    setDialog(null);
    setAnchoring(true);
    try {
      await command('anchor_session', { userId, velmId, password });
      await browser.loadBlocks();
      await browser.loadContext(true);
      onReload();
    } catch (error) {
      fail('Failed to anchor session', error);
    } finally {
      setAnchoring(false);
    }
  };

  const discardAll = async () => {
    if (!velmId) return;
    setDialog(null);
    try {
      const reply: DiscardSessionResponse | null = await command('discard_session', { userId, velmId, password });
      await browser.reloadAfterChange();
      if (reply?.current_model) void emit('velm-model-changed', { velmId, newModel: reply.current_model });
    } catch (error) {
      fail('Failed to discard session', error);
    }
  };

  const discardSelected = async () => {
    if (!velmId) return;
    let targets: MemoryBlock[];
    if (multi.size > 0) targets = sessionBlocks.filter((b) => multi.has(b.block_number ?? NaN));
    else if (shown && (shown.block.block_number ?? 0) < 0) targets = [shown.block];
    else {
      window.alert('Only session blocks can be discarded individually.');
      return;
    }
    targets = [...targets].sort((a, b) => (a.block_number ?? 0) - (b.block_number ?? 0));
    setDialog(null);
    try {
      for (const b of targets) {
        await command('delete_session_block', {
          userId,
          velmId,
          blockNumber: b.block_number ?? 0,
          password,
          ...(typeof b.timestamp === 'number' ? { timestamp: b.timestamp } : {}),
        });
      }
      await browser.reloadAfterChange();
    } catch (error) {
      fail('Failed to discard block(s)', error);
    }
  };

  return { dialog, setDialog, anchoring, confirmAnchor, discardAll, discardSelected };
}

export type SessionActions = ReturnType<typeof useSessionActions>;
