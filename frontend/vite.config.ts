import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The shared chunk both windows load: the view library, translations, command bindings and the
// helpers under src/theme/.
function sharedChunk(id: string): string | undefined {
  if (/[\\/]node_modules[\\/](react|react-dom|scheduler|i18next|react-i18next|zustand|sonner)[\\/]/.test(id)) return 'theme';
  if (/[\\/]src[\\/]theme[\\/]/.test(id) && !/[\\/]locales[\\/](?!nb|en)/.test(id)) return 'theme';
  return undefined;
}

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: process.env.KVISLA_PAGES_OUT || 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        overlay: resolve(import.meta.dirname, 'src/overlay/index.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // The bundler keeps its small runtime helpers in a chunk of their own ("rolldown-runtime");
        // no group can claim them.
        codeSplitting: { groups: [{ name: 'theme', test: (id: string) => sharedChunk(id) === 'theme' }] },
      },
    },
  },
  test: {
    // A document for the page tests; a test file of pure logic opens with
    // `// @vitest-environment node`, since making the document costs each file about a second.
    environment: 'jsdom',
    // A worker per core: the default leaves one core to the main process, which mostly waits, so on
    // two cores the files ran one at a time.
    maxWorkers: availableParallelism(),
    // Each file in a fresh worker thread of its own, as isolated from the others' modules and
    // globals as a child process is but cheaper to start: on two cores about a fifth less
    // processor time than forks.
    pool: 'threads',
    // A page test's first render transforms its lazy chunks on the spot; with every core busy that
    // alone can pass the default 5 s, although the test itself takes well under one.
    testTimeout: 15000,
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.{ts,mjs}'],
  },
});
