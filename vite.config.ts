import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The page is built into build/ui-dist and embedded into the executable by CMake.
// Everything the page needs is bundled: no request may leave the app's own origin.
export default defineConfig({
  root: fileURLToPath(new URL('./ui/assets', import.meta.url)),
  publicDir: 'public',
  base: '/',
  build: {
    outDir: process.env.QUILLORA_UI_OUT ?? fileURLToPath(new URL('./build/ui-dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
  worker: { format: 'es' },
});
