// Types of the lorvantessima package: the curtain transition in WebAssembly.

/** A picture: 4-byte pixels, rows from top to bottom (ImageData is one). */
export interface Picture {
  /** The pixels' bytes; bytes 0-2 of a pixel are colour, byte 3 is carried over from input 1. */
  data: Uint8Array | Uint8ClampedArray;
  width: number;
  height: number;
  /** Bytes from one row to the next (default width x 4); negative: the rows lie bottom-up in `data`. */
  stride?: number;
}

/** A composed frame: an ImageData in pages and workers, this shape under node. */
export interface Frame {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** A failed call into the library, with the library's own message. */
export class LorvantessimaError extends Error {
  readonly name: 'LorvantessimaError';
  /** The entry point that failed, as "mfilter_setInputImage". */
  readonly entryPoint: string;
}

/** The library as loaded: its eleven entry points as the C header declares them, addresses being byte offsets into `heap`. */
export interface Library {
  /** The module's memory; take it anew after any call that may allocate. */
  readonly heap: Uint8Array;
  malloc(bytes: number): number;
  free(address: number): void;
  readString(address: number): string;
  readInt32(address: number): number;
  readPointer(address: number): number;

  mfilter_initInfoStore(handleAddress: number): number;
  mfilter_releaseInfoStore(handle: number): number;
  mfilter_setParam(handle: number, name: number, value: number): number;
  mfilter_getInputCount(handle: number): number;
  mfilter_getLastError(handle: number): number;
  mfilter_setInputImage(handle: number, index: number, reserved0: number, reserved1: number,
                        width: number, height: number, pixels: number, stride: number): number;
  mfilter_open(handle: number): number;
  mfilter_close(handle: number): number;
  mfilter_beginReadFrame(handle: number, time: number, frameAddress: number, strideAddress: number): number;
  mfilter_endReadFrame(handle: number): number;
  mfilter_nextFrame(handle: number): number;
}

/** Passed to emscripten's loader as they are. */
export interface LoadOptions {
  /** The module's bytes, when the page has them already. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where "lorvantessima.wasm" lies, when not beside index.js. */
  locateFile?: (path: string, scriptDirectory: string) => string;
}

export function loadLibrary(options?: LoadOptions): Promise<Library>;

/** One library instance and the memory of its two pictures. */
export class Curtain {
  static create(options?: LoadOptions): Promise<Curtain>;
  constructor(library: Library);
  readonly library: Library;
  /** Input 0 (the curtains) and input 1 (what they open onto), of one size; copied. */
  setPictures(input0: Picture, input1: Picture): void;
  /** The transition's length in frame()'s unit of time; default 1. */
  setDuration(duration: number): void;
  /** The frame at `time` (0: closed, the duration: input 1) of the pictures last set. */
  frame(time: number): Frame;
  /** setPictures, then frame. */
  compose(input0: Picture, input1: Picture, time: number): Frame;
  /** Frees the instance; the object is unusable afterwards. */
  release(): void;
}

export function createCurtain(options?: LoadOptions): Promise<Curtain>;
