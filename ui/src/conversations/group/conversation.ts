// A group conversation as the group chat drives it: the backend says who speaks and what; this
// decides when the next turn is asked for, speaks it and shows it. While one turn plays the next
// speaker's turn is fetched and its speech synthesized ("prefetch"), so turns follow without a gap.
//
// Every call carries the conversation's generation: Stop and each new start begin a new one, and
// a reply that comes back for an earlier generation is dropped (neither spoken nor shown). A turn
// whose message id is already in the list is skipped.
import type { ConversationTurn, TurnToolCall, Velm } from '../../shell/generated/commands';
import { readRecord, type Known } from '../../shell/readers';
import type { CommandArgs, CommandResult } from '../../shell/commands';
import { UnreadableTurn, unreadableReply, unreadMember } from '../../common/conversationTurn';
import { addMissed, type MissedCount } from '../../shell/missedEvents';
import { spokenText } from './text';
import {
  asTurn,
  INITIAL_GROUP_STATE,
  turnMessageId,
  type GroupState,
  type GroupToolCall,
  type SpeakerPipeline,
  type Stage,
} from './types';

export const PREFETCH_DELAY_MS = 100;
export const NEXT_TURN_WAIT_MS = 500;
export const PIPELINE_POLL_MS = 100;

export interface GroupSpeech {
  playTTS(userId: string, velmId: string, text: string, password: string): Promise<void>;
  prefetchTTS(userId: string, velmId: string, text: string, password: string): Promise<string>;
  playPrefetchedTTS(path: string, text: string): Promise<void>;
  stopAudio(): void;
}

/** The commands a group conversation calls. */
export type GroupCommand = 'start_multi_velm_conversation' | 'continue_multi_velm_conversation' | 'inject_multi_velm_user_message';

export interface GroupDeps {
  /** Calls a command with the arguments the command table declares for it. */
  call<K extends GroupCommand>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  speech(): GroupSpeech;
  credentials(): { userId: string | null; password: string | null };
  /** The participants (selected, in list order) and every loaded velm. */
  velms(): { selected: Velm[]; all: Velm[] };
  /**
   * Runs `flush` once, soon, and returns what cancels it: the tool events heard until then change
   * the cards together. By default at the page's next frame, and within a short bound where no
   * frame comes (a hidden page draws none).
   */
  schedule?: (flush: () => void) => () => void;
}

/** A hidden page's tool events are taken within this bound (it draws no frames). */
export const TOOL_EVENTS_BOUND_MS = 100;

/** Runs `run` once: at the next frame, or after TOOL_EVENTS_BOUND_MS where none comes first. */
export function nextFrame(run: () => void): () => void {
  let done = false;
  let frame = 0;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    if (frame && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    run();
  };
  const timer = setTimeout(once, TOOL_EVENTS_BOUND_MS);
  if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(once);
  return () => {
    done = true;
    clearTimeout(timer);
    if (frame && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
  };
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));
const speaks = (v: Velm | undefined): v is Velm => !!v && v.tts_enabled === true && !!v.voice_model;

export class GroupConversation {
  private state: GroupState = INITIAL_GROUP_STATE;
  private readonly listeners = new Set<() => void>();
  private generation = 0;
  private running = false;
  private requestInFlight = false;
  private fetchInFlight = false;
  private presenting = false;
  private lastTurnNumber = 0;
  private wait: ReturnType<typeof setTimeout> | null = null;
  private poll: ReturnType<typeof setInterval> | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  /** Tool events heard and not yet in the cards, in the order they came. */
  private toolEvents: Known<TurnToolCall>[] = [];
  private cancelToolFlush: (() => void) | null = null;

  constructor(private readonly deps: GroupDeps) {}

