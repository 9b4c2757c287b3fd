import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { writeEmojiFontPieces } from './scripts/emojiFont.ts';

// Prints the size of every script chunk and style sheet once the bundle is on disk, the main
// page's script first, so a change that bloats what the main window loads at start (or what a
// tab loads when it is first shown) shows up in every build log.
function reportChunkSizes(): Plugin {
  return {
    name: 'velms-report-chunk-sizes',
    apply: 'build',
    writeBundle(options, bundle) {
      const dir = options.dir ?? resolve(import.meta.dirname, 'dist');
      const rows: Array<{ order: number; line: string }> = [];
      for (const [file, out] of Object.entries(bundle)) {
        const isScript = out.type === 'chunk';
        const isStyle = out.type === 'asset' && file.endsWith('.css');
        if (!isScript && !isStyle) continue;
        const bytes = readFileSync(resolve(dir, file));
        const isMain = out.type === 'chunk' && out.isEntry && out.name === 'index';
        const label = isMain ? 'main script' : isScript ? (out.isEntry ? 'entry script' : 'chunk') : 'style sheet';
        rows.push({
          order: isMain ? 0 : isScript ? 1 : 2,
          line: `[velms build] ${label}: ${file} ${bytes.length} bytes (${gzipSync(bytes).length} bytes gzipped)`,
        });
      }
      rows.sort((x, y) => x.order - y.order || x.line.localeCompare(y.line));
      process.stdout.write(`\n${rows.map((r) => r.line).join('\n')}\n`);
    },
  };
}

// The font packages' @font-face rules as this web view reads them: the text fonts name each file
// twice, as WOFF2 and as WOFF for old browsers, and only the WOFF2 is packed.
const fontSources = {
  postcssPlugin: 'velms-font-sources',
  Declaration: {
    src(decl: { value: string }) {
      if (!decl.value.includes('woff2')) return;
      decl.value = decl.value.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]?woff['"]?\)/g, '');
    },
  },
};

// The colour-emoji font's pieces by Unicode range (scripts/emojiFont.ts), made once per font and
// split and kept with the installed packages; the style sheets import them as
// '@velms/emoji-font/faces.css'. Unit tests load no style sheets and skip it.
const emojiPieces = resolve(import.meta.dirname, 'node_modules/.cache/velms-emoji-font');
function emojiFontPieces(): Plugin {
  return {
    name: 'velms-emoji-font',
    apply: () => !process.env.VITEST,
    async buildStart() {
      await writeEmojiFontPieces(emojiPieces);
    },
  };
}

// Test files run on half the cores, two on a machine of two, one on a single core: each jsdom
// worker keeps a core busy, and a machine that also builds, or runs other suites, stays able to
// answer their timers.
const cores = availableParallelism();
const testWorkers = Math.min(cores, Math.max(2, Math.floor(cores / 2)));

export default defineConfig({
  plugins: [react(), emojiFontPieces(), reportChunkSizes()],
  resolve: { alias: { '@velms/emoji-font': emojiPieces } },
  css: { postcss: { plugins: [fontSources] } },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, 'index.html'),
        splashscreen: resolve(import.meta.dirname, 'splashscreen.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    maxWorkers: testWorkers,
    // Worker threads start faster than child processes, and no test needs a process of its own.
    pool: 'threads',
    // Bounds for the real-timer waits that remain (rendering, loopback sockets): far above their
    // need, so a busy machine slows a run down without failing it. Timers the code under test
    // waits on are faked in the tests themselves.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    reporters: ['default', './tests/summaryReporter.ts'],
  },
});
