// The velm's tool activity: its action blocks (the tool cards) and the tools running now, polled
// from the session blocks while a reply is pending (one call at a time) and read once when idle.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, emit } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { createPoll } from '../../shell/poll';
import { readActivity, toolCallEntries, type ActivityEntry, type PollState, type ToolCallEntry } from '../toolCalls';
import { useLatest } from './useLatest';
import { unreadAsEmpty } from '../../shell/readers';
import type { VelmBlocksResponse } from '../../shell/generated/commands';

export const TOOL_POLL_MS = 500;

interface ToolActivityOptions {
  openId: string | null;
  userId: string | null;
  password: string | null;
  isLoading: boolean;
  /** Read by the poll: whether the reply is still pending. */
  loading: () => boolean;
  processingKind: 'response' | 'document' | null;
  setProcessingKind: (kind: 'response' | 'document') => void;
  /** The model changed during the turn (a switch block). */
  onModelSwitch: (newModel: string) => void;
}

export function useToolActivity({ openId, userId, password, isLoading, loading, processingKind, setProcessingKind, onModelSwitch }: ToolActivityOptions) {
  const [toolCalls, setToolCalls] = useState<ToolCallEntry[]>([]);
  const [activeTools, setActiveTools] = useState<ActivityEntry[]>([]);
  const toolState = useRef<PollState>({ firstSeen: new Map(), announced: new Set() }).current;
  const loadSeq = useRef(0);
  // Blocks older than the last clearing of the chat are not shown again.
  const clearedAt = useRef(0);
  const latest = useLatest({ openId, loading, processingKind, setProcessingKind, onModelSwitch, toolCalls });

  // Another velm opened: what was seen of the previous one's tools is forgotten.
  useEffect(() => {
    toolState.firstSeen.clear();
    toolState.announced.clear();
  }, [openId, toolState]);

  useEffect(() => {
    if (!isLoading || !openId || !userId || !password) return;
    const velmId = openId;
    const poll = createPoll(
      async () => {
        const listing = await command('get_velm_blocks', { userId, velmId, password, limit: 50 });
        if (latest.current.openId !== velmId || !latest.current.loading()) return;
        if (!Array.isArray(listing?.session_blocks)) return;
        const outcome = readActivity(unreadAsEmpty<VelmBlocksResponse>(listing), toolState, Date.now());
        if (outcome.documentDone && latest.current.processingKind === 'document') latest.current.setProcessingKind('response');
        for (const change of outcome.switches) {
          latest.current.onModelSwitch(change.newModel);
          emit('velm-model-changed', { velmId, newModel: change.newModel, newProvider: change.newProvider }).catch(() => undefined);
        }
        setToolCalls(toolCallEntries(unreadAsEmpty<VelmBlocksResponse>(listing), clearedAt.current));
        setActiveTools(outcome.active);
      },
      TOOL_POLL_MS,
      { immediate: false, onError: (error) => console.error('Failed to poll for tool calls:', errorText(error)) },
    );
    poll.start();
    return () => {
      poll.stop();
      setActiveTools([]);
    };
  }, [isLoading, openId, userId, password, toolState, latest]);

  useEffect(() => {
    if (isLoading) return;
    const seq = ++loadSeq.current;
    if (!openId || !userId || !password) {
      setToolCalls([]);
      return;
    }
    command('get_velm_blocks', { userId, velmId: openId, password, limit: 50 }).then(
      (listing) => {
        if (seq !== loadSeq.current) return; // a later load (or velm) took over
        setToolCalls(toolCallEntries(unreadAsEmpty<VelmBlocksResponse>(listing), clearedAt.current));
      },
      (error) => console.error('Failed to load action blocks:', errorText(error)),
    );
  }, [isLoading, openId, userId, password]);

  /** The chat was cleared: no cards, and none of the blocks before now come back. */
  const clear = useCallback(() => {
    clearedAt.current = Date.now();
    setToolCalls([]);
    setActiveTools([]);
  }, []);

  return {
    toolCalls,
    activeTools,
    /** Read by handlers: the cards as the latest render has them. */
    latestToolCalls: () => latest.current.toolCalls,
    clear,
  };
}