  // ---- the store the screen reads ----
  getState = (): GroupState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  private set(patch: Partial<GroupState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
    this.rearm();
  }
  private setPipeline(velmId: string, patch: Partial<SpeakerPipeline>) {
    const list = this.state.pipelines;
    const at = list.findIndex((p) => p.velmId === velmId);
    const base: SpeakerPipeline = at >= 0 ? list[at] : { velmId, velmName: 'Unknown', status: 'idle', pendingResponse: null, prefetchedAudio: null };
    const next = { ...base, ...patch };
    this.set({ pipelines: at >= 0 ? list.map((p, i) => (i === at ? next : p)) : [...list, next] });
  }
  private resetPipeline(velmId: string) {
    this.setPipeline(velmId, { status: 'idle', pendingResponse: null, prefetchedAudio: null });
  }

  /** Ends every timer (the view goes away). */
  dispose() {
    this.cancelToolFlush?.();
    this.cancelToolFlush = null;
    this.toolEvents = [];
    this.generation++;
    this.clearWaits();
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  private later(ms: number, fn: () => void) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }
  private clearWaits() {
    if (this.wait !== null) clearTimeout(this.wait);
    if (this.poll !== null) clearInterval(this.poll);
    this.wait = null;
    this.poll = null;
  }

  private findVelm(id: string): Velm | undefined {
    const { selected, all } = this.deps.velms();
    return selected.find((v) => v.velm_id === id) ?? all.find((v) => v.velm_id === id);
  }
  private signedIn(): { userId: string; password: string } | null {
    const { userId, password } = this.deps.credentials();
    return userId && password ? { userId, password } : null;
  }
  private participantIds(): string {
    return JSON.stringify(this.deps.velms().selected.map((v) => v.velm_id));
  }
  private continueArgs(auth: { userId: string; password: string }, conversationId: string) {
    return { userId: auth.userId, conversationId, password: auth.password, skipTools: false, participantIds: this.participantIds() };
  }
  private current(gen: number, what: string): boolean {
    if (gen === this.generation) return true;
    console.log(`[GroupChat] Dropping ${what} of an earlier conversation`);
    return false;
  }
  private showSpeechError(error: unknown, prefix = 'TTS error:') {
    const text = message(error);
    console.error(prefix, text);
    if (!text.includes('TTS skipped')) this.set({ error: `TTS error: ${text}` });
  }
  private endConversation() {
    this.running = false;
    this.set({ active: false, busy: false, stage: { kind: 'idle' } });
  }

  /**
   * A reply came whose turn could not be read: it is told in the conversation, in the place of the
   * turn, with what did not read under Details, and the conversation pauses (Resume goes on).
   */
  private unreadableTurn(error: UnreadableTurn) {
    console.error('[GroupChat] A reply could not be read:', error.problems.join('; '));
    this.running = false;
    this.requestInFlight = false;
    this.fetchInFlight = false;
    const notice = {
      id: `unreadable-${this.state.messages.length}-${Date.now()}`,
      speakerId: '',
      speakerName: 'Reply',
      content: '',
      timestamp: new Date(),
      turnNumber: this.lastTurnNumber,
      isUser: false,
      unreadable: unreadableReply(error.problems),
    };
    this.set({ messages: [...this.state.messages, notice], paused: true, busy: false, stage: { kind: 'idle' } });
  }

