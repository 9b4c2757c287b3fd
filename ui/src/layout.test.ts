// The folder rules of the interface: the application folder imports no feature, no feature imports
// another, and only features.ts lists them all.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = import.meta.dirname;
const SHARED = new Set(['shell', 'common', 'test']);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

function folderOf(path: string): string {
  const rel = relative(root, path);
  return rel.includes('/') ? rel.split('/')[0] : '';
}

function importedFolders(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const specs = [...text.matchAll(/(?:from|import)\s*\(?\s*'(\.{1,2}\/[^']+)'/g)].map((m) => m[1]);
  return specs.map((spec) => folderOf(resolve(dirname(file), spec)));
}

describe('interface layout', () => {
  const files = sources(root);

  it('the application folder and the shared folders import no feature folder', () => {
    const wrong = files
      .filter((f) => ['app', ...SHARED].includes(folderOf(f)))
      .flatMap((f) => importedFolders(f).filter((to) => to !== '' && to !== 'app' && !SHARED.has(to)).map((to) => `${relative(root, f)} -> ${to}`))
    // The application folder may use the shared folders; the shared folders never the application.
    const sharedToApp = files
      .filter((f) => SHARED.has(folderOf(f)))
      .flatMap((f) => importedFolders(f).filter((to) => to === 'app').map((to) => `${relative(root, f)} -> ${to}`));
    expect([...wrong, ...sharedToApp]).toEqual([]);
  });

  it('no feature folder imports another feature folder or the application folder', () => {
    const wrong = files
      .filter((f) => folderOf(f) !== '' && folderOf(f) !== 'app' && !SHARED.has(folderOf(f)))
      .flatMap((f) =>
        importedFolders(f)
          .filter((to) => to !== folderOf(f) && !SHARED.has(to))
          .map((to) => `${relative(root, f)} -> ${to || 'src'}`),
      );
    expect(wrong).toEqual([]);
  });
});
