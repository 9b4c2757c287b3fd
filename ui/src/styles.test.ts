// The style sheets' animations: every animation a style sheet names has its keyframes. An animation
// whose keyframes are missing shows nothing, yet the web view keeps the window drawn again at every
// frame for it, an idle window's steady share of a core.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = import.meta.dirname;

function sheets(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sheets(path);
    return name.endsWith('.css') ? [path] : [];
  });
}

// The words of an `animation` value that are not its name.
const KEYWORDS = new Set([
  'none', 'infinite', 'linear', 'ease', 'ease-in', 'ease-out', 'ease-in-out', 'step-start', 'step-end', 'normal', 'reverse',
  'alternate', 'alternate-reverse', 'forwards', 'backwards', 'both', 'running', 'paused', 'initial', 'inherit', 'unset',
]);

/** The animation names of one `animation` or `animation-name` value. */
function animationNames(value: string): string[] {
  const plain = value.replace(/\([^)]*\)/g, '()'); // steps(4, end), cubic-bezier(...), var(...)
  return plain.split(',').flatMap((part) => {
    const name = part.trim().split(/\s+/).find((word) => /^-?[a-z_][-a-z0-9_]*$/i.test(word) && !KEYWORDS.has(word.toLowerCase()));
    return name ? [name] : [];
  });
}

describe('style sheet animations', () => {
  it.each([
    ['tab-bar-pulse 2s step-end infinite', ['tab-bar-pulse']],
    ['spin 1s linear infinite, fade-in 0.3s ease-out both', ['spin', 'fade-in']],
    ['0.5s steps(4, end) infinite bounce', ['bounce']],
    ['none', []],
    ['var(--pulse)', []],
  ])('reads the names of "%s"', (value, names) => {
    expect(animationNames(value)).toEqual(names);
  });

  it('names only animations whose keyframes a style sheet defines', () => {
    const texts = sheets(root).map((path) => [relative(root, path), readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '')] as const);
    const defined = new Set(texts.flatMap(([, text]) => [...text.matchAll(/@keyframes\s+([-\w]+)/g)].map((m) => m[1])));
    const missing = texts.flatMap(([path, text]) =>
      [...text.matchAll(/animation(?:-name)?\s*:\s*([^;}]+)/g)].flatMap((m) =>
        animationNames(m[1]).filter((name) => !defined.has(name)).map((name) => `${path}: ${name}`),
      ),
    );
    expect(missing).toEqual([]);
  });
});