  // ---- starting ----
  /** Starts a conversation: `shown` is the user's message, `prompt` the opening message sent. */
  async start(shown: string, prompt: string): Promise<boolean> {
    const auth = this.signedIn();
    const { selected } = this.deps.velms();
    if (!auth || selected.length < 2) return false;
    const gen = ++this.generation;
    this.clearWaits();
    this.running = true;
    this.requestInFlight = true;
    this.fetchInFlight = false;
    this.presenting = false;
    this.set({
      busy: true,
      error: null,
      active: false,
      paused: false,
      stage: { kind: 'processing' },
      pipelines: [],
      nextSpeaker: null,
      typingMessageId: null,
      pendingMissed: undefined,
      messages: [{ id: `user-${Date.now()}`, speakerId: 'user', speakerName: auth.userId, content: shown, timestamp: new Date(), turnNumber: 0, isUser: true }],
    });
    try {
      const { value: reply, unreadable } = readRecord(
        'GroupStartResponse',
        await this.deps.call('start_multi_velm_conversation', {
          userId: auth.userId,
          velmIdsStr: selected.map((v) => v.velm_id).join(','),
          initialPrompt: prompt,
          password: auth.password,
          conversationMode: 'discussion',
        }),
      );
      if (!this.current(gen, 'a start reply')) return true;
      if (reply?.error) {
        if (reply.traceback) console.error('[GroupChat] Traceback:', reply.traceback);
        throw new Error(reply.error);
      }
      let first: ConversationTurn | null;
      try {
        first = asTurn(reply?.first_response);
        // A first turn the record's reader could not read is left out of the record, and named
        // there with the value that came.
        const unread = first ? null : unreadMember(unreadable, 'first_response');
        if (unread) throw unread;
      } catch (error) {
        // Started, but its first turn does not read: told in the conversation, which can go on.
        if (!(error instanceof UnreadableTurn) || !reply?.conversation_id) throw error;
        this.set({ conversationId: reply.conversation_id, active: true });
        this.unreadableTurn(error);
        return true;
      }
      if (!reply?.conversation_id || !first) throw new Error('the backend gave no first turn');
      console.log('[GroupChat] Started conversation:', reply.conversation_id);
      this.lastTurnNumber = first.turn_number;
      this.set({ conversationId: reply.conversation_id, active: true });
      this.requestInFlight = false;
      await this.present(first, gen);
    } catch (error) {
      if (!this.current(gen, 'a start failure')) return true;
      console.error('Failed to start conversation:', message(error));
      this.running = false;
      this.requestInFlight = false;
      this.set({ error: `Failed to start conversation: ${message(error)}`, busy: false, stage: { kind: 'idle' } });
    }
    return true;
  }

  // ---- presenting a turn ----
  private attachCards(turn: ConversationTurn, id: string): GroupToolCall[] {
    // The tool events heard before the turn came are its cards' too.
    const cards = withToolEvents(this.state.toolCalls, this.takeToolEvents()).map((c) =>
      !c.messageId && c.speakerId === turn.speaker_id ? { ...c, messageId: id } : c,
    );
    const known = new Set(cards.map((c) => c.timestamp));
    for (const t of turn.tool_calls ?? []) {
      if (known.has(t.timestamp)) continue;
      known.add(t.timestamp);
      cards.push({ action_type: t.action_type, timestamp: t.timestamp, speakerId: turn.speaker_id, status: t.status ?? 'completed', input: t.parameters ?? {}, result: t.result ?? null, messageId: id });
    }
    return cards.sort((a, b) => a.timestamp - b.timestamp);
  }
  private show(turn: ConversationTurn, id: string) {
    // Updates missed before this turn came are told with its cards, which its own record gives again.
    const missed = this.state.pendingMissed;
    this.set({
      toolCalls: this.attachCards(turn, id),
      messages: [
        ...this.state.messages,
        {
          id,
          speakerId: turn.speaker_id,
          speakerName: turn.speaker_name,
          content: turn.message,
          timestamp: new Date(Number(turn.timestamp) * 1000),
          turnNumber: turn.turn_number,
          isUser: false,
          ...(missed !== undefined ? { missedUpdates: missed } : {}),
        },
      ],
      pendingMissed: undefined,
      stage: { kind: 'playing', speakerId: turn.speaker_id, speakerName: turn.speaker_name },
      typingMessageId: id,
      busy: false,
    });
  }
  private isShown(id: string) {
    return this.state.messages.some((m) => m.id === id);
  }

