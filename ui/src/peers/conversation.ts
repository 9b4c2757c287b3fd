// A peer conversation as the peer view drives it: the session created once, the hub socket, the
// conversation started with the opening message, the loop that asks for the next turn of the
// user's velms, posts it, speaks it and shows it, the blocks remote velms publish recorded and
// shown, the user's own messages, pause and resume. One request for the next turn at a time; a
// turn is presented once, and a turn the backend gives again (the same conversation and turn
// number as one already shown) is neither posted, spoken nor drawn again: the conversation then
// has nothing new to say and pauses until the user writes or resumes.
//
// Three reactions follow the state, each once a change is complete (as effects follow a render)
// and only when what it depends on changed: a pending turn is presented; the loop's wait is armed
// anew; an answered user message is revealed, the user's turn first and then the velm's answer.
import type { ConversationTurn } from '../shell/generated/commands';
import type { PlaybackClock } from '../shell/audio';
import type { CommandArgs, CommandResult } from '../shell/commands';
import { readReply } from '../shell/readers';
import { UnreadableTurn, unreadableReply, unreadMember } from '../common/conversationTurn';
import { unreadableOf } from '../shell/readers';
import type { Failure } from '../common/failure';
import type { Velm } from '../shell/generated/commands';
import type { HubClient } from './hubClient';
import type { HubBlock } from './hubWire';
import {
  appendTurn, composeMessage, failureText, readTurn, localVelmIds, openingTurn, relayedTurn, remoteCommitments,
  remoteConnectionsText, speakerOf, turnKey, type AttachedFile, type PeerConnection, type Stage,
} from './p2pTurns';
import { revealAnswered } from './revealAnswered';

/** The pause before the next turn is asked for. */
export const LOOP_WAIT_MS = 500;

/** The commands a peer conversation calls. */
export type PeerCommand = 'create_p2p_session' | 'start_p2p_conversation' | 'continue_p2p_conversation' | 'inject_p2p_block' | 'send_p2p_user_message';

export interface PeerClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Milliseconds since the epoch. */
  now(): number;
  /** Resolves at the next display frame. */
  frame(): Promise<void>;
}

