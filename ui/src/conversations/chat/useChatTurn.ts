// A chat turn with the open velm: sent plain or streamed (with its attachments), the reply shown
// and stored (spoken first when the velm speaks), a streamed reply cut by a new send, a failure
// shown with the text to retry, and the model the backend answered with announced.
import { interruptedReply, streamedReply } from '../streamedReply';
import { chatFailureText } from '../../common/plainError';
import { useEffect, useRef, useState } from 'react';
import type { AudioApi } from '../../shell/audio';
import { emit, errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { ChatResponse, Velm } from '../../shell/generated/commands';
import { useShellEvent } from '../../shell/useShellEvent';
import { attachmentNote } from '../attachments';
import { draftKey, useChatStore, type ChatMessage } from '../ChatStore';
import { interruptedBlockNumber } from '../toolCalls';
import { sendWithAttachments, type TurnSteps } from './attachmentTurn';
import { useLatest } from './useLatest';
import { useStreamedReply, type CountMode } from './useStreamedReply';
import { useSpokenReply } from './useSpokenReply';
import { useToolActivity } from './useToolActivity';
import { isUnreadablePayload } from '../../shell/events';

export type ProcessingKind = 'response' | 'document' | null;

interface TurnOptions {
  velm: Velm | null;
  userId: string | null;
  password: string | null;
  audio: AudioApi;
  onModelChange: (velmId: string, model: string) => void;
  scrollToEnd: (force?: boolean) => void;
}

const addTo = (velmId: string, message: ChatMessage) => useChatStore.getState().addMessage(velmId, message);

export function useChatTurn({ velm, userId, password, audio, onModelChange, scrollToEnd }: TurnOptions) {
  const [isLoading, setIsLoadingState] = useState(false);
  const [processingKind, setProcessingKind] = useState<ProcessingKind>(null);
  const [error, setError] = useState<string | null>(null);
  const [retryText, setRetryText] = useState<string | null>(null);
  const [modelOverride, setModelOverride] = useState<string | null>(null);
  // What handlers read at once, before a render: a turn in flight.
  const turn = useRef({ sendLock: false, loading: false }).current;
  const latest = useLatest({ audio, velm, userId, password, onModelChange });

  const setLoading = (on: boolean) => {
    turn.loading = on;
    setIsLoadingState(on);
  };
  const releaseTurn = () => {
    setLoading(false);
    turn.sendLock = false;
    setProcessingKind(null);
  };

  const stream = useStreamedReply({
    audio,
    scrollToEnd,
    store: addTo,
    onToken: () => {
      if (turn.loading) {
        setLoading(false);
        setProcessingKind(null);
      }
    },
  });
  const openId = velm?.velm_id ?? null;
  const tools = useToolActivity({
    openId,
    userId,
    password,
    isLoading,
    loading: () => turn.loading,
    processingKind,
    setProcessingKind,
    onModelSwitch: setModelOverride,
  });

  const announceModel = (result: ChatResponse, target: Velm) => {
    if (!result.current_model) return;
    setModelOverride(result.current_model);
    latest.current.onModelChange(target.velm_id, result.current_model);
    emit('velm-model-changed', {
      velmId: latest.current.velm?.velm_id ?? target.velm_id,
      newModel: result.current_model,
      newProvider: result.current_provider ?? null,
    }).catch((e) => console.error('Failed to announce the model change:', errorText(e)));
  };

  const sendToVelm = async (text: string, target: Velm, user: string, pass: string): Promise<ChatResponse> => {
    if (target.tts_enabled === true) {
      stream.begin(target);
      return command('send_message_streaming', { userId: user, velmId: target.velm_id, message: text, password: pass });
    }
    return command('send_message', { userId: user, velmId: target.velm_id, message: text, password: pass });
  };

  /** Ends a streamed display that a failed turn leaves behind. */
  const dropStream = (streamed: boolean) => {
    if (streamed && stream.streaming()) {
      latest.current.audio.resetStreamingState();
      stream.reset();
    }
  };

  const spoken = useSpokenReply({ audio, velm, setError, releaseTurn });
  const { handleReply } = spoken;

  /** Cuts the streamed reply: speech stopped, the backend told, the spoken part kept "[interrupted]". */
  const interruptStreamedReply = (mode: CountMode) => {
    const { audio: a, velm: open, userId: user, password: pass } = latest.current;
    const cut = stream.cut(mode);
    const target = cut.target ?? open;
    a.stopAudio();
    if (target && user) {
      command('cancel_stream', { userId: user, velmId: target.velm_id, password: pass ?? '', spokenChars: cut.spoken }).catch(() => undefined);
    }
    a.resetStreamingState();
    stream.reset();
    if (mode === 'wholeSentence') stream.setBlockNumber(undefined);
    else releaseTurn();
    if (cut.kept.trim() && target && open) {
      const n = interruptedBlockNumber(tools.latestToolCalls());
      addTo(target.velm_id, {
        id: cut.id ?? String(Date.now()),
        sender: 'velm',
        velmName: target.name,
        content: interruptedReply(cut.kept),
        timestamp: new Date(),
        ...(n === undefined ? {} : { blockNumber: n }),
        ...(cut.missed === undefined ? {} : { missedUpdates: cut.missed }),
      });
    }
    return cut.spoken;
  };

  /** What a turn's result does: an error shown, or the reply stored (streamed or not). */
  const handleTurnResult = async (result: ChatResponse, text: string, target: Velm, user: string, pass: string, streamed: boolean, prefix = '') => {
    announceModel(result, target);
    if (!result.success || !result.response) {
      setError(result.error || 'Failed to get response from velm');
      setRetryText(text);
      dropStream(streamed);
      releaseTurn();
      return;
    }
    if (streamed || result.streaming === true) {
      // The stream display stores the reply. The one-shot road sends no events at all: then the
      // result itself is stored here. Tokens without an end: the result's text stands in for the
      // end should it not come within a grace period.
      if (stream.awaitsEndFrom(target) && stream.hasTokens()) {
        stream.endAfterGrace(result.response);
      } else if (stream.awaitsEndFrom(target)) {
        addTo(target.velm_id, {
          id: stream.messageId() ?? String(Date.now() + 1),
          sender: 'velm',
          velmName: result.velm_name ?? target.name,
          content: streamedReply(result.response).stored,
          timestamp: new Date(),
          ...(typeof result.block_number === 'number' ? { blockNumber: result.block_number } : {}),
          ...(stream.missedNow() !== undefined ? { missedUpdates: stream.missedNow() } : {}),
        });
        stream.reset();
      }
      releaseTurn();
      spoken.forgetLast();
      return;
    }
    await handleReply(prefix ? { ...result, response: `${prefix}\n\n${result.response}` } : result, target, user, pass);
  };

  const failTurn = (e: unknown, text: string, streamed: boolean) => {
    console.error('Failed to process message:', errorText(e));
    setError(chatFailureText(errorText(e)));
    setRetryText(text);
    dropStream(streamed);
    releaseTurn();
  };

  const steps: TurnSteps = { setError, setProcessingKind, releaseTurn, sendToVelm, handleTurnResult, handleReply, failTurn };

  /**
   * Sends the open velm's draft (and its pending files); a streamed reply still running is cut
   * first. The text sent and the draft emptied are that velm's, read when the send begins.
   */
  const sendTyped = async () => {
    if (turn.sendLock || turn.loading) return;
    if (stream.streaming()) interruptStreamedReply('wholeSentence');
    turn.sendLock = true;
    const { velm: target, userId: user, password: pass } = latest.current;
    const key = target ? draftKey.velm(target.velm_id) : null;
    const text = key === null ? '' : (useChatStore.getState().draftsByKey[key] ?? '');
    const files = target ? useChatStore.getState().getUploadedFiles(target.velm_id) : [];
    if ((!text.trim() && files.length === 0) || !target || !user) {
      turn.sendLock = false;
      return;
    }
    if (!pass) {
      setError('Session expired. Please log out and log back in.');
      turn.sendLock = false;
      return;
    }
    addTo(target.velm_id, { id: String(Date.now()), sender: 'user', content: text + attachmentNote(files), timestamp: new Date() });
    useChatStore.getState().setDraft(draftKey.velm(target.velm_id), '');
    if (files.length > 0) useChatStore.getState().clearUploadedFiles(target.velm_id);
    scrollToEnd(true);
    setLoading(true);
    setProcessingKind('response');
    setError(null);
    if (files.length > 0) {
      await sendWithAttachments(steps, text, files, target, user, pass);
      return;
    }
    const streamed = target.tts_enabled === true;
    let result: ChatResponse;
    try {
      result = await sendToVelm(text, target, user, pass);
    } catch (e) {
      failTurn(e, text, streamed);
      return;
    }
    await handleTurnResult(result, text, target, user, pass, streamed);
  };

  /** A turn spoken in Stream Mode: always streamed. */
  const sendStreamTurn = async (text: string, cancelSilence: () => void) => {
    const { velm: target, userId: user, password: pass } = latest.current;
    if (!text.trim() || !user || !pass || !target || turn.sendLock) return;
    turn.sendLock = true;
    addTo(target.velm_id, { id: String(Date.now()), sender: 'user', content: text.charAt(0).toUpperCase() + text.slice(1), timestamp: new Date() });
    cancelSilence();
    setLoading(true);
    stream.begin(target);
    try {
      const result = await command('send_message_streaming', { userId: user, velmId: target.velm_id, message: text, password: pass });
      if (result.success && result.response) {
        if (typeof result.block_number === 'number') stream.setBlockNumber(result.block_number);
        await handleTurnResult(result, text, target, user, pass, true);
      } else {
        dropStream(true);
      }
    } catch (e) {
      console.error('[StreamMode] Send failed:', errorText(e));
      setError('Stream Mode send failed. Please try again.');
    } finally {
      releaseTurn();
    }
  };

  /** Everything shown of a turn ended (the chat cleared): displays, locks, speech, cards. */
  const endAll = () => {
    tools.clear();
    setError(null);
    latest.current.audio.stopAudio();
    latest.current.audio.resetStreamingState();
    stream.reset();
    spoken.clear(true);
    releaseTurn();
  };

  useShellEvent('velm-model-changed', (p) => {
    if (isUnreadablePayload(p)) return;
    if (p.velmId && p.velmId === latest.current.velm?.velm_id && p.newModel) setModelOverride(p.newModel);
  });

  // Another velm opened: nothing of the previous one's turn stays on screen.
  useEffect(() => {
    setModelOverride(null);
    spoken.clear(false);
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- clears only when another velm opens
  }, [openId]);

  return {
    isLoading,
    processingKind,
    error,
    setError,
    retryText,
    setRetryText,
    isGeneratingAudio: spoken.isGeneratingAudio,
    preparingMessageId: spoken.preparingMessageId,
    typewriterMessageId: spoken.typewriterMessageId,
    setTypewriterMessageId: spoken.setTypewriterMessageId,
    modelOverride,
    stream,
    tools,
    /** Read by handlers: a reply is pending. */
    loading: () => turn.loading,
    sendTyped,
    sendStreamTurn,
    interruptStreamedReply,
    endAll,
  };
}

export type ChatTurn = ReturnType<typeof useChatTurn>;