  private async present(turn: ConversationTurn, gen: number) {
    const id = turnMessageId(turn);
    if (this.isShown(id)) {
      console.log(`[ProcessResponse] Message ${id} already exists, skipping duplicate`);
      this.set({ busy: false });
      return;
    }
    this.presenting = true;
    const velm = this.findVelm(turn.speaker_id);
    const auth = this.signedIn();
    if (speaks(velm) && auth) {
      this.set({ stage: { kind: 'generating_tts', speakerId: velm.velm_id, speakerName: velm.name } });
      try {
        await this.deps.speech().playTTS(auth.userId, velm.velm_id, spokenText(turn.message), auth.password);
      } catch (error) {
        if (gen === this.generation) this.showSpeechError(error);
      }
      if (!this.current(gen, 'a turn')) return;
      // A copy of the turn shown meanwhile (a late duplicate) is not shown twice.
      if (this.isShown(id)) {
        this.presenting = false;
        this.set({ busy: false });
        return;
      }
    }
    this.show(turn, id);
    console.log(`[GroupChat] Response from ${turn.speaker_name}, next_speaker_id: ${turn.next_speaker_id || 'none'}`);
    const next = turn.next_speaker_id;
    if (next) {
      this.set({ nextSpeaker: next });
      this.schedulePrefetch(next, gen);
    }
  }

  private schedulePrefetch(velmId: string, gen: number) {
    if (!this.running || this.state.paused) return;
    this.later(PREFETCH_DELAY_MS, () => {
      if (gen === this.generation && this.running && !this.state.paused) void this.prefetch(velmId, gen);
    });
  }

  // ---- prefetching the next turn ----
  private async prefetch(velmId: string, gen: number) {
    if (this.fetchInFlight) {
      console.log(`[Prefetch] Already fetching, skipping prefetch for ${velmId}`);
      return;
    }
    const existing = this.state.pipelines.find((p) => p.velmId === velmId);
    if (existing && existing.status !== 'idle') {
      console.log(`[Prefetch] Velm ${velmId} already active (${existing.status}), skipping`);
      return;
    }
    const auth = this.signedIn();
    const conversationId = this.state.conversationId;
    if (!conversationId || !auth) {
      console.log('[Prefetch] Missing required data');
      return;
    }
    console.log(`[Prefetch] Starting for velm ${velmId} after turn ${this.lastTurnNumber}`);
    this.fetchInFlight = true;
    this.setPipeline(velmId, { status: 'processing', velmName: this.findVelm(velmId)?.name ?? 'Unknown' });
    this.set({ stage: { kind: 'processing' } });
    try {
      const reply = await this.deps.call('continue_multi_velm_conversation', this.continueArgs(auth, conversationId));
      if (!this.current(gen, 'a prefetched turn')) return;
      const turn = asTurn(reply);
      if (!turn) {
        console.log('[Prefetch] No response (conversation ended)');
        this.resetPipeline(velmId);
        return;
      }
      console.log(`[Prefetch] Got response from ${turn.speaker_name}, turn ${turn.turn_number}`);
      if (this.isShown(turnMessageId(turn))) {
        // Already in the list: neither synthesized nor played.
        console.log(`[Prefetch] Message ${turnMessageId(turn)} already exists, skipping duplicate`);
        this.resetPipeline(velmId);
        return;
      }
      this.lastTurnNumber = turn.turn_number;
      const speaker = turn.speaker_id;
      if (speaker !== velmId) {
        console.log(`[Prefetch] Speaker mismatch: expected ${velmId}, got ${speaker}`);
        this.resetPipeline(velmId);
        this.set({ nextSpeaker: speaker });
      }
      this.setPipeline(speaker, { status: 'generating_tts', pendingResponse: turn, velmName: turn.speaker_name, prefetchedAudio: null });
      this.set({ stage: { kind: 'generating_tts', speakerId: speaker, speakerName: turn.speaker_name } });
      const velm = this.findVelm(speaker);
      let audio: string | null = null;
      if (speaks(velm)) {
        try {
          audio = await this.deps.speech().prefetchTTS(auth.userId, speaker, spokenText(turn.message), auth.password);
        } catch (error) {
          console.error('[Prefetch] TTS error:', message(error));
        }
        if (!this.current(gen, 'prefetched speech')) return;
      }
      console.log(`[Prefetch] Velm ${turn.speaker_name}${audio ? ' ready with TTS' : ' ready (no TTS)'}`);
      this.fetchInFlight = false;
      this.setPipeline(speaker, { status: 'ready', prefetchedAudio: audio });
    } catch (error) {
      if (gen !== this.generation) return;
      console.error(`[Prefetch] Error for velm ${velmId}:`, message(error));
      this.fetchInFlight = false;
      this.resetPipeline(velmId);
      this.set({ stage: { kind: 'idle' } });
      if (error instanceof UnreadableTurn) this.unreadableTurn(error);
    } finally {
      if (gen === this.generation) this.fetchInFlight = false;
    }
  }

