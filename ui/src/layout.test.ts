// The folder rules of the interface: the application folder imports no feature, no feature imports
// another, only features.ts lists them all, and every slot is declared in the shell. The modules at
// the top (the feature lists, the tests that run the whole interface) may use every folder.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve, dirname } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = import.meta.dirname;
const SHARED = new Set(['shell', 'common', 'test']);

/** Every module below dir, its tests too when asked. */
function sources(dir: string, withTests = false): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path, withTests);
    return /\.(ts|tsx)$/.test(name) && (withTests || !/\.test\.(ts|tsx)$/.test(name)) ? [path] : [];
  });
}

function folderOf(path: string): string {
  const rel = relative(root, path);
  return rel.includes('/') ? rel.split('/')[0] : '';
}

function importedFolders(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  // Static and dynamic imports, and the modules a test replaces (vi.mock).
  const specs = [...text.matchAll(/(?:from|import|mock)\s*\(?\s*'(\.{1,2}\/[^']+)'/g)].map((m) => m[1]);
  return specs.map((spec) => folderOf(resolve(dirname(file), spec)));
}

describe('interface layout', () => {
  const files = sources(root);
  const everyFile = sources(root, true);

  it('the application folder, its tests included, uses only itself and the shared folders', () => {
    // Not the top modules either: features.ts and featureApis.ts load every feature.
    const wrong = everyFile
      .filter((f) => folderOf(f) === 'app')
      .flatMap((f) => importedFolders(f).filter((to) => to !== 'app' && !SHARED.has(to)).map((to) => `${relative(root, f)} -> ${to || 'src'}`));
    expect(wrong).toEqual([]);
  });

  it('slots are declared in the shell only, never added to from a feature', () => {
    const declaring = everyFile
      .filter((f) => folderOf(f) !== 'shell')
      .filter((f) => /declare\s+module\s+'[^']*\/slot(s|Props)'|interface\s+SlotProps\b/.test(readFileSync(f, 'utf8')))
      .map((f) => relative(root, f));
    expect(declaring).toEqual([]);
  });

  it('the shared folders import no feature folder and not the application folder', () => {
    const wrong = files
      .filter((f) => SHARED.has(folderOf(f)))
      .flatMap((f) => importedFolders(f).filter((to) => to !== '' && !SHARED.has(to)).map((to) => `${relative(root, f)} -> ${to}`));
    expect(wrong).toEqual([]);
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
