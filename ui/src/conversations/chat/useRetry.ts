// Retry and discard of a failed turn. A retry takes the failed message back out of the session
// when the backend kept it, removes it (and what followed) from the chat, puts its text in the box
// and sends it again; a discard drops the session's last block and the message.
import { useEffect, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm, VelmBlocksResponse } from '../../shell/generated/commands';
import { useChatStore } from '../ChatStore';
import { contentOf } from '../toolCalls';
import { useLatest } from './useLatest';
import { unreadAsEmpty } from '../../shell/readers';

/** Whether the newest session block is the user's message that got no answer. */
function newestBlockIsMessage(listing: VelmBlocksResponse, text: string): boolean {
  if (listing.success !== true || !Array.isArray(listing.session_blocks) || listing.session_blocks.length === 0) return false;
  const newest = [...listing.session_blocks].sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0))[0];
  if (newest.block_type !== 'MESSAGE') return false;
  const content = contentOf(newest);
  if (content.message_type === 'velm_to_human') return false;
  const said = [content.message, content.text, content.content].find((v) => typeof v === 'string');
  return said === undefined || said === text;
}

/** Removes the chat's last user message and everything after it. */
function dropFromLastUserMessage(velmId: string) {
  const store = useChatStore.getState();
  const list = store.getMessages(velmId);
  let last = -1;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].sender === 'user') {
      last = i;
      break;
    }
  }
  if (last < 0) return;
  const keep = list.slice(0, last);
  store.clearMessages(velmId);
  for (const m of keep) store.addMessage(velmId, m);
}

interface RetryOptions {
  velm: Velm | null;
  userId: string | null;
  password: string | null;
  retryText: string | null;
  setRetryText: (text: string | null) => void;
  setError: (text: string | null) => void;
  /** Read by handlers: a reply is pending. */
  loading: () => boolean;
  setInputText: (text: string) => void;
  sendTyped: () => Promise<void>;
}

export function useRetry(options: RetryOptions) {
  const latest = useLatest(options);
  const [retryRequested, setRetryRequested] = useState(0);

  const retryLast = async () => {
    const { velm: open, userId: user, password: pass, retryText, setError, setRetryText, setInputText } = latest.current;
    if (!retryText || latest.current.loading() || !user || !open) return;
    const text = retryText;
    // Only a failed turn that left its message in the session is taken back before it is sent again.
    try {
      const listing = await command('get_velm_blocks', { userId: user, velmId: open.velm_id, password: pass ?? '', limit: 100 });
      if (newestBlockIsMessage(unreadAsEmpty<VelmBlocksResponse>(listing), text)) {
        await command('discard_last_block', { userId: user, velmId: open.velm_id, password: pass ?? '' });
      }
    } catch (error) {
      console.error('Failed to discard block before retry:', errorText(error));
    }
    setError(null);
    setRetryText(null);
    dropFromLastUserMessage(open.velm_id);
    setInputText(text);
    setTimeout(() => setRetryRequested((n) => n + 1), 100);
  };

  // Runs once per retry, with the text the retry put in the box.
  const { sendTyped } = options;
  useEffect(() => {
    if (retryRequested > 0) void sendTyped();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs once per retry, not when sendTyped is made anew
  }, [retryRequested]);

  const discardLast = async () => {
    const { velm: open, userId: user, password: pass, setError, setRetryText } = latest.current;
    if (!open || !user) return;
    try {
      const reply = await command('discard_last_block', { userId: user, velmId: open.velm_id, password: pass ?? '' });
      if (reply?.success === true) dropFromLastUserMessage(open.velm_id);
      else console.error('Failed to discard block:', reply?.error);
    } catch (error) {
      console.error('Failed to discard block:', errorText(error));
    }
    setError(null);
    setRetryText(null);
  };

  return { retryLast, discardLast };
}