  // ---- playing a prefetched turn ----
  private async playPipeline(pipeline: SpeakerPipeline, gen: number) {
    const turn = pipeline.pendingResponse;
    if (!turn) return;
    if (this.presenting) {
      console.log('[Prefetch] Already playing, skipping');
      return;
    }
    const id = turnMessageId(turn);
    if (this.isShown(id)) {
      console.log(`[Prefetch] Message ${id} already exists, skipping duplicate`);
      this.resetPipeline(turn.speaker_id);
      return;
    }
    console.log(`[Prefetch] Playing prefetched response from ${turn.speaker_name}`);
    this.presenting = true;
    const velm = this.findVelm(turn.speaker_id);
    const auth = this.signedIn();
    if (speaks(velm) && auth) {
      const text = spokenText(turn.message);
      try {
        if (pipeline.prefetchedAudio) {
          console.log('[Prefetch] Using prefetched TTS audio');
          await this.deps.speech().playPrefetchedTTS(pipeline.prefetchedAudio, text);
        } else {
          this.set({ stage: { kind: 'generating_tts', speakerId: velm.velm_id, speakerName: velm.name } });
          await this.deps.speech().playTTS(auth.userId, velm.velm_id, text, auth.password);
        }
      } catch (error) {
        if (gen === this.generation) this.showSpeechError(error, 'Prefetched TTS playback error:');
      }
      if (!this.current(gen, 'a prefetched turn')) return;
    }
    this.show(turn, id);
    this.resetPipeline(turn.speaker_id);
    if (turn.next_speaker_id) this.schedulePrefetch(turn.next_speaker_id, gen);
  }

  /** The typewriter has revealed the message: the next turn follows after the wait. */
  typewriterDone = () => {
    this.presenting = false;
    const goesOn = this.state.active && this.running && !this.state.paused;
    if (goesOn) console.log('[Typewriter] Complete', '\n[Typewriter] Waiting for 500ms before next response...');
    else console.log('[Typewriter] Complete');
    this.set(goesOn ? { typingMessageId: null } : { typingMessageId: null, stage: { kind: 'idle' } });
  };

  // ---- automatic continuation: re-armed after every update, it waits and then goes on ----
  private canContinue() {
    return this.state.typingMessageId === null && this.state.active && this.running && !this.state.paused && !this.presenting;
  }
  private rearm() {
    this.clearWaits();
    if (!this.canContinue()) return;
    const gen = this.generation;
    this.wait = setTimeout(() => {
      this.wait = null;
      if (gen === this.generation && this.canContinue()) this.autoContinue(gen);
    }, NEXT_TURN_WAIT_MS);
  }
  private readyPipeline() {
    return this.state.pipelines.find((p) => p.status === 'ready' && p.pendingResponse);
  }
  private autoContinue(gen: number) {
    const ready = this.readyPipeline();
    if (ready) {
      console.log(`[Prefetch] Found ready pipeline, playing ${ready.velmName}`);
      void this.playPipeline(ready, gen);
      return;
    }
    if (!this.state.pipelines.some((p) => p.status === 'processing' || p.status === 'generating_tts')) {
      if (!this.fetchInFlight) void this.continueSequentially(gen);
      return;
    }
    console.log('[Prefetch] Polling for ready pipeline...');
    this.poll = setInterval(() => {
      if (gen !== this.generation || !this.running || this.state.paused || this.presenting) {
        if (this.poll !== null) clearInterval(this.poll);
        this.poll = null;
        return;
      }
      const found = this.readyPipeline();
      if (found) {
        if (this.poll !== null) clearInterval(this.poll);
        this.poll = null;
        console.log(`[Prefetch] Pipeline ready, playing ${found.velmName}`);
        void this.playPipeline(found, gen);
      }
    }, PIPELINE_POLL_MS);
  }

