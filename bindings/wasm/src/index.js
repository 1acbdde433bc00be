// The curtain transition in WebAssembly: the library's eleven entry points as
// the module exports them, and Curtain, which composes frames from ImageData
// or typed arrays. Every frame is the very bytes the native library gives.

import createLorvantessimaModule from './lorvantessima.mjs';

const ENTRY_POINTS = [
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

const inNode = typeof process === 'object' && typeof process.versions === 'object' &&
  typeof process.versions.node === 'string' && typeof window === 'undefined';

// Loads the module. In a page or a worker the .wasm beside this file is
// fetched; under node it is read from disk (emscripten's glue would try
// fetch(), which node has but which cannot read files). `options` go to the
// glue as they are (wasmBinary, locateFile).
export async function loadLibrary(options = {}) {
  const settings = { ...options };
  if (inNode && !settings.wasmBinary && !settings.locateFile) {
    // Hidden from bundlers, which would look for it in a page's build.
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
    settings.wasmBinary = await readFile(new URL('./lorvantessima.wasm', import.meta.url));
  }
  const module = await createLorvantessimaModule(settings);
  const library = {
    // Addresses are byte offsets into `heap`; a new view after every call
    // that may allocate, since memory grows.
    get heap() { return module.HEAPU8; },
    malloc: (bytes) => module._malloc(bytes),
    free: (address) => module._free(address),
    readString: (address) => module.UTF8ToString(address),
    readInt32: (address) => module.getValue(address, 'i32'),
    readPointer: (address) => module.getValue(address, '*') >>> 0,
  };
  for (const name of ENTRY_POINTS)
    library[name] = module['_' + name];
  return Object.freeze(library);
}

function checkPicture(picture, which) {
  if (!picture || !ArrayBuffer.isView(picture.data) || picture.data.BYTES_PER_ELEMENT !== 1)
    throw new TypeError(`${which}: a picture is { data: Uint8Array | Uint8ClampedArray, width, height [, stride] }`);
  const { width, height } = picture;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0 ||
      width > 0x1fffffff || height > 0x7fffffff)
    throw new RangeError(`${which}: width and height must be whole numbers from 0 (${width}x${height})`);
  const stride = picture.stride ?? width * 4;
  if (!Number.isInteger(stride) || Math.abs(stride) > 0x7fffffff)
    throw new RangeError(`${which}: the stride must be a whole number of bytes (${stride})`);
  // The rows the library reads: from the top row's start, height rows of
  // `stride` bytes (negative: the rows lie bottom-up), width pixels each.
  const span = height === 0 || width === 0 ? 0 : (height - 1) * Math.abs(stride) + width * 4;
  if (span > picture.data.length)
    throw new RangeError(`${which}: ${width}x${height} with stride ${stride} needs ${span} bytes, the data has ${picture.data.length}`);
  return { data: picture.data, width, height, stride };
}

// One library instance and the memory of its two pictures. Not safe to
// share between workers (each worker loads its own).
export class Curtain {
  // Loads the module (see loadLibrary) and makes an instance.
  static async create(options = {}) {
    return new Curtain(await loadLibrary(options));
  }

  constructor(library) {
    this.library = library;
    this.pictures = [{ address: 0, capacity: 0 }, { address: 0, capacity: 0 }];
    this.size = null;  // the size the instance is open for
    this.duration = 1;
    const scratch = library.malloc(8);
    if (!scratch)
      throw new LorvantessimaError('malloc', 'out of memory');
    this.scratch = scratch;
    const status = library.mfilter_initInfoStore(scratch);
    this.handle = library.readPointer(scratch);
    if (status !== 0 || this.handle === 0) {
      library.free(scratch);
      throw new LorvantessimaError('mfilter_initInfoStore', 'out of memory');
    }
  }

