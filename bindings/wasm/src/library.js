// The module as the library: its eleven entry points as it exports them,
// over the module's memory, the header's transposition, and the error a
// failed call becomes.

export const ENTRY_POINTS = [
  'mfilter_initInfoStore', 'mfilter_releaseInfoStore', 'mfilter_setParam',
  'mfilter_getInputCount', 'mfilter_getLastError', 'mfilter_setInputImage',
  'mfilter_open', 'mfilter_close', 'mfilter_beginReadFrame',
  'mfilter_endReadFrame', 'mfilter_nextFrame',
];

// A failed call into the library: its own message, and the entry point.
export class LorvantessimaError extends Error {
  constructor(entryPoint, message) {
    super(message);
    this.name = 'LorvantessimaError';
    this.entryPoint = entryPoint;
  }
}

// The library object loadLibrary() resolves with, over an instantiated module.
export function wrapModule(module) {
  const library = {
    // Addresses are byte offsets into `heap`; a new view after every call
    // that may allocate, since memory grows.
    get heap() { return module.HEAPU8; },
    malloc: (bytes) => module._malloc(bytes),
    free: (address) => module._free(address),
    readString: (address) => module.UTF8ToString(address),
    readInt32: (address) => module.getValue(address, 'i32'),
    readPointer: (address) => module.getValue(address, '*') >>> 0,
    // lorvantessima_transpose of lorvantessima_shape.h: dst pixel (x, y) =
    // src pixel (y, x), for a picture of width x height four-byte pixels.
    transpose: (src, srcStride, width, height, dst, dstStride) =>
      module._lorvantessima_wasm_transpose(src, srcStride, width, height, dst, dstStride),
  };
  for (const name of ENTRY_POINTS)
    library[name] = module['_' + name];
  return Object.freeze(library);
}
