// A conversation hub on the loopback address, for tests only (the interface never imports it):
// the socket endpoint of each session, which records what clients send, answers "auth" as told
// and relays what the test publishes; and the posting endpoint, which records each body as it came
// and answers with the status the test sets. It can also misbehave: take posts and never answer
// them, or close every socket right after authenticating it.
import { createServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { WebSocketServer } from 'ws';
import type { WebSocket as SimSocket } from 'ws';
import { SESSIONS_PATH, SOCKET_PATH } from './hubSettings';

export interface HubPost {
  sessionId: string;
  contentType: string | undefined;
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
  /** The status the posting endpoint answers with. */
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

export async function startHubSimulator(): Promise<HubSimulator> {
  const sockets = new Map<SimSocket, string>();
  let opened = 0;
  const unanswered = new Set<ServerResponse>();
  const http = createServer((req, res) => {
    const url = req.url ?? '';
    const m = req.method === 'POST' && url.startsWith(SESSIONS_PATH) && url.endsWith('/blocks');
    if (!m) {
      res.statusCode = 404;
      res.end();
      return;
    }
    const sessionId = decodeURIComponent(url.slice(SESSIONS_PATH.length, -'/blocks'.length));
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      sim.posts.push({ sessionId, contentType: req.headers['content-type'], body: Buffer.concat(chunks).toString('utf8') });
      if (sim.silentPosts) {
        unanswered.add(res);
        return;
      }
      res.statusCode = sim.postStatus;
      res.end('{"ok":true}');
    });
  });
  const wss = new WebSocketServer({ noServer: true });
  http.on('upgrade', (req, socket, head) => {
    const url = req.url ?? '';
    if (!url.startsWith(SOCKET_PATH)) {
      socket.destroy();
      return;
    }
    const sessionId = decodeURIComponent(url.slice(SOCKET_PATH.length));
    wss.handleUpgrade(req, socket, head, (ws) => {
      opened++;
      sockets.set(ws, sessionId);
      ws.on('close', () => sockets.delete(ws));
      ws.on('message', (data) => {
        const text = String(data);
        sim.received.push({ sessionId, text });
        let type: unknown;
        try {
          type = (JSON.parse(text) as { type?: unknown }).type;
        } catch {
          return;
        }
        if (type !== 'auth' || sim.silentAuth) return;
        ws.send(
          JSON.stringify(sim.authAnswer.ok ? { type: 'auth_success' } : { type: 'auth_failed', error: sim.authAnswer.error }),
        );
        if (sim.authAnswer.ok && sim.dropAfterAuth) ws.close();
      });
    });
  });
  await new Promise<void>((ok) => http.listen(0, '127.0.0.1', () => ok()));
  const port = (http.address() as AddressInfo).port;
  const sim: HubSimulator = {
    url: `http://127.0.0.1:${port}`,
    received: [],
    posts: [],
    connections: () => opened,
    openSockets: () => sockets.size,
    authAnswer: { ok: true },
    postStatus: 201,
    silentPosts: false,
    silentAuth: false,
    dropAfterAuth: false,
    send: (sessionId, message) => {
      const text = typeof message === 'string' ? message : JSON.stringify(message);
      for (const [ws, s] of sockets) if (s === sessionId) ws.send(text);
    },
    dropAll: () => {
      for (const ws of sockets.keys()) ws.terminate();
    },
    close: () =>
      new Promise<void>((ok) => {
        for (const ws of sockets.keys()) ws.terminate();
        for (const res of unanswered) res.destroy();
        http.closeAllConnections?.();
        wss.close();
        http.close(() => ok());
      }),
  };
  return sim;
}