  #check(entryPoint, status) {
    if (status !== 0)
      throw new LorvantessimaError(entryPoint,
        this.library.readString(this.library.mfilter_getLastError(this.handle)));
  }

  #setText(name, value) {
    const lib = this.library;
    const text = String(value);
    const bytes = name.length + text.length + 2;  // ASCII: one byte a character
    const address = lib.malloc(bytes);
    if (!address)
      throw new LorvantessimaError('malloc', 'out of memory');
    try {
      const heap = lib.heap;
      for (let i = 0; i < name.length; ++i) heap[address + i] = name.charCodeAt(i);
      heap[address + name.length] = 0;
      const valueAddress = address + name.length + 1;
      for (let i = 0; i < text.length; ++i) heap[valueAddress + i] = text.charCodeAt(i);
      heap[valueAddress + text.length] = 0;
      this.#check('mfilter_setParam', lib.mfilter_setParam(this.handle, address, valueAddress));
    } finally {
      lib.free(address);
    }
  }

  // Copies a picture's bytes into the module and registers them.
  #register(index, picture) {
    const lib = this.library;
    const slot = this.pictures[index];
    const bytes = Math.max(picture.data.length, 4);
    if (slot.capacity < bytes) {
      if (slot.address) lib.free(slot.address);
      slot.address = lib.malloc(bytes);
      slot.capacity = slot.address ? bytes : 0;
      if (!slot.address)
        throw new LorvantessimaError('malloc', `out of memory for a picture of ${bytes} bytes`);
    }
    lib.heap.set(picture.data, slot.address);
    const top = slot.address + (picture.stride < 0 ? (picture.height - 1) * -picture.stride : 0);
    this.#check('mfilter_setInputImage', lib.mfilter_setInputImage(
      this.handle, index, 0, 0, picture.width, picture.height, top, picture.stride));
  }

  // Input 0 (the curtains) and input 1 (what they open onto), of one size.
  // They are copied: the caller's arrays may change afterwards.
  setPictures(input0, input1) {
    const a = checkPicture(input0, 'input 0'), b = checkPicture(input1, 'input 1');
    const lib = this.library;
    try {
      if (!this.size || this.size.width !== a.width || this.size.height !== a.height) {
        this.#check('mfilter_close', lib.mfilter_close(this.handle));
        this.size = null;
        this.#setText('width', a.width);
        this.#setText('height', a.height);
        this.#setText('duration', this.duration);
        this.#register(0, a);
        this.#register(1, b);
        this.#check('mfilter_open', lib.mfilter_open(this.handle));
        this.size = { width: a.width, height: a.height };
      } else {
        this.#register(0, a);
        this.#register(1, b);
      }
    } catch (error) {
      // A refused picture may leave the instance holding memory that was
      // given up for it: no frame until pictures are set again.
      lib.mfilter_close(this.handle);
      this.size = null;
      throw error;
    }
  }

  // The length of the transition, in the unit of frame()'s time (default 1,
  // so that time is the progress from 0 to 1).
  setDuration(duration) {
    if (typeof duration !== 'number')
      throw new TypeError('the duration is a number');
    this.#setText('duration', duration);  // JavaScript writes the shortest exact text
    this.duration = duration;
  }

  // The frame at `time` of the pictures last set: ImageData where the
  // environment has it (pages, workers), else { data, width, height }.
  frame(time) {
    if (!this.size)
      throw new LorvantessimaError('mfilter_beginReadFrame', 'no pictures have been set');
    const lib = this.library;
    const frameAddress = this.scratch, strideAddress = this.scratch + 4;
    this.#check('mfilter_beginReadFrame',
      lib.mfilter_beginReadFrame(this.handle, Number(time), frameAddress, strideAddress));
    const address = lib.readPointer(frameAddress);
    const { width, height } = this.size;
    const pixels = new Uint8ClampedArray(lib.heap.buffer, address, width * height * 4).slice();
    lib.mfilter_endReadFrame(this.handle);
    lib.mfilter_nextFrame(this.handle);
    if (typeof ImageData === 'function' && width > 0 && height > 0)
      return new ImageData(pixels, width, height);
    return { data: pixels, width, height };
  }

  // Both at once: the frame at `time` of input0 opening onto input1.
  compose(input0, input1, time) {
    this.setPictures(input0, input1);
    return this.frame(time);
  }

  // Frees the instance and the pictures' memory; the object is unusable after.
  release() {
    if (!this.handle) return;
    const lib = this.library;
    lib.mfilter_releaseInfoStore(this.handle);
    for (const slot of this.pictures)
      if (slot.address) lib.free(slot.address);
    lib.free(this.scratch);
    this.handle = 0;
    this.size = null;
  }
}

// The three-line use: const curtain = await createCurtain(); then
// curtain.compose(a, b, 0.5) for the frame halfway through.
export function createCurtain(options) {
  return Curtain.create(options);
}
