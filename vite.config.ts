import { defineConfig } from 'vite';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/** The program's version, written once: in the project() call of CMakeLists.txt. */
export function cmakeProjectVersion(): string {
  const cmake = readFileSync(fileURLToPath(new URL('./CMakeLists.txt', import.meta.url)), 'utf8');
  const version = /^project\(quillora VERSION ([0-9][0-9.]*)\b/m.exec(cmake)?.[1];
  if (!version) throw new Error('CMakeLists.txt names no project version');
  return version;
}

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
  define: {
    __QUILLORA_VERSION__: JSON.stringify(cmakeProjectVersion()),
    // Debugging hooks on `window` for the end-to-end tests: only in the page of a test build.
    __QUILLORA_TEST_HOOKS__: JSON.stringify(process.env.QUILLORA_TEST_HOOKS === '1'),
  },
});
