// Types of the lorvantessima package: the curtain transition in WebAssembly.

/** A picture: 4-byte pixels, rows from top to bottom (ImageData is one). */
export interface Picture {
  /** The pixels' bytes; bytes 0-2 of a pixel are colour, byte 3 is carried over from input 1. */
  data: Uint8Array | Uint8ClampedArray;
  width: number;
  height: number;
  /**
   * Bytes from one row to the next (default width x 4), a whole number of pixels (a multiple of 4;
   * others are a RangeError); negative: the rows lie bottom-up in `data`.
   */
  stride?: number;
}

/** A composed frame: an ImageData in pages and workers, this shape under node. */
export interface Frame {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

/** What the browser decodes, as an input: drawn at the instance's size (a VideoFrame of that size is copied by WebCodecs in RGBA). */
export type Source = VideoFrame | ImageBitmap | OffscreenCanvas | HTMLCanvasElement | HTMLVideoElement;

/** A VideoFrame's timing, in microseconds. */
export interface FrameTiming {
  timestamp?: number;
  duration?: number;
}

/** Where frameInto composes: a frame of the instance's size (an ImageData, `output`) or its bytes. */
export type FrameTarget = Frame | ImageData | Uint8ClampedArray | Uint8Array;

/** The curve from a transition's progress to the library's time (lorvantessima_shape.h's). */
export type Easing = 'linear' | 'ease-in' | 'ease-out' | 'ease-in-out';

/**
 * How the curtain moves. The library composes one motion; a shape changes only what it is handed, so
 * every frame is still exactly the library's.
 */
export interface Shape {
  /** Progress p = time / duration becomes the library's time duration x f(p); "linear" by default. */
  easing: Easing;
  /** The new picture (input 1) arrives as curtains closing over the old (input 0); false: they open. */
  closing: boolean;
  /**
   * A horizontal split, the curtains parting up and down: the library's frame of both pictures
   * transposed, transposed back. The transposed pictures and the frame turned back are three more
   * buffers in the module's memory; each frame is transposed back, and the pictures are transposed once
   * each when copied in, every frame once `inputs` has been taken. `output` is the frame turned back.
   */
  down: boolean;
}

/** Curtain.create's options: the loader's and the shape's. */
export interface CurtainOptions extends LoadOptions, Partial<Shape> {}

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
  /** lorvantessima_transpose: dst pixel (x, y) = src pixel (y, x) of a picture of width x height 4-byte pixels. */
  transpose(src: number, srcStride: number, width: number, height: number, dst: number, dstStride: number): void;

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

/**
 * One library instance whose two pictures and frame lie in the module's memory.
 * Arguments of the wrong type are a TypeError, out of range a RangeError; the library's own refusals
 * a LorvantessimaError.
 */
export class Curtain {
  /** Loads the module and makes an instance; `easing`, `closing` and `down` are its shape. */
  static create(options?: CurtainOptions): Promise<Curtain>;
  /** An unknown easing name is a RangeError; a key that is no option, or a value of the wrong type, a TypeError. */
  constructor(library: Library, shape?: Partial<Shape>);
  readonly library: Library;
  /** The size set (0 before any). */
  readonly width: number;
  readonly height: number;
  /** The transition's length, as set (default 1). */
  readonly duration: number;
  /** Opens the instance for frames of width x height (whole numbers from 0): both inputs zero. */
  setSize(width: number, height: number): void;
  /**
   * Input 0 (the curtains) and input 1 (what they open onto) in the module's memory: width x height x 4
   * bytes each, rows packed. Written in place, they are what the next frame is composed from. Valid
   * until the next setSize or release.
   */
  readonly inputs: readonly [Uint8ClampedArray, Uint8ClampedArray];
  /**
   * The frame buffer in the module's memory, an ImageData in pages and workers ({ data, width, height }
   * under node): frameInto(output, t) copies nothing. Valid until the next setSize or release.
   */
  readonly output: ImageData;
  /** Input 0 and input 1, of one size, copied into the module's memory (the size set from input 0). */
  setPictures(input0: Picture, input1: Picture): void;
  /** Input `index` alone, copied into the module's memory: a picture of the size set. */
  setPicture(index: 0 | 1, picture: Picture): void;
  /** Input `index` from a decoded source, drawn at the size set; the source stays the caller's to close. */
  setSource(index: 0 | 1, source: Source): Promise<void>;
  /** Both inputs from sources, the size set from source 0's. */
  setSources(source0: Source, source1: Source): Promise<void>;
  /** The transition's length in frame()'s unit of time: a finite number above 0; default 1. */
  setDuration(duration: number): void;
  /** The shape as set (default linear, opening, across). */
  readonly shape: Readonly<Shape>;
  /**
   * Changes the keys given, the others stay (refused as the constructor refuses). Turning down or back
   * makes new views: take `inputs` and `output` again.
   */
  setShape(shape: Partial<Shape>): void;
  /**
   * Composes the frame at `time` (0: closed, the duration: input 1; outside, clamped; not NaN) into
   * `target`: `output` (no copy), or an ImageData or array of the frame's size (one copy). Returns it.
   */
  frameInto<T extends FrameTarget>(target: T, time: number): T;
  /** The frame at `time` in a new ImageData (a copy; frameInto takes none). */
  frame(time: number): Frame;
  /** The frame at `time` as a new VideoFrame (RGBA, a copy) for a VideoEncoder; the caller closes it. */
  videoFrame(time: number, timing?: FrameTiming): VideoFrame;
  /** setPictures, then frame. */
  compose(input0: Picture, input1: Picture, time: number): Frame;
  /** Frees the instance; the object is unusable afterwards. */
  release(): void;
}

export interface WorkerOptions extends Partial<Shape> {
  /** The module's bytes, when the page has them already. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where the package's worker.js lies, when not beside index.js. */
  workerUrl?: string | URL;
}

/** A Curtain in a module worker: composing never holds up the calling thread. Calls are answered in order. */
export class CurtainWorker {
  static create(options?: WorkerOptions): Promise<CurtainWorker>;
  setSize(width: number, height: number): Promise<void>;
  setDuration(duration: number): Promise<void>;
  /** The shape as set. */
  readonly shape: Readonly<Shape>;
  /** As Curtain.setShape; refused here before the worker sees it. */
  setShape(shape: Partial<Shape>): Promise<void>;
  /** Copied to the worker; with { transfer: true } the pictures' buffers move there (the caller's are then empty). */
  setPictures(input0: Picture, input1: Picture, options?: { transfer?: boolean }): Promise<void>;
  setPicture(index: 0 | 1, picture: Picture, options?: { transfer?: boolean }): Promise<void>;
  /** Sources move to the worker and are closed there. */
  setSources(source0: VideoFrame | ImageBitmap | OffscreenCanvas, source1: VideoFrame | ImageBitmap | OffscreenCanvas): Promise<void>;
  setSource(index: 0 | 1, source: VideoFrame | ImageBitmap | OffscreenCanvas): Promise<void>;
  /** Frames are drawn on this canvas (from transferControlToOffscreen()), which moves to the worker. */
  attachCanvas(canvas: OffscreenCanvas): Promise<void>;
  draw(time: number): Promise<void>;
  /** The frame at `time`; an earlier frame passed as `reuse` gives its buffer to be filled (it is then empty). */
  frame(time: number, reuse?: Frame | null): Promise<Frame>;
  videoFrame(time: number, timing?: FrameTiming): Promise<VideoFrame>;
  /** Ends the worker; calls still waiting are refused. */
  release(): void;
}

export function createCurtain(options?: CurtainOptions): Promise<Curtain>;
