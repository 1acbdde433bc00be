// CurtainWorker: a Curtain in a module worker (worker.js beside this file),
// so that composing never holds up a page's main thread. Every method
// answers with a promise; the worker composes in the order called. Frames
// are drawn on an OffscreenCanvas handed over with attachCanvas, or come
// back as ImageData whose buffer can be handed in again (no allocation).

import { checkDuration, checkPicture, checkSize, checkTime } from './checks.js';
import { LorvantessimaError } from './library.js';
import { checkShape, PLAIN_SHAPE, splitShapeOptions } from './shape.js';

// An error from the worker, as the kind it was there.
function rebuild({ name, message, entryPoint }) {
  if (name === 'LorvantessimaError') return new LorvantessimaError(entryPoint, message);
  if (name === 'RangeError') return new RangeError(message);
  if (name === 'TypeError') return new TypeError(message);
  return new Error(message);
}

const asImage = ({ data, width, height }) =>
  (typeof ImageData === 'function' && width > 0 && height > 0 ? new ImageData(data, width, height) : { data, width, height });

export class CurtainWorker {
  #worker;
  #calls = new Map();
  #nextId = 1;
  #shape = PLAIN_SHAPE;

  // Starts the worker and loads the module in it. `options.wasmBinary` goes
  // to the module; `options.workerUrl` says where worker.js lies, when not
  // beside this file; `easing`, `closing` and `down` are the curtain's
  // shape (setShape), refused here before any worker starts.
  static async create(options = {}) {
    const { workerUrl = new URL('./worker.js', import.meta.url), ...load } = options;
    const shape = checkShape(splitShapeOptions(load).shape);
    const curtain = new CurtainWorker(new Worker(workerUrl, { type: 'module' }));
    curtain.#shape = shape;
    try {
      await curtain.#call('load', [load]);
    } catch (error) {
      curtain.release();
      throw error;
    }
    return curtain;
  }

  constructor(worker) {
    this.#worker = worker;
    worker.onmessage = ({ data: { id, result, error } }) => {
      const call = this.#calls.get(id);
      this.#calls.delete(id);
      if (error) call.reject(rebuild(error));
      else call.resolve(result);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      const error = new Error(`the curtain's worker failed: ${event.message ?? 'it could not be loaded'}`);
      for (const call of this.#calls.values()) call.reject(error);
      this.#calls.clear();
    };
  }

  #call(op, args, transfer = []) {
    if (!this.#worker) return Promise.reject(new LorvantessimaError(op, 'the curtain has been released'));
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#calls.set(id, { resolve, reject });
      this.#worker.postMessage({ id, op, args }, transfer);
    });
  }

  async setSize(width, height) {
    checkSize(width, height);
    await this.#call('setSize', [width, height]);
  }

  async setDuration(duration) {
    checkDuration(duration);
    await this.#call('setDuration', [duration]);
  }

  // The shape, as Curtain.setShape takes it; `shape` is the one set.
  async setShape(shape) {
    const next = checkShape(shape, this.#shape);
    await this.#call('setShape', [{ ...shape }]);
    this.#shape = next;
  }

  get shape() { return this.#shape; }

  // Pictures as Curtain.setPictures takes them, copied to the worker; with
  // { transfer: true } their buffers are moved there instead (the caller's
  // arrays are then empty).
  async setPictures(input0, input1, { transfer = false } = {}) {
    const pictures = [checkPicture(input0, 'input 0'), checkPicture(input1, 'input 1')];
    const plain = pictures.map(({ data, width, height, stride }) => ({ data, width, height, stride }));
    const buffers = transfer ? [...new Set(plain.map((p) => p.data.buffer))] : [];
    await this.#call('setPictures', plain, buffers);
  }

  // Input `index` alone (as Curtain.setPicture), copied or moved.
  async setPicture(index, picture, { transfer = false } = {}) {
    const { data, width, height, stride } = checkPicture(picture, `input ${index}`);
    await this.#call('setPicture', [index, { data, width, height, stride }], transfer ? [data.buffer] : []);
  }

  // Sources as Curtain.setSources takes them (VideoFrame, ImageBitmap,
  // OffscreenCanvas), moved to the worker and closed there.
  async setSources(source0, source1) {
    await this.#call('setSources', [source0, source1], [source0, source1]);
  }

  async setSource(index, source) {
    await this.#call('setSource', [index, source], [source]);
  }

  // Frames are drawn on `canvas` (an OffscreenCanvas, as from a canvas's
  // transferControlToOffscreen()), which moves to the worker.
  async attachCanvas(canvas) {
    await this.#call('attachCanvas', [canvas], [canvas]);
  }

  async draw(time) {
    checkTime(time);
    await this.#call('draw', [time]);
  }

  // The frame at `time` as ImageData (or { data, width, height }). Passing
  // the ImageData of an earlier frame hands its buffer back to be filled:
  // that one is then empty.
  async frame(time, reuse = null) {
    checkTime(time);
    const buffer = reuse?.data?.buffer;
    return asImage(await this.#call('frame', [time, buffer], buffer ? [buffer] : []));
  }

  // The frame at `time` as a VideoFrame (see Curtain.videoFrame).
  async videoFrame(time, timing = {}) {
    checkTime(time);
    return this.#call('videoFrame', [time, timing]);
  }

  // Frees the instance and ends the worker.
  release() {
    if (!this.#worker) return;
    this.#worker.terminate();
    this.#worker = null;
    const error = new LorvantessimaError('release', 'the curtain has been released');
    for (const call of this.#calls.values()) call.reject(error);
    this.#calls.clear();
  }
}
