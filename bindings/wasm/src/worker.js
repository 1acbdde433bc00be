// The module worker behind CurtainWorker: one Curtain, driven by messages
// { id, op, args }, answered with { id, result } or { id, error }. Pixels
// come and go as transferred buffers, sources (VideoFrame, ImageBitmap) as
// transferred objects, closed here once written; frames are drawn on an
// OffscreenCanvas the page transferred, or sent back in a buffer.

import { Curtain } from './curtain.js';

let curtain = null;
let context = null;

// Each op resolves with [result, transfer list].
const ops = {
  async load(options) {
    curtain = await Curtain.create(options);
    return [true, []];
  },
  setSize(width, height) {
    curtain.setSize(width, height);
    return [true, []];
  },
  setDuration(duration) {
    curtain.setDuration(duration);
    return [true, []];
  },
  setShape(shape) {
    curtain.setShape(shape);
    return [true, []];
  },
  setPictures(input0, input1) {
    curtain.setPictures(input0, input1);
    return [true, []];
  },
  setPicture(index, picture) {
    curtain.setPicture(index, picture);
    return [true, []];
  },
  async setSources(source0, source1) {
    try {
      await curtain.setSources(source0, source1);
    } finally {
      for (const source of [source0, source1]) source?.close?.();
    }
    return [true, []];
  },
  async setSource(index, source) {
    try {
      await curtain.setSource(index, source);
    } finally {
      source?.close?.();
    }
    return [true, []];
  },
  attachCanvas(canvas) {
    context = canvas.getContext('2d');
    return [true, []];
  },
  // The frame on the attached canvas, sized to it.
  draw(time) {
    if (!context) throw new TypeError('no canvas is attached (attachCanvas)');
    const output = curtain.frameInto(curtain.output, time);
    if (context.canvas.width !== output.width || context.canvas.height !== output.height) {
      context.canvas.width = output.width;
      context.canvas.height = output.height;
    }
    context.putImageData(output, 0, 0);
    return [true, []];
  },
  // The frame in `buffer` (a transferred ArrayBuffer of the frame's bytes,
  // given back filled) or in a new one.
  frame(time, buffer) {
    const bytes = curtain.width * curtain.height * 4;
    const data = buffer && buffer.byteLength === bytes ? new Uint8ClampedArray(buffer) : new Uint8ClampedArray(bytes);
    curtain.frameInto(data, time);
    return [{ data, width: curtain.width, height: curtain.height }, [data.buffer]];
  },
  videoFrame(time, timing) {
    const frame = curtain.videoFrame(time, timing);
    return [frame, [frame]];
  },
  release() {
    curtain?.release();
    curtain = null;
    return [true, []];
  },
};

self.onmessage = async ({ data: { id, op, args } }) => {
  try {
    if (!ops[op]) throw new TypeError(`no such operation: ${op}`);
    if (op !== 'load' && !curtain) throw new TypeError('the curtain is not loaded');
    const [result, transfer] = await ops[op](...args);
    self.postMessage({ id, result }, transfer);
  } catch (error) {
    self.postMessage({ id, error: { name: error.name, message: error.message, entryPoint: error.entryPoint } });
  }
};
