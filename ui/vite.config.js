/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

// The component library, its renderer and the shell bridge: what both pages share.
const SHARED = [
  /\/node_modules\/(react|react-dom|scheduler)\//,
  /\/src\/shell\//,
  /vite\//,
];

// The shell embeds exactly these: a further chunk (a shared module outside SHARED, or a default
// import of React, whose interop helpers then split off) would be a page file it does not serve.
const PAGE_FILES = 6;

function exactPageFiles() {
  return {
    name: 'talvora-exact-page-files',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const names = Object.keys(bundle).filter((name) => !name.endsWith('.map'));
      if (names.length !== PAGE_FILES) {
        this.error(`the pages must build into ${PAGE_FILES} files, not ${names.length}: ${names.join(', ')}`);
      }
    },
  };
}

// Two documents, one script each, one shared chunk and one stylesheet: the shell embeds exactly
// these six files, so nothing may split off into a chunk of its own.
export default defineConfig({
  base: '/',
  plugins: [tailwindcss(), exactPageFiles()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: true },
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        overlay: resolve(import.meta.dirname, 'overlay.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/styles-[hash].js',
        assetFileNames: 'assets/styles-[hash][extname]',
        manualChunks(id) {
          return SHARED.some((pattern) => pattern.test(id)) ? 'styles' : undefined;
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['src/test/setup.ts'],
    // Above the waits' 5 s (src/test/setup.ts), so a slow wait fails as a wait, with its page.
    testTimeout: 15000,
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
  },
});
