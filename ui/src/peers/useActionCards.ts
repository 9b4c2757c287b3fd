// The tool actions of the user's velms in a peer conversation: loaded from each velm's session
// blocks whenever the conversation changes or a turn is added, and polled every 500 ms while it runs (one
// poll at a time). A load for an earlier conversation that answers late is dropped.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import type { Velm, VelmBlocksResponse } from '../shell/generated/commands';
import { usePoll } from '../shell/poll';
import { actionsOfBlocks, mergeActions, type ActionRecord } from './p2pContent';
import { unreadAsEmpty } from '../shell/readers';

export const ACTION_POLL_MS = 500;

interface Options {
  userId: string;
  password: string;
  selectedVelms: Velm[];
  conversationId: string | null;
  /** The newest turn: a new one (even once the drawn history is cut) loads the actions again. */
  lastTurn: unknown;
  active: boolean;
}

const blocksOf = (reply: VelmBlocksResponse | null) => reply?.session_blocks;

export function useActionCards({ userId, password, selectedVelms, conversationId, lastTurn, active }: Options): ActionRecord[] {
  const [actions, setActions] = useState<ActionRecord[]>([]);
  const loadedFor = useRef<string | null>(null);
  const sequence = useRef(0);
  const ids = selectedVelms.map((v) => v.velm_id).join(',');

  useEffect(() => {
    const seq = ++sequence.current;
    if (!userId || !password || selectedVelms.length === 0) {
      setActions([]);
      return;
    }
    const fresh = conversationId !== loadedFor.current;
    if (fresh) {
      loadedFor.current = conversationId;
      setActions([]);
    }
    void (async () => {
      const found: ActionRecord[] = [];
      try {
        for (const v of selectedVelms) {
          const reply = await command('get_velm_blocks', { userId, velmId: v.velm_id, password });
          found.push(...actionsOfBlocks(v.velm_id, blocksOf(unreadAsEmpty<VelmBlocksResponse>(reply))));
        }
      } catch (error) {
        console.error('Failed to load action blocks:', errorText(error));
        return;
      }
      if (seq !== sequence.current) return;
      if (fresh) {
        const list = mergeActions([], found);
        console.log('[ACTION LOAD] New conversation, loaded', list.length, 'action blocks');
        setActions(list);
      } else {
        setActions((old) => {
          const list = mergeActions(old, found);
          console.log('[ACTION LOAD] Merged to', list.length, 'action blocks');
          return list;
        });
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the selection is followed through its ids
  }, [userId, password, ids, conversationId, lastTurn]);

  const polling = active && !!userId && !!password && selectedVelms.length > 0;
  usePoll(
    async () => {
      const found: ActionRecord[] = [];
      for (const v of selectedVelms) {
        try {
          const reply = await command('get_velm_blocks', { userId, velmId: v.velm_id, password, limit: 50 });
          found.push(...actionsOfBlocks(v.velm_id, blocksOf(unreadAsEmpty<VelmBlocksResponse>(reply))));
        } catch (error) {
          console.error(`Failed to load blocks for ${v.name}:`, errorText(error));
        }
      }
      if (found.length > 0) setActions((old) => mergeActions(old, found));
    },
    ACTION_POLL_MS,
    polling,
  );
  return actions;
}
