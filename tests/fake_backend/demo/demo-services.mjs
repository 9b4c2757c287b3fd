// The loopback services of `scripts/run --demo`: the conversation hub of the WebDriver tests
// (tests/display/hub_simulator.mjs), in which each of the user's connections (peers.mjs), a velm of
// another owner, answers the first turns posted to each session made with it with its own lines, and an Electrum-protocol server that takes every broadcast and answers
// with the transaction's id, and on the same port the update check's manifest and a picture, and a
// stand-in for the local model server that holds the model the velms evaluate with. Nothing leaves
// the machine.
//   node demo-services.mjs     writes four lines: the page storage of the development program
//                              (VELMS_DEVELOPMENT_PAGE_STORAGE), the update manifest's address
//                              (VELMS_TEST_UPDATE_ENDPOINTS), the picture's (demo-data.mjs
//                              --picture) and the local model server's (VELMS_DEVELOPMENT_OLLAMA),
//                              then serves until it is stopped or its starter ends
// startDemoServices() is the same for a test.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { crc32, deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { postedBlock, startHubSimulator } from '../../display/hub_simulator.mjs';
import { DEMO_PEERS } from './peers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { WebSocketServer } = await import(join(here, '..', '..', '..', 'ui', 'node_modules', 'ws', 'wrapper.mjs'));

/** The scripted wallet's project id in the demo: any id of the right form (it reaches no server). */
export const DEMO_PROJECT_ID = 'de0de0de0de0de0de0de0de0de0de0de';

/** The id of a transaction given as hex: its double SHA-256, byte-reversed. */
export function txidOf(hex) {
  const once = createHash('sha256').update(Buffer.from(hex, 'hex')).digest();
  return Buffer.from(createHash('sha256').update(once).digest()).reverse().toString('hex');
}

/** A picture of the demo's own (a PNG of a glowing nebula), served in place of one on the web. */
export function nebulaPng(size = 96) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = [0];
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x - size / 2, y - size / 2) / (size / 2);
      const glow = Math.max(0, 1 - d);
      row.push(Math.round(40 + 200 * glow * glow), Math.round(20 + 90 * glow), Math.round(60 + 180 * glow));
    }
    rows.push(Buffer.from(row));
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.writeUInt8(8, 8); // bits per channel
  header.writeUInt8(2, 9); // RGB
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

/**
 * The update manifest the demo's update service answers, for both checks: a program release older
 * than any build (the start-up check's) and no heavy update (the update screen's), so nothing
 * newer is offered.
 */
export const DEMO_UPDATE_MANIFEST = {
  version: '0.0.0',
  notes: "The demo's own update service: no newer version is offered.",
  platforms: { 'linux-x86_64': { url: 'http://127.0.0.1:9/no-installer', signature: '' } },
};

/** What the demo's local model server holds: the model the velms evaluate with (the cards' "Llama 3.2"). */
export const DEMO_LOCAL_MODELS = ['llama3.2:latest'];

// A stand-in for the local model server (Ollama's HTTP interface): its model list, and a pull that
// says "success" and lists the model afterwards.
async function startLocalModels() {
  const models = [...DEMO_LOCAL_MODELS];
  const entry = (name) => ({ name, model: name, size: 2019393189, modified_at: new Date().toISOString(), details: { family: 'llama' } });
  const http = createServer((req, res) => {
    if (req.method === 'GET' && req.url === '/api/tags') {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ models: models.map(entry) }));
    } else if (req.method === 'POST' && req.url === '/api/pull') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        let name = '';
        try {
          const asked = JSON.parse(body);
          name = String(asked.model ?? asked.name ?? '');
        } catch {}
        if (!name) return res.writeHead(400).end(JSON.stringify({ error: 'no model named' }));
        const tagged = name.includes(':') ? name : `${name}:latest`;
        if (!models.includes(tagged)) models.push(tagged);
        res.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
        res.end(['pulling manifest', 'verifying sha256 digest', 'success'].map((status) => JSON.stringify({ status })).join('\n') + '\n');
      });
    } else res.writeHead(404).end();
  });
  await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
  return { address: `127.0.0.1:${http.address().port}`, models, close: () => new Promise((done) => http.close(() => done())) };
}

