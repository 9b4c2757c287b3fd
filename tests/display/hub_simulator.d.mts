// The types of hub_simulator.mjs, for the interface's tests.

export interface HubPost {
  sessionId: string;
  contentType: string | undefined;
  /** The body as it came (its first MiB). */
  body: string;
}

export interface HubSimulator {
  /** The base address to configure the client with (http://127.0.0.1:port). */
  url: string;
  /** Every text a client sent over a socket, by session, in order. */
  received: Array<{ sessionId: string; text: string }>;
  posts: HubPost[];
  /** How many sockets were opened, and how many are open now. */
  connections: () => number;
  openSockets: () => number;
  /** The answer to "auth": success, or failure with this error. */
  authAnswer: { ok: true } | { ok: false; error: string };
  /** The status the posting endpoint answers with (201). */
  postStatus: number;
  /** When set, posts are read and recorded but never answered. */
  silentPosts: boolean;
  /** When set, "auth" is never answered. */
  silentAuth: boolean;
  /** When set, every socket is closed right after its "auth_success". */
  dropAfterAuth: boolean;
  /** Sends a text, or an object as JSON, to every open socket of the session. */
  send: (sessionId: string, message: unknown) => void;
  /** Ends every open socket abruptly, as a lost connection would. */
  dropAll: () => void;
  close: () => Promise<void>;
}

/** A post's body read as JSON; null when it does not read. */
export function postedBlock(post: HubPost): unknown;

export function startHubSimulator(): Promise<HubSimulator>;
