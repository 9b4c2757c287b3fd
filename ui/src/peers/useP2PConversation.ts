// The peer conversation's flow: the session created once, the hub socket, the conversation started
// with the opening message, the loop that asks for the next turn of the user's velms, posts it,
// speaks it and shows it, the blocks remote velms publish recorded and shown, the user's own
// messages, pause and resume. One request for the next turn at a time; a turn is presented once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAudio } from '../shell/audio';
import { useAuthStore } from '../shell/AuthStore';
import { command } from '../shell/commands';
import { useFeatureApi } from '../shell/featureApis';
import type { Velm } from '../shell/generated/commands';
import type { ConversationTurn } from '../common/conversationTurn';
import type { HubBlock } from './hubWire';
import {
  appendTurn, composeMessage, failureText, isTurn, localVelmIds, openingTurn, relayedTurn, remoteCommitments,
  remoteConnectionsText, speakerOf, turnKey, type AttachedFile, type PeerConnection, type Reply, type Stage,
} from './p2pTurns';
import { revealAnswered } from './revealAnswered';
import { useHubClient } from './useHubClient';

export const LOOP_WAIT_MS = 500;

interface UserMessage {
  text: string;
  user?: ConversationTurn;
  answer?: ConversationTurn;
}


export interface ConversationOptions {
  selectedVelms: Velm[];
  allVelms: Velm[];
  connections: PeerConnection[];
  input: string;
  setInput: (text: string) => void;
  files: AttachedFile[];
  setFiles: (files: AttachedFile[]) => void;
}

