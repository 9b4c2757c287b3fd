// Steps the update screen's scenarios share: the package's archive, a loopback server of its
// manifest and archive, the test build's options for an update, and the way to the offer.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { adaProgram, velm } from './harness.mjs';

/** Packs `names` of work/pkg into work/velms-2.0.0.tar.gz: { archive, sha256 } (hex). */
export function packUpdate(work, names) {
  const tar = spawnSync('tar', ['-czf', join(work, 'velms-2.0.0.tar.gz'), '-C', join(work, 'pkg'), ...names]);
  assert.equal(tar.status, 0, String(tar.stderr));
  const archive = readFileSync(join(work, 'velms-2.0.0.tar.gz'));
  return { archive, sha256: createHash('sha256').update(archive).digest('hex') };
}

/**
 * Serves on the loopback /latest.json, the manifest offering 2.0.0 (with `notes` where given, and
 * `size` as the size it names), and /velms-2.0.0.tar.gz by `sendArchive` (whole by default);
 * anything else is 404. Each request's path goes to `served`. Resolves to { server, base }.
 */
export async function serveUpdate({ archive, sha256, size = archive.length, notes, served = [], sendArchive }) {
  const send = sendArchive ?? ((res) => {
    res.setHeader('Content-Length', String(archive.length));
    res.end(archive);
  });
  const server = createServer((req, res) => {
    served.push(req.url);
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/latest.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({
        ...(notes === undefined ? {} : { notes }),
        heavy_update: { version: '2.0.0', 'linux-x86_64': { url: `${base}/velms-2.0.0.tar.gz`, sha256, size } },
      }));
    } else if (req.url === '/velms-2.0.0.tar.gz') {
      send(res);
    } else {
      res.statusCode = 404;
      res.end('missing');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

/**
 * The test build's options for ada with Nova, checking `endpoints` for updates with LOCALAPPDATA
 * at `appdata`; `env` and `results` add to those, anything else goes to adaProgram as it is.
 */
export const updateProgram = ({ driverExe, velmsExe, fakeBackend }, { endpoints, appdata, env = {}, results = {}, ...more }) =>
  adaProgram({
    driverExe,
    velmsExe,
    fakeBackend,
    ...more,
    env: { VELMS_TEST_UPDATE_ENDPOINTS: endpoints.join(' '), LOCALAPPDATA: appdata, ...env },
    results: { 'list-velms': [velm('v-nova', 'Nova')], ...results },
  });

/** The installed bundle at version 1.0.0. */
export const atVersionOne = (program) => writeFileSync(join(program.dir, 'velms-backend', 'VERSION'), '1.0.0\n');

/** Settings' Software Updates section opened. */
export async function openUpdates(program) {
  await program.openTab('Settings');
  await program.click('[data-section="softwareUpdates"] .settings-section-head');
}
