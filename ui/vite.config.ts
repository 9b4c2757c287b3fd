import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

// Prints the size of the main page's script and style sheet once the bundle is on disk, so a
// change that bloats what the main window loads shows up in every build log.
function reportEntrySizes(): Plugin {
  return {
    name: 'velms-report-entry-sizes',
    apply: 'build',
    writeBundle(options, bundle) {
      const dir = options.dir ?? resolve(import.meta.dirname, 'dist');
      const lines: string[] = [];
      for (const [file, out] of Object.entries(bundle)) {
        const isMainScript = out.type === 'chunk' && out.isEntry && out.name === 'index';
        const isStyle = out.type === 'asset' && file.endsWith('.css');
        if (!isMainScript && !isStyle) continue;
        const bytes = readFileSync(resolve(dir, file));
        const label = isMainScript ? 'main script' : 'style sheet';
        lines.push(`[velms build] ${label}: ${file} ${bytes.length} bytes (${gzipSync(bytes).length} bytes gzipped)`);
      }
      process.stdout.write(`\n${lines.sort().join('\n')}\n`);
    },
  };
}

export default defineConfig({
  plugins: [react(), reportEntrySizes()],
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
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    reporters: ['default', './tests/summaryReporter.ts'],
  },
});