export interface PeerLog {
  info(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface PeerSpeech {
  playTTS(userId: string, velmId: string, text: string, password: string): Promise<void>;
  readonly audioElement: PlaybackClock | null;
}

/** The view's input: the text typed and the files attached. */
export interface PeerDraft {
  input: string;
  files: AttachedFile[];
  setInput(text: string): void;
  setFiles(files: AttachedFile[]): void;
  /**
   * Puts a text that was sent back into the input, unless the input holds a text by then (read as
   * the input is when the change is made, not as the last render saw it).
   */
  restoreInput(text: string): void;
}

export interface PeerDeps {
  /** Calls a command with the arguments the command table declares for it. */
  call<K extends PeerCommand>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  hub: Pick<HubClient, 'connect' | 'post' | 'setHandlers' | 'setRemoteParticipants'>;
  clock: PeerClock;
  log: PeerLog;
  speech(): PeerSpeech;
  /** A turn's message as it is spoken. */
  spoken(message: string): string;
  /** The signed-in user; empty strings when signed out. */
  credentials(): { userId: string; password: string };
  /** The participants (selected, in list order), every loaded velm, and the user's connections. */
  velms(): { selected: Velm[]; all: Velm[]; connections: PeerConnection[] };
  draft(): PeerDraft;
}

interface UserMessage {
  text: string;
  user?: ConversationTurn;
  answer?: ConversationTurn;
}

export interface PeerState {
  history: ConversationTurn[];
  sessionId: string | null;
  conversationId: string | null;
  /** The connections invited, in the order they were chosen. */
  remotes: string[];
  processing: boolean;
  running: boolean;
  stage: Stage;
  error: string | null;
  /** A reply that came but whose turn could not be read, as the conversation tells it. */
  unreadable: Failure | null;
  /** The turn whose text is being typed out. */
  typingKey: string | null;
  /** The turn of the user's velms waiting to be presented. */
  pending: ConversationTurn | null;
  /** The user's message on its way, with its turn and the velm's answer once they came back. */
  userMessage: UserMessage | null;
}

const INITIAL_PEER_STATE: PeerState = {
  history: [],
  sessionId: null,
  conversationId: null,
  remotes: [],
  processing: false,
  running: false,
  stage: { kind: 'idle' },
  error: null,
  unreadable: null,
  typingKey: null,
  pending: null,
  userMessage: null,
};

const IDLE: Stage = { kind: 'idle' };

const loopInputs = (s: PeerState) => [s.typingKey, s.running, s.pending, s.processing];
const revealInputs = (s: PeerState) => [s.userMessage, s.typingKey, s.pending];
const changed = (before: unknown[] | null, now: unknown[]) => before === null || now.some((v, i) => !Object.is(v, before[i]));

export class PeerConversation {
  private state: PeerState = INITIAL_PEER_STATE;
  private readonly listeners = new Set<() => void>();
  private live = true;
  private settleQueued = false;
  // What each reaction last saw (null: it runs at the next settling whatever the state).
  private presented: ConversationTurn | null | undefined = INITIAL_PEER_STATE.pending;
  private loopSeen: unknown[] | null = loopInputs(INITIAL_PEER_STATE);
  private revealSeen: unknown[] | null = revealInputs(INITIAL_PEER_STATE);
  private loopTimer: unknown = null;
  private fetchInFlight = false;
  private userMessageFlag = false;
  private presentingKey: string | null = null;
  private presentingUser = false;
  /** The keys of the turns shown or on their way to be shown, for the view's life. */
  private readonly seen = new Set<string>();

  constructor(private readonly deps: PeerDeps) {
    deps.hub.setHandlers({ onBlock: (block) => void this.onBlock(block) });
  }

  // ---- the store the screen reads ----
  getState = (): PeerState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  private set(patch: Partial<PeerState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
    if (this.settleQueued) return;
    this.settleQueued = true;
    queueMicrotask(() => {
      this.settleQueued = false;
      this.settle();
    });
  }

  /** The view is shown (again): the reactions run on the state as it is. */
  attach() {
    this.live = true;
    this.presented = undefined;
    this.loopSeen = null;
    this.revealSeen = null;
    this.settle();
  }
  /** The view goes away: the loop's wait ends and nothing more is presented. */
  detach() {
    this.live = false;
    this.clearLoop();
  }

  private settle() {
    if (!this.live) return;
    const s = this.state;
    const loop = loopInputs(s);
    const loopChanged = changed(this.loopSeen, loop);
    if (loopChanged) this.clearLoop();
    if (s.pending !== this.presented) {
      this.presented = s.pending;
      this.presentPending();
    }
    if (loopChanged) {
      this.loopSeen = loop;
      this.armLoop(s);
    }
    const reveal = revealInputs(s);
    if (changed(this.revealSeen, reveal)) {
      this.revealSeen = reveal;
      this.revealAnswer(s);
    }
  }

  // ---- what every turn command carries ----
  private args() {
    const { selected, connections } = this.deps.velms();
    const { userId, password } = this.deps.credentials();
    return {
      userId,
      password,
      localVelms: localVelmIds(selected),
      remoteConnections: remoteConnectionsText(selected, this.state.remotes, connections),
    };
  }

  /** Whether the backend gave this turn before: it is shown, or on its way to be shown. */
  /** The turn a reply holds, or null; what of it could not be read is logged. */
  private turnOf(value: unknown): ConversationTurn | null {
    const { turn, problems } = readTurn(value);
    if (problems.length > 0) this.deps.log.error('Part of a turn could not be read:', problems.join('; '));
    return turn;
  }
  /**
   * The turn of a reply that came: null when there is none, an UnreadableTurn thrown when one is
   * there but does not read.
   */
  private turnIn(value: unknown, answer?: unknown, member?: string): ConversationTurn | null {
    // A turn the answer's reader could not read is left out of the answer and named there.
    const unread = member && (value === undefined || value === null) ? unreadMember(unreadableOf(answer), member) : null;
    if (unread) throw unread;
    if (value === undefined || value === null) return null;
    const { turn, problems } = readTurn(value);
    if (turn) return this.turnOf(value);
    throw new UnreadableTurn(problems.length > 0 ? problems : ['the turn: not a record']);
  }
  /** Tells the reply that could not be read in the conversation, and pauses it (Resume goes on). */
  private unreadableTurn(error: UnreadableTurn) {
    this.deps.log.error('A reply could not be read:', error.problems.join('; '));
    this.set({ unreadable: unreadableReply(error.problems), processing: false, running: false, stage: IDLE });
  }

  private isRepeat(turn: ConversationTurn): boolean {
    return this.seen.has(turnKey(turn));
  }
  private showTurn(turn: ConversationTurn) {
    this.seen.add(turnKey(turn));
    return appendTurn(this.state.history, turn);
  }
  /** A turn given again: nothing new comes from the user's velms, so the loop stops asking. */
  private repeated(turn: ConversationTurn) {
    this.deps.log.info('[P2P] Turn already shown, not shown again:', turn.speaker_name, 'Turn:', turn.turn_number);
    this.set({ running: false, processing: false, stage: IDLE });
  }

  /** Posts a turn of the user's velms as a block, under its speaker's commitment; the client bounds the wait and logs a failure. */
  private async post(turn: ConversationTurn) {
    const { selected, all } = this.deps.velms();
    const speaker = speakerOf(turn, selected, all);
    await this.deps.hub.post(turn, speaker?.commitment ?? '');
  }

  /** The participants whose blocks the socket takes follow the selection and the invited connections. */
  followSelection = () => {
    this.deps.hub.setRemoteParticipants(remoteCommitments(this.deps.velms().selected, this.state.remotes));
  };

  // ---- starting ----
  start = async () => {
    const { userId, password } = this.deps.credentials();
    const { selected } = this.deps.velms();
    const { input, files, setInput, setFiles } = this.deps.draft();
    const remotes = this.state.remotes;
    if ((!input.trim() && files.length === 0) || selected.length === 0 || !userId || !password) return;
    if (remoteCommitments(selected, remotes).length === 0 && selected.length < 2) {
      this.set({ error: 'Please select at least one connection or another local Velm' });
      return;
    }
    const message = composeMessage(input, files);
    this.set({ history: [openingTurn(userId, message, 'pending', this.deps.clock.now())], processing: true, running: true, error: null, stage: { kind: 'processing' } });
    setInput('');
    try {
      let session = this.state.sessionId;
      if (!session) {
        const created = await this.deps.call('create_p2p_session', {
          userId, velmId: selected[0].velm_id, localVelms: localVelmIds(selected),
          remoteCommitments: remoteCommitments(selected, remotes).join(','), topic: '', password,
        });
        if (!created.success || !created.session_id) throw new Error(created.error || 'Failed to create P2P session');
        session = created.session_id;
        this.set({ sessionId: session });
        this.deps.hub.connect(session, { commitment: selected[0].commitment ?? null, remoteParticipants: remoteCommitments(selected, remotes) });
      }
      const reply = (await this.deps.call('start_p2p_conversation', { ...this.args(), sessionId: session, initialPrompt: message }));
      const read = readReply('P2PTurnResponse', reply);
      if (!read.success) throw new Error(read.error || 'Failed to start P2P conversation');
      const id = read.value.conversation_id ?? '';
      this.set({ conversationId: id || null, history: [openingTurn(userId, message, id, this.deps.clock.now())] });
      setFiles([]);
      let first: ConversationTurn | null;
      try {
        first = this.turnIn(reply.response, reply, 'response');
      } catch (error) {
        if (!(error instanceof UnreadableTurn)) throw error;
        this.unreadableTurn(error);
        return;
      }
      if (first) {
        this.seen.add(turnKey(first));
        await this.post(first);
        this.set({ pending: first });
      }
    } catch (e) {
      this.deps.log.error('Failed to start conversation:', e);
      // Nothing is on its way any more: no progress bubble stays behind the error.
      this.set({ error: `Failed to start conversation: ${failureText(e)}`, processing: false, running: false, stage: IDLE, history: [] });
      // What the user wrote is not lost: it goes back into the input, unless a new text is there.
      this.deps.draft().restoreInput(input);
    }
  };

  // ---- the turn loop ----
  private armLoop(s: PeerState) {
    // With nothing typed, pending or in flight, the next turn is asked for after a pause.
    if (s.typingKey || !s.running || s.pending || s.processing) return;
    if (this.presentingKey || this.userMessageFlag || this.fetchInFlight) return;
    this.loopTimer = this.deps.clock.setTimeout(() => {
      this.loopTimer = null;
      void this.nextTurn();
    }, LOOP_WAIT_MS);
  }
  private clearLoop() {
    if (this.loopTimer !== null) this.deps.clock.clearTimeout(this.loopTimer);
    this.loopTimer = null;
  }

  private async nextTurn() {
    const { userId, password } = this.deps.credentials();
    const { conversationId, sessionId, running } = this.state;
    if (!conversationId || !userId || !password || !running || this.fetchInFlight) return;
    this.fetchInFlight = true;
    this.set({ stage: { kind: 'processing' }, unreadable: null });
    try {
      const reply = (await this.deps.call('continue_p2p_conversation', { ...this.args(), conversationId, sessionId: sessionId ?? '' }));
      const read = readReply('P2PTurnResponse', reply);
      const turn = read.success ? this.turnIn(reply.response, reply, 'response') : null;
      if (!turn) throw new Error((read.success ? read.value.error : read.error) || 'No response from P2P conversation');
      if (this.isRepeat(turn)) return this.repeated(turn);
      this.seen.add(turnKey(turn));
      await this.post(turn);
      this.set({ pending: turn });
    } catch (e) {
      if (e instanceof UnreadableTurn) return this.unreadableTurn(e);
      this.deps.log.error('Failed to continue conversation:', e);
      this.set({ error: `Failed to continue conversation: ${failureText(e)}`, processing: false, running: false, stage: IDLE });
    } finally {
      this.fetchInFlight = false;
    }
  }

  // ---- presenting a turn: speech when its velm speaks, then the typewriter text ----
  private presentPending() {
    const turn = this.state.pending;
    const { userId, password } = this.deps.credentials();
    if (!turn || !userId || !password) return;
    const key = turnKey(turn);
    if (this.presentingKey === key) return;
    this.presentingKey = key;
    const { selected, all } = this.deps.velms();
    const speaker = speakerOf(turn, selected, all);
    const voice = turn.voice_model || speaker?.voice_model;
    const show = () => this.set({ typingKey: key, history: this.showTurn(turn), pending: null, processing: false, stage: IDLE });
    if (!voice || !speaker?.tts_enabled) {
      show();
      return;
    }
    this.set({ stage: { kind: 'generating_tts', velmId: speaker.velm_id, name: speaker.name } });
    this.deps.log.info('[TTS] Generating audio for', speaker.name);
    this.deps
      .speech()
      .playTTS(userId, speaker.velm_id, this.deps.spoken(turn.message), password)
      .catch((e: unknown) => {
        this.deps.log.error('TTS error:', e);
        const text = failureText(e);
        if (!text.includes('TTS skipped')) this.set({ error: `TTS error: ${text}` });
      })
      .finally(show);
  }

  /** The typewriter has revealed a turn's text. */
  typingDone = (turn: ConversationTurn) => {
    this.deps.log.info('[Typewriter] Completed for:', turn.speaker_name, 'Turn:', turn.turn_number);
    this.presentingKey = null;
    this.set({ typingKey: null });
  };

  // ---- blocks remote velms publish ----
  private async onBlock(block: HubBlock) {
    const { selected } = this.deps.velms();
    if (selected.some((v) => v.commitment && v.commitment === block.creator_commitment)) return;
    const { userId, password } = this.deps.credentials();
    const { conversationId, sessionId } = this.state;
    if (!conversationId || !sessionId || !userId || !password) return;
    try {
      await this.deps.call('inject_p2p_block', {
        ...this.args(), conversationId, sessionId, blockData: JSON.stringify(block), fromCommitment: block.creator_commitment,
      });
    } catch (e) {
      this.deps.log.error('Failed to inject remote block:', e);
      return;
    }
    this.set({ history: this.showTurn(relayedTurn(block, this.state.conversationId ?? '')) });
    // A conversation not on screen asks for its next turn once it is shown again.
    if (this.state.running && this.live) void this.nextTurn();
  }

  // ---- the user joins ----
  /**
   * Sends the draft, or `line` (a line entered while the one before it was going) leaving the draft
   * as it is. Tells whether it went: a draft that failed goes back into the box; a line that failed
   * is the caller's to give back (with the lines entered after it).
   */
  sendUserMessage = async (line?: string): Promise<boolean> => {
    const { userId, password } = this.deps.credentials();
    const { conversationId, sessionId } = this.state;
    const draft = this.deps.draft();
    const { setInput, setFiles } = draft;
    const input = line ?? draft.input;
    const files = line === undefined ? draft.files : [];
    if ((!input.trim() && files.length === 0) || !conversationId || !userId || !password) return line === undefined;
    const text = composeMessage(input, files);
    if (line === undefined) {
      setInput('');
      setFiles([]);
    }
    this.fetchInFlight = false;
    this.userMessageFlag = true;
    this.set({ error: null, unreadable: null, stage: { kind: 'processing', velmId: userId, name: 'You' }, userMessage: { text } });
    try {
      const reply = (await this.deps.call('send_p2p_user_message', { ...this.args(), conversationId, sessionId: sessionId ?? '', message: text }));
      const read = readReply('P2PTurnResponse', reply);
      let user: ConversationTurn | null = null;
      let answer: ConversationTurn | null = null;
      try {
        user = read.success ? this.turnIn(reply.user_message, reply, 'user_message') : null;
        answer = user ? this.turnIn(reply.velm_response, reply, 'velm_response') : null;
      } catch (error) {
        if (!(error instanceof UnreadableTurn)) throw error;
        // The message went: it is not put back to be sent again; what came is shown, the rest told.
        this.userMessageFlag = false;
        if (user && !this.isRepeat(user)) this.set({ history: this.showTurn(user) });
        this.set({ userMessage: null });
        this.unreadableTurn(error);
        return true;
      }
      if (!user || !answer) throw new Error((read.success ? read.value.error : read.error) || 'Failed to send P2P user message');
      // An answer given before is not posted again (nor presented: see revealAnswer).
      if (!this.isRepeat(answer)) await this.post(answer);
      this.set({ userMessage: { text, user, answer } });
      return true;
    } catch (e) {
      this.deps.log.error('Failed to inject user message:', e);
      this.userMessageFlag = false;
      this.set({ error: `Failed to send message: ${failureText(e)}`, userMessage: null, stage: IDLE });
      // The draft goes back into the input (unless the user has typed something new).
      if (line === undefined) {
        const now = this.deps.draft();
        if (!now.input) {
          now.restoreInput(input);
          now.setFiles(files);
        }
      }
      return false;
    }
  };

  /** An answered user message: the user's turn first, then the velm's answer is presented. */
  private revealAnswer(s: PeerState) {
    const m = s.userMessage;
    if (!m?.user || !m.answer || s.typingKey || s.pending || this.presentingKey || this.presentingUser) return;
    this.presentingUser = true;
    const { user, answer } = m;
    const { clock } = this.deps;
    void revealAnswered(
      {
        showUserTurn: () => {
          if (!this.isRepeat(user)) this.set({ history: this.showTurn(user) });
        },
        idle: () => this.set({ stage: IDLE }),
        release: () => {
          this.userMessageFlag = false;
          this.set({ userMessage: null });
        },
        playback: () => this.deps.speech().audioElement,
        present: () => {
          this.presentingUser = false;
          if (this.isRepeat(answer)) return this.repeated(answer);
          this.seen.add(turnKey(answer));
          this.set({ pending: answer });
        },
      },
      { sleep: (ms) => new Promise<void>((r) => clock.setTimeout(r, ms)), frame: () => clock.frame() },
    );
  }

  // ---- Pause, Resume, the invited connections, the error ----
  pause = () => {
    this.fetchInFlight = false;
    this.set({ running: false, stage: IDLE });
  };
  resume = () => this.set({ running: true });
  toggleRemote = (commitment: string) => {
    const r = this.state.remotes;
    this.set({ remotes: r.includes(commitment) ? r.filter((c) => c !== commitment) : [...r, commitment] });
    this.followSelection();
  };
  setError = (error: string | null) => this.set({ error });
}
