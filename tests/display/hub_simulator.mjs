// A conversation hub on the loopback address for the WebDriver tests: each session's socket
// (/api/v2/conversation/ws/<session>) records what the program sends, answers "auth" with
// "auth_success" and relays what the test sends; the posting endpoint
// (/api/v2/conversation/sessions/<session>/blocks) records each block and answers 201. Pages of
// the program come from app://localhost, so posts are answered with the cross-origin headers a
// real hub gives, their preflight included. A test can make it misbehave: close every socket
// right after authenticating it (dropAfterAuth), or drop the open ones (dropAll).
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

export async function startHubSimulator() {
  const sockets = new Map();
  let opened = 0;
  const hub = {
    url: '',
    /** Every text a socket received: { sessionId, text }. */
    received: [],
    /** Every posted block: { sessionId, block }. */
    posts: [],
    openSockets: () => sockets.size,
    /** How many sockets were opened in all. */
    connections: () => opened,
    /** When set, every socket is closed right after its "auth_success". */
    dropAfterAuth: false,
    /** Ends every open socket abruptly, as a lost connection would. */
    dropAll() {
      for (const ws of sockets.keys()) ws.terminate();
    },
    /** Sends an object as JSON to every open socket of the session. */
    send(sessionId, message) {
      for (const [ws, s] of sockets) if (s === sessionId) ws.send(JSON.stringify(message));
    },
    close: () =>
      new Promise((done) => {
        for (const ws of sockets.keys()) ws.terminate();
        wss.close();
        http.close(() => done());
      }),
  };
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
      let block = null;
      try {
        block = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        // recorded as null: the test sees the unreadable post
      }
      hub.posts.push({ sessionId, block });
      res.writeHead(201, { ...CORS, 'Content-Type': 'application/json' }).end('{"ok":true}');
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
        if (type !== 'auth') return;
        ws.send(JSON.stringify({ type: 'auth_success' }));
        if (hub.dropAfterAuth) ws.close();
      });
    });
  });
  await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
  hub.url = `http://127.0.0.1:${http.address().port}`;
  return hub;
}
