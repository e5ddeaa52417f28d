import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// Two documents, one script each, one shared chunk with the component library and the shell
// interface, one stylesheet: the shell embeds exactly these files.
export default defineConfig({
  base: '/',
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
          if (id.includes('node_modules') || id.includes('/src/shell/') || id.includes('vite/')) {
            return 'styles';
          }
          return undefined;
        },
      },
    },
  },
});