  /**
   * Asks for the next turn as the one request in flight, showing `stage` meanwhile. Null when the
   * conversation moved on meanwhile, or when it has ended (no reply): then it is ended here too.
   */
  private async requestTurn(auth: { userId: string; password: string }, conversationId: string, gen: number, stage: Stage, tag: string): Promise<ConversationTurn | null> {
    this.requestInFlight = true;
    this.fetchInFlight = true;
    this.set({ busy: true, stage });
    const reply = await this.deps.call('continue_multi_velm_conversation', this.continueArgs(auth, conversationId));
    if (!this.current(gen, 'a turn')) return null;
    this.requestInFlight = false;
    this.fetchInFlight = false;
    const turn = asTurn(reply);
    if (!turn) {
      console.log(`${tag} Conversation ended (no response)`);
      this.endConversation();
      return null;
    }
    return turn;
  }

  private async continueSequentially(gen: number) {
    const auth = this.signedIn();
    const conversationId = this.state.conversationId;
    if (!conversationId || !auth || this.requestInFlight) return;
    console.log('[AutoContinue] No prefetch in progress, continuing sequentially');
    try {
      const turn = await this.requestTurn(auth, conversationId, gen, { kind: 'processing' }, '[AutoContinue]');
      if (!turn) return;
      await this.present(turn, gen);
    } catch (error) {
      if (gen !== this.generation) return;
      if (error instanceof UnreadableTurn) return this.unreadableTurn(error);
      console.error('[AutoContinue] Error:', message(error));
      this.set({ error: `Error: ${message(error)}` });
      this.requestInFlight = false;
      this.fetchInFlight = false;
      this.endConversation();
    }
  }

  // ---- the user joins ----
  /** Sends the user's message into the running conversation. */
  async join(text: string): Promise<boolean> {
    const auth = this.signedIn();
    const conversationId = this.state.conversationId;
    if (!text.trim() || !conversationId || !auth) return false;
    const gen = this.generation;
    this.set({
      messages: [...this.state.messages, { id: `user-${Date.now()}`, speakerId: 'user', speakerName: auth.userId, content: text, timestamp: new Date(), turnNumber: this.lastTurnNumber + 1, isUser: true }],
    });
    try {
      await this.deps.call('inject_multi_velm_user_message', { userId: auth.userId, conversationId, message: text, password: auth.password });
      if (!this.current(gen, 'an inject reply')) return true;
      if (this.state.paused) this.resume();
      else if (!this.state.busy && this.state.typingMessageId === null) await this.continueOnDemand(gen);
    } catch (error) {
      if (gen !== this.generation) return true;
      console.error('Failed to inject message:', message(error));
      this.set({ error: `Failed to send message: ${message(error)}` });
    }
    return true;
  }

  private async continueOnDemand(gen: number) {
    const auth = this.signedIn();
    const conversationId = this.state.conversationId;
    if (!conversationId || !auth || this.requestInFlight || !this.running || this.state.paused) return;
    if (this.fetchInFlight) {
      console.log('[GroupChat] Skipping continue - prefetch in progress');
      return;
    }
    const next = this.state.nextSpeaker ? this.findVelm(this.state.nextSpeaker) : undefined;
    const stage: Stage = next ? { kind: 'processing', speakerId: next.velm_id, speakerName: next.name } : { kind: 'processing' };
    try {
      const turn = await this.requestTurn(auth, conversationId, gen, stage, '[GroupChat]');
      if (!turn) return;
      console.log('[GroupChat] Got response from:', turn.speaker_name);
      this.lastTurnNumber = turn.turn_number;
      await this.present(turn, gen);
    } catch (error) {
      if (gen !== this.generation) return;
      if (error instanceof UnreadableTurn) return this.unreadableTurn(error);
      console.error('Failed to continue conversation:', message(error));
      this.requestInFlight = false;
      this.fetchInFlight = false;
      this.set({ error: `Error: ${message(error)}`, busy: false, stage: { kind: 'idle' } });
    }
  }

