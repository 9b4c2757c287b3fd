// A conversation hub on the loopback address, for tests and the demo only (the program never
// imports it). Each session's socket (/api/v2/conversation/ws/<session>) records what clients send,
// answers "auth" as told and relays what the test sends; the posting endpoint
// (/api/v2/conversation/sessions/<session>/blocks) records each body as it came and answers with
// the status the test sets. Pages of the program come from app://localhost, so posts are answered
// with the cross-origin headers a real hub gives, their preflight included. A test can make it
// misbehave: take posts and never answer them, never answer "auth", close every socket right after
// authenticating it (dropAfterAuth), or drop the open ones (dropAll). Its types:
// hub_simulator.d.mts. The display tests, the demo's services and the interface's tests use it.
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SOCKET_PATH = '/api/v2/conversation/ws/';
const SESSIONS_PATH = '/api/v2/conversation/sessions/';
const MAX_BODY = 1024 * 1024;

// The WebSocket server of the interface's own packages.
const here = dirname(fileURLToPath(import.meta.url));
const { WebSocketServer } = await import(join(here, '..', '..', 'ui', 'node_modules', 'ws', 'wrapper.mjs'));

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type',
};

/** A post's body read as JSON; null when it does not read. */
export function postedBlock(post) {
  try {
    return JSON.parse(post.body);
  } catch {
    return null;
  }
}

export async function startHubSimulator() {
  const sockets = new Map();
  let opened = 0;
  const unanswered = new Set();
  const http = createServer((req, res) => {
    const url = req.url ?? '';
    const blocks = url.startsWith(SESSIONS_PATH) && url.endsWith('/blocks');
    if (req.method === 'OPTIONS' && blocks) {
      res.writeHead(204, CORS).end();
      return;
    }
    if (req.method !== 'POST' || !blocks) {
      res.writeHead(404, CORS).end();
      return;
    }
    const sessionId = decodeURIComponent(url.slice(SESSIONS_PATH.length, -'/blocks'.length));
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= MAX_BODY) chunks.push(c);
    });
    req.on('end', () => {
      hub.posts.push({ sessionId, contentType: req.headers['content-type'], body: Buffer.concat(chunks).toString('utf8') });
      if (hub.silentPosts) {
        unanswered.add(res);
        return;
      }
      res.writeHead(hub.postStatus, { ...CORS, 'Content-Type': 'application/json' }).end('{"ok":true}');
    });
  });
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_BODY });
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
        hub.received.push({ sessionId, text });
        let type;
        try {
          type = JSON.parse(text).type;
        } catch {
          return;
        }
        if (type !== 'auth' || hub.silentAuth) return;
        const answer = hub.authAnswer;
        ws.send(JSON.stringify(answer.ok ? { type: 'auth_success' } : { type: 'auth_failed', error: answer.error }));
        if (answer.ok && hub.dropAfterAuth) ws.close();
      });
    });
  });
  await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
  const hub = {
    url: `http://127.0.0.1:${http.address().port}`,
    received: [],
    posts: [],
    connections: () => opened,
    openSockets: () => sockets.size,
    authAnswer: { ok: true },
    postStatus: 201,
    silentPosts: false,
    silentAuth: false,
    dropAfterAuth: false,
    send(sessionId, message) {
      const text = typeof message === 'string' ? message : JSON.stringify(message);
      for (const [ws, s] of sockets) if (s === sessionId) ws.send(text);
    },
    dropAll() {
      for (const ws of sockets.keys()) ws.terminate();
    },
    close: () =>
      new Promise((done) => {
        for (const ws of sockets.keys()) ws.terminate();
        for (const res of unanswered) res.destroy();
        http.closeAllConnections?.();
        wss.close();
        http.close(() => done());
      }),
  };
  return hub;
}
