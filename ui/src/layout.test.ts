// The folder rules of the interface: the application folder imports no feature, no feature imports
// another, only features.ts lists them all, and every slot is declared in the shell. The modules at
// the top (the feature lists, the tests that run the whole interface) may use every folder. What a
// folder reads of another feature through featureApi/useFeatureApi goes only along a listed edge.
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

/**
 * The only uses of one feature's entries (featureApi, useFeatureApi) by another folder: user, then
 * the feature that declares the entry. A new one is a line added here; one no longer used goes.
 */
const FEATURE_API_EDGES: ReadonlyArray<readonly [string, string]> = [
  ['accounts', 'wallet'],
  ['agents', 'accounts'],
  ['agents', 'models'],
  ['agents', 'voice'],
  ['agents', 'wallet'],
  ['app', 'wallet'],
  ['conversations', 'voice'],
  ['memory', 'agents'],
  ['peers', 'conversations'],
  ['preferences', 'agents'],
];

interface Source {
  /** The path below the interface's source folder. */
  path: string;
  text: string;
}

/** The text without its comments (a use named in a comment is no use). */
function code(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`])\/\/.*$/gm, '$1');
}

const topFolder = (path: string) => (path.includes('/') ? path.split('/')[0] : '');

/** Each entry's name and the folder whose module declares it in FeatureApis. */
function featureApiOwners(files: Source[]): Map<string, string> {
  const owners = new Map<string, string>();
  for (const f of files) {
    for (const block of code(f.text).matchAll(/declare\s+module\s+'[^']*\/featureApis'\s*\{\s*interface\s+FeatureApis\s*\{([^}]*)\}/g)) {
      for (const key of block[1].matchAll(/'([^']+)'\s*:/g)) owners.set(key[1], topFolder(f.path));
    }
  }
  return owners;
}

/** The edges the sources use ("from -> to", sorted, each once), and the entries used that no folder declares. */
function featureApiUses(files: Source[]): { edges: string[]; undeclared: string[] } {
  const owners = featureApiOwners(files);
  const edges = new Set<string>();
  const undeclared = new Set<string>();
  for (const f of files) {
    const from = topFolder(f.path);
    for (const use of code(f.text).matchAll(/\b(?:useFeatureApi|featureApi)\(\s*'([^']+)'/g)) {
      const to = owners.get(use[1]);
      if (to === undefined) undeclared.add(`${f.path}: ${use[1]}`);
      else if (to !== from) edges.add(`${from} -> ${to}`);
    }
  }
  return { edges: [...edges].sort(), undeclared: [...undeclared].sort() };
}

/** What differs from the list: edges used but not listed, and listed edges no longer used. */
function edgeDifferences(used: string[], listed: ReadonlyArray<readonly [string, string]>) {
  const names = listed.map(([from, to]) => `${from} -> ${to}`);
  return { notListed: used.filter((e) => !names.includes(e)), notUsed: names.filter((e) => !used.includes(e)) };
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

  it('a folder reads another feature through featureApi only along a listed edge, and every listed edge is used', () => {
    const product = files.map((f) => ({ path: relative(root, f), text: readFileSync(f, 'utf8') }));
    const { edges, undeclared } = featureApiUses(product);
    expect(undeclared).toEqual([]);
    expect(edgeDifferences(edges, FEATURE_API_EDGES)).toEqual({ notListed: [], notUsed: [] });
  });

  it('the edge check finds an unlisted use and a listed edge no longer used, and ignores comments', () => {
    const declares = (name: string) => `declare module '../shell/featureApis' {\n  interface FeatureApis {\n    '${name}': Api;\n  }\n}\n`;
    const fixture: Source[] = [
      { path: 'wallet/api.ts', text: declares('wallet-connection') },
      { path: 'voice/api.ts', text: declares('voice-library') },
      { path: 'agents/Card.tsx', text: "const w = useFeatureApi('wallet-connection');\nconst v = featureApi( 'voice-library')?.x;" },
      { path: 'memory/Note.ts', text: "// featureApi('wallet-connection') is named here only\n/* useFeatureApi('voice-library') */" },
      { path: 'voice/own.ts', text: "useFeatureApi('voice-library');" },
      { path: 'games/Board.tsx', text: "featureApi('no-such-entry');" },
    ];
    const { edges, undeclared } = featureApiUses(fixture);
    expect(edges).toEqual(['agents -> voice', 'agents -> wallet']);
    expect(undeclared).toEqual(['games/Board.tsx: no-such-entry']);
    expect(edgeDifferences(edges, [['agents', 'wallet'], ['memory', 'wallet']])).toEqual({ notListed: ['agents -> voice'], notUsed: ['memory -> wallet'] });
  });
});