async function startElectrum() {
  // The same loopback server answers the update check's manifest.
  const http = createServer((req, res) => {
    if (req.method === 'GET' && req.url === '/update-manifest.json') {
      electrum.manifestRequests += 1;
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(DEMO_UPDATE_MANIFEST));
    } else if (req.method === 'GET' && req.url === '/orion-nebula.png') {
      res.writeHead(200, { 'Content-Type': 'image/png' }).end(nebulaPng());
    } else res.writeHead(404).end();
  });
  const wss = new WebSocketServer({ server: http });
  const electrum = { url: '', broadcasts: [], updates: '', manifestRequests: 0 };
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      let msg;
      try {
        msg = JSON.parse(String(data));
      } catch {
        return;
      }
      const answer = (result) => ws.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }));
      if (msg.method === 'server.version') answer(['Velms demo', '1.4']);
      else if (msg.method === 'blockchain.transaction.broadcast') {
        const hex = String(msg.params?.[0] ?? '');
        electrum.broadcasts.push(hex);
        answer(txidOf(hex));
      } else ws.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: `${msg.method} is not served by the demo` } }));
    });
  });
  await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
  electrum.url = `ws://127.0.0.1:${http.address().port}`;
  electrum.updates = `http://127.0.0.1:${http.address().port}/update-manifest.json`;
  electrum.picture = `http://127.0.0.1:${http.address().port}/orion-nebula.png`;
  electrum.close = () => new Promise((done) => {
    for (const ws of wss.clients) ws.terminate();
    wss.close();
    http.close(() => done());
  });
  return electrum;
}

export async function startDemoServices() {
  const hub = await startHubSimulator();
  const electrum = await startElectrum();
  const localModels = await startLocalModels();
  // Each peer answers each turn posted to a session made with it, a moment later, as a peer's
  // program would. The hub numbers a session's blocks in the order they reach it: a peer's is
  // numbered after every block of the session so far, the peers' included (the fake backend's world
  // numbers the conversation's turns on from it). The moment is short, so that the block is relayed
  // and recorded before the page asks for its velm's next turn (half a second after showing one),
  // which then takes the next number. A peer answers only in a session made with it (the demo
  // backend names a new session's peers' commitments in its id), with its lines in turn, each once.
  let answered = 0;
  const said = new Map();
  const sent = new Map();
  const blocksIn = (sessionId) => hub.posts.filter((p) => p.sessionId === sessionId).length + (sent.get(sessionId) ?? 0);
  const poll = setInterval(() => {
    for (; answered < hub.posts.length; answered++) {
      const { sessionId } = hub.posts[answered];
      const block = postedBlock(hub.posts[answered]);
      if (!block) continue;
      for (const peer of DEMO_PEERS) {
        const key = `${sessionId}\n${peer.commitment}`;
        const spoken = said.get(key) ?? 0;
        if (block.creator_commitment === peer.commitment || !sessionId.includes(peer.commitment) || spoken >= peer.says.length) continue;
        said.set(key, spoken + 1);
        const text = peer.says[spoken];
        setTimeout(() => {
          const number = blocksIn(sessionId) + 1;
          sent.set(sessionId, (sent.get(sessionId) ?? 0) + 1);
          hub.send(sessionId, {
            type: 'new_block',
            block: {
              session_id: sessionId, creator_commitment: peer.commitment, creator_name: peer.name, block_type: 'MESSAGE',
              content: { role: 'assistant', content: text }, content_hash: '', creator_signature: '',
              timestamp: Math.floor(Date.now() / 1000), block_number: number,
            },
          });
        }, 250);
      }
    }
  }, 50);
  return {
    hub,
    electrum,
    /** The update check's manifest address (the development program's VELMS_TEST_UPDATE_ENDPOINTS). */
    updates: electrum.updates,
    /** The streamed reply's picture (demo-data.mjs --picture). */
    picture: electrum.picture,
    /** The local model server's address (the development program's VELMS_DEVELOPMENT_OLLAMA). */
    ollama: localModels.address,
    localModels,
    storage: {
      'velms.walletconnect.projectId': DEMO_PROJECT_ID,
      'velms.development.hubUrl': hub.url,
      'velms.development.electrumServers': electrum.url,
    },
    close: async () => {
      clearInterval(poll);
      await Promise.all([hub.close(), electrum.close(), localModels.close()]);
    },
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const services = await startDemoServices();
  process.stdout.write(JSON.stringify(services.storage) + '\n' + services.updates + '\n' + services.picture + '\n' + services.ollama + '\n');
  const stop = () => {
    setTimeout(() => process.exit(0), 1000).unref();
    services.close().finally(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // Its starter gone (even killed), the services end too.
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) stop();
  }, 1000).unref();
}
