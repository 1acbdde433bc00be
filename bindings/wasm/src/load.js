// Loads the module from lorvantessima.wasm beside this file.

import createLorvantessimaModule from './lorvantessima.mjs';
import { wrapModule } from './library.js';

const inNode = typeof process === 'object' && typeof process.versions === 'object' &&
  typeof process.versions.node === 'string' && typeof window === 'undefined';

// In a page or a worker the .wasm beside this file is fetched; under node
// it is read from disk (emscripten's glue would try fetch(), which node has
// but which cannot read files). `options` go to the glue as they are
// (wasmBinary, locateFile).
export async function loadLibrary(options = {}) {
  const settings = { ...options };
  if (inNode && !settings.wasmBinary && !settings.locateFile) {
    // Hidden from bundlers, which would look for it in a page's build.
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
    settings.wasmBinary = await readFile(new URL('./lorvantessima.wasm', import.meta.url));
  }
  return wrapModule(await createLorvantessimaModule(settings));
}
