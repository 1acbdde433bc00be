// Loads the module whose bytes this file carries (the single-file build):
// nothing is fetched or read.

import createLorvantessimaModule from './lorvantessima-inline.mjs';
import { wrapModule } from './library.js';

export async function loadLibrary(options = {}) {
  return wrapModule(await createLorvantessimaModule({ ...options }));
}