  // ---- Pause, Resume, Stop ----
  pause = () => {
    this.running = false;
    this.set({ paused: true });
  };
  resume = () => {
    this.running = true;
    this.set({ paused: false });
  };
  stop = () => {
    this.generation++;
    this.running = false;
    this.requestInFlight = false;
    this.fetchInFlight = false;
    this.presenting = false;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.deps.speech().stopAudio();
    this.set({ active: false, paused: false, stage: { kind: 'idle' }, busy: false, pipelines: [], nextSpeaker: null, typingMessageId: null });
  };

  dismissError = () => this.set({ error: null });
  showError = (text: string) => this.set({ error: text });

  /**
   * The page missed events while the conversation was at work: some of its tool cards may be
   * missing. Told with the turn that comes next (whose record brings its tool calls again), and at
   * the end until then.
   */
  missedEvents = (count: MissedCount) => {
    this.set({ pendingMissed: addMissed(this.state.pendingMissed, count) });
  };

  // ---- tool events, whatever request caused them ----
  /**
   * A tool event as read: one whose action or time did not read makes no card (nor changes one).
   * The events heard together (thousands may come at once) change the cards once, at the next
   * frame: one new state and one drawing for all of them.
   */
  toolEvent = (event: Known<TurnToolCall>) => {
    const { action_type: action, timestamp } = event;
    if (typeof action !== 'string' || typeof timestamp !== 'number') return;
    this.toolEvents.push(event);
    if (!this.cancelToolFlush) this.cancelToolFlush = (this.deps.schedule ?? nextFrame)(this.flushToolEvents);
  };

  /** The tool events heard so far, taken out of the waiting list (its flush cancelled). */
  private takeToolEvents(): Known<TurnToolCall>[] {
    this.cancelToolFlush?.();
    this.cancelToolFlush = null;
    const events = this.toolEvents;
    this.toolEvents = [];
    return events;
  }

  private flushToolEvents = () => {
    this.cancelToolFlush = null;
    const events = this.takeToolEvents();
    if (events.length === 0) return;
    console.log(`[ToolEvent] Received ${events.length}: ${events[events.length - 1].action_type} ${events[events.length - 1].status ?? ''}`);
    this.set({ toolCalls: withToolEvents(this.state.toolCalls, events) });
  };
}

/**
 * The cards with the tool events applied in turn: an event of a known time updates that card's
 * status and result, any other makes a new card; sorted by time.
 */
export function withToolEvents(cards: GroupToolCall[], events: Known<TurnToolCall>[]): GroupToolCall[] {
  if (events.length === 0) return cards;
  const next = [...cards];
  const at = new Map<number, number>();
  next.forEach((c, i) => {
    if (!at.has(c.timestamp)) at.set(c.timestamp, i);
  });
  for (const event of events) {
    const { action_type: action, timestamp } = event;
    if (typeof action !== 'string' || typeof timestamp !== 'number') continue;
    const known = at.get(timestamp);
    if (known !== undefined) {
      const c = next[known];
      next[known] = { ...c, status: event.status ?? c.status, result: event.result ?? c.result };
    } else {
      at.set(timestamp, next.length);
      next.push({ action_type: action, timestamp, speakerId: event.speaker_id ?? '', status: event.status ?? 'in_progress', input: event.parameters ?? {}, result: event.result ?? null });
    }
  }
  return next.sort((a, b) => a.timestamp - b.timestamp);
}