export function useP2PConversation(o: ConversationOptions) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const audio = useAudio();
  const chatParts = useFeatureApi('chat-parts');
  const { client, connected, gaveUp } = useHubClient();

  const [history, setHistory] = useState<ConversationTurn[]>([]);
  const [pending, setPending] = useState<ConversationTurn | null>(null);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [conversationId, setConversationId] = useState<string | null>(null);
  const [remotes, setRemotes] = useState<string[]>([]);
  const [processing, setProcessing] = useState(false);
  const [running, setRunning] = useState(false);
  const [stage, setStage] = useState<Stage>({ kind: 'idle' });
  const [error, setError] = useState<string | null>(null);
  const [typingKey, setTypingKey] = useState<string | null>(null);
  const [userMessage, setUserMessage] = useState<UserMessage | null>(null);

  const fetchInFlight = useRef(false);
  const userMessageFlag = useRef(false);
  const presentingKey = useRef<string | null>(null);
  const presentingUser = useRef(false);
  // What timers and socket handlers read: always the latest render's values.
  const now = { userId, password, sessionId, conversationId, running, remotes, ...o, audio, chatParts };
  const latest = useRef(now);
  latest.current = now;

  const args = () => {
    const l = latest.current;
    return {
      userId: l.userId,
      password: l.password,
      localVelms: localVelmIds(l.selectedVelms),
      remoteConnections: remoteConnectionsText(l.selectedVelms, l.remotes, l.connections),
    };
  };

  /** Posts a turn of the user's velms as a block, under its speaker's commitment; the client bounds the wait and logs a failure. */
  const post = async (turn: ConversationTurn) => {
    const l = latest.current;
    const speaker = speakerOf(turn, l.selectedVelms, l.allVelms);
    await client.post(turn, speaker?.commitment ?? '');
  };


  // The participants whose blocks the socket takes follow the selection.
  useEffect(() => {
    client.setRemoteParticipants(remoteCommitments(o.selectedVelms, remotes));
  }, [client, o.selectedVelms, remotes]);

  const start = async () => {
    const l = latest.current;
    if ((!l.input.trim() && l.files.length === 0) || l.selectedVelms.length === 0 || !l.userId || !l.password) return;
    if (remoteCommitments(l.selectedVelms, l.remotes).length === 0 && l.selectedVelms.length < 2) {
      setError('Please select at least one connection or another local Velm');
      return;
    }
    const message = composeMessage(l.input, l.files);
    setHistory([openingTurn(l.userId, message, 'pending')]);
    l.setInput('');
    setProcessing(true);
    setRunning(true);
    setError(null);
    setStage({ kind: 'processing' });
    try {
      let session = l.sessionId;
      if (!session) {
        const created = await command('create_p2p_session', {
          userId: l.userId, velmId: l.selectedVelms[0].velm_id, localVelms: localVelmIds(l.selectedVelms),
          remoteCommitments: remoteCommitments(l.selectedVelms, l.remotes).join(','), topic: '', password: l.password,
        });
        if (!created.success || !created.session_id) throw new Error(created.error || 'Failed to create P2P session');
        session = created.session_id;
        setSessionId(session);
        latest.current.sessionId = session;
        client.connect(session, { commitment: l.selectedVelms[0].commitment ?? null, remoteParticipants: remoteCommitments(l.selectedVelms, l.remotes) });
      }
      const reply = (await command('start_p2p_conversation', { ...args(), sessionId: session, initialPrompt: message })) as Reply;
      if (!reply?.success) throw new Error(reply?.error || 'Failed to start P2P conversation');
      const id = reply.conversation_id ?? '';
      setConversationId(id || null);
      latest.current.conversationId = id || null;
      setHistory([openingTurn(l.userId, message, id)]);
      l.setFiles([]);
      if (isTurn(reply.response)) {
        await post(reply.response);
        setPending(reply.response);
      }
    } catch (e) {
      console.error('Failed to start conversation:', e);
      setError(`Failed to start conversation: ${failureText(e)}`);
      setProcessing(false);
      setRunning(false);
      // Nothing is on its way any more: no progress bubble stays behind the error.
      setStage({ kind: 'idle' });
      setHistory([]);
      // What the user wrote is not lost: it goes back into the input.
      if (!latest.current.input) latest.current.setInput(l.input);
    }
  };

  const nextTurn = async () => {
    const l = latest.current;
    if (!l.conversationId || !l.userId || !l.password || !l.running || fetchInFlight.current) return;
    fetchInFlight.current = true;
    setStage({ kind: 'processing' });
    try {
      const reply = (await command('continue_p2p_conversation', { ...args(), conversationId: l.conversationId, sessionId: l.sessionId ?? '' })) as Reply;
      if (!reply?.success || !isTurn(reply.response)) throw new Error(reply?.error || 'No response from P2P conversation');
      await post(reply.response);
      setPending(reply.response);
    } catch (e) {
      console.error('Failed to continue conversation:', e);
      setError(`Failed to continue conversation: ${failureText(e)}`);
      setProcessing(false);
      setRunning(false);
      setStage({ kind: 'idle' });
    } finally {
      fetchInFlight.current = false;
    }
  };

  const onBlock = async (block: HubBlock) => {
    const l = latest.current;
    if (l.selectedVelms.some((v) => v.commitment && v.commitment === block.creator_commitment)) return;
    if (!l.conversationId || !l.sessionId || !l.userId || !l.password) return;
    try {
      await command('inject_p2p_block', {
        ...args(), conversationId: l.conversationId, sessionId: l.sessionId, blockData: JSON.stringify(block), fromCommitment: block.creator_commitment,
      });
    } catch (e) {
      console.error('Failed to inject remote block:', e);
      return;
    }
    setHistory((h) => appendTurn(h, relayedTurn(block, latest.current.conversationId ?? '')));
    if (latest.current.running) void nextTurn();
  };
  client.setHandlers({ onBlock: (block) => void onBlock(block) });

  const sendUserMessage = async () => {
    const l = latest.current;
    if ((!l.input.trim() && l.files.length === 0) || !l.conversationId || !l.userId || !l.password) return;
    const text = composeMessage(l.input, l.files);
    const typed = l.input;
    const attached = l.files;
    l.setInput('');
    l.setFiles([]);
    setError(null);
    fetchInFlight.current = false;
    userMessageFlag.current = true;
    setStage({ kind: 'processing', velmId: l.userId, name: 'You' });
    setUserMessage({ text });
    try {
      const reply = (await command('send_p2p_user_message', { ...args(), conversationId: l.conversationId, sessionId: l.sessionId ?? '', message: text })) as Reply;
      if (!reply?.success || !isTurn(reply.user_message) || !isTurn(reply.velm_response)) throw new Error(reply?.error || 'Failed to send P2P user message');
      await post(reply.velm_response);
      setUserMessage({ text, user: reply.user_message, answer: reply.velm_response });
    } catch (e) {
      console.error('Failed to inject user message:', e);
      setError(`Failed to send message: ${failureText(e)}`);
      setUserMessage(null);
      userMessageFlag.current = false;
      setStage({ kind: 'idle' });
      // The message goes back into the input (unless the user has typed something new).
      if (!latest.current.input) {
        latest.current.setInput(typed);
        latest.current.setFiles(attached);
      }
    }
  };

  // Presenting the pending turn: speech when its velm speaks, then the typewriter text.
  useEffect(() => {
    const turn = pending;
    const l = latest.current;
    if (!turn || !l.userId || !l.password) return;
    const key = turnKey(turn);
    if (presentingKey.current === key) return;
    presentingKey.current = key;
    const speaker = speakerOf(turn, l.selectedVelms, l.allVelms);
    const voice = turn.voice_model || speaker?.voice_model;
    const show = () => {
      setTypingKey(key);
      setHistory((h) => appendTurn(h, turn));
      setPending(null);
      setProcessing(false);
      setStage({ kind: 'idle' });
    };
    if (!voice || !speaker?.tts_enabled) {
      show();
      return;
    }
    setStage({ kind: 'generating_tts', velmId: speaker.velm_id, name: speaker.name });
    console.log('[TTS] Generating audio for', speaker.name);
    const { cleanForDisplay, shortenForSpeech } = l.chatParts;
    l.audio
      .playTTS(l.userId, speaker.velm_id, shortenForSpeech(cleanForDisplay(turn.message)), l.password)
      .catch((e: unknown) => {
        console.error('TTS error:', e);
        const text = failureText(e);
        if (!text.includes('TTS skipped')) setError(`TTS error: ${text}`);
      })
      .finally(show);
  }, [pending]);

  const typingDone = useCallback((turn: ConversationTurn) => {
    console.log('[Typewriter] Completed for:', turn.speaker_name, 'Turn:', turn.turn_number);
    setTypingKey(null);
    presentingKey.current = null;
  }, []);

  // The turn loop: with nothing typed, pending or in flight, ask for the next turn after a pause.
  useEffect(() => {
    if (typingKey || !running || pending || processing) return;
    if (presentingKey.current || userMessageFlag.current || fetchInFlight.current) return;
    const timer = setTimeout(() => void nextTurn(), LOOP_WAIT_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the loop steps when its states change, not when nextTurn is made anew
  }, [typingKey, running, pending, processing]);

  // An answered user message: the user's turn first, then the velm's answer is presented.
  useEffect(() => {
    const m = userMessage;
    if (!m?.user || !m.answer || typingKey || pending || presentingKey.current || presentingUser.current) return;
    presentingUser.current = true;
    const { user, answer } = m;
    void revealAnswered({
      showUserTurn: () => setHistory((h) => appendTurn(h, user)),
      idle: () => setStage({ kind: 'idle' }),
      release: () => {
        userMessageFlag.current = false;
        setUserMessage(null);
      },
      playback: () => latest.current.audio.audioElement,
      present: () => {
        presentingUser.current = false;
        setPending(answer);
      },
    });
  }, [userMessage, typingKey, pending]);

  const pause = () => {
    setRunning(false);
    fetchInFlight.current = false;
    setStage({ kind: 'idle' });
  };
  const resume = () => setRunning(true);
  const toggleRemote = (commitment: string) =>
    setRemotes((r) => (r.includes(commitment) ? r.filter((c) => c !== commitment) : [...r, commitment]));

  return {
    userId, password, connected, gaveUp, reconnect: () => client.reconnect(), history, sessionId, conversationId, remotes, processing, running, stage, error, setError,
    typingKey, start, sendUserMessage, pause, resume, toggleRemote, typingDone, audioElement: audio.audioElement,
  };
}

export type P2PConversation = ReturnType<typeof useP2PConversation>;
