// The curtain transition in WebAssembly: the library's eleven entry points as
// the module exports them, and Curtain, which composes frames from ImageData
// or typed arrays in the module's memory. Every frame is the very bytes the
// native library gives.

import { Curtain } from './curtain.js';

export { LorvantessimaError } from './library.js';
export { loadLibrary } from './load.js';
export { Curtain } from './curtain.js';
export { CurtainWorker } from './curtain_worker.js';

// The three-line use: const curtain = await createCurtain(); then
// curtain.compose(a, b, 0.5) for the frame halfway through.
export function createCurtain(options) {
  return Curtain.create(options);
}
