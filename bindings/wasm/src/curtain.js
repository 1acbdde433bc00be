// Curtain: one library instance whose two pictures and frame live in the
// module's memory. The caller writes pictures there in place (inputs) or
// has them copied in (setPictures), and has frames composed into the
// module's own ImageData (output: no copy) or into its own (frameInto: one
// copy). Once a size is set nothing here allocates, so the views stay valid
// until the next setSize (or a shape that turns down or back).
//
// The shapes (shape.js) are applied around the library, never inside it:
// an easing or closing changes only the time handed over and which picture
// is registered as which input (no copy); down opens the instance at
// height x width over transposed copies of both pictures, and turns each
// frame back into a buffer of its own, which is then `output`.

import { checkDuration, checkPicture, checkSize, checkTarget, checkTime } from './checks.js';
import { LorvantessimaError } from './library.js';
import { loadLibrary } from './load.js';
import { checkShape, libraryTime, PLAIN_SHAPE, splitShapeOptions } from './shape.js';
import { sourceSize, toVideoFrame, writeSource } from './sources.js';

const TEXT_BYTES = 64;  // a parameter's name and value: "duration" and a number's shortest text

// The frame's pixels as ImageData where the environment has it (pages,
// workers), else as { data, width, height }.
function asImage(pixels, width, height) {
  if (typeof ImageData === 'function' && width > 0 && height > 0)
    return new ImageData(pixels, width, height);
  return { data: pixels, width, height };
}

export class Curtain {
  // Loads the module (see loadLibrary) and makes an instance; `easing`,
  // `closing` and `down` among the options are its shape (setShape), the
  // rest go to the loader.
  static async create(options = {}) {
    const { shape, rest } = splitShapeOptions(options);
    checkShape(shape);
    return new Curtain(await loadLibrary(rest), shape);
  }

  #size = null;         // { width, height } the instance is open for
  #ready = false;       // both pictures are registered at that size
  #slots = [0, 0];      // the pictures' addresses, packed rows
  #views = null;        // { buffer, inputs, output } over the module's memory
  #frameAddress = 0;
  #duration = 1;
  #shape = PLAIN_SHAPE;
  #turned = [0, 0, 0];  // down: both pictures transposed, and the frame turned back
  // Down: whether the transposed copies may differ from the inputs. Once
  // `inputs` has been handed out the caller may write there at any time,
  // so every frame transposes them again; pictures that only come through
  // setPictures, setPicture and setSource are transposed once each.
  #turnedStale = true;
  #inputsLent = false;
  #opening = null;      // the size setSize is opening for, until it is set

  constructor(library, shape) {
    this.#shape = checkShape(shape);
    this.library = library;
    const scratch = library.malloc(8 + TEXT_BYTES);
    if (!scratch)
      throw new LorvantessimaError('malloc', 'out of memory');
    this.scratch = scratch;
    const status = library.mfilter_initInfoStore(scratch);
    this.handle = library.readPointer(scratch);
    if (status !== 0 || this.handle === 0) {
      library.free(scratch);
      this.handle = 0;
      throw new LorvantessimaError('mfilter_initInfoStore', 'out of memory');
    }
  }

  #live(entryPoint) {
    if (!this.handle)
      throw new LorvantessimaError(entryPoint, 'the curtain has been released');
  }

  #check(entryPoint, status) {
    if (status !== 0)
      throw new LorvantessimaError(entryPoint,
        this.library.readString(this.library.mfilter_getLastError(this.handle)));
  }

  // Writes both texts into the scratch cell: no allocation, so that views
  // over the module's memory stay valid.
  #setText(name, value) {
    const lib = this.library;
    const text = String(value);
    const address = this.scratch + 8;
    if (name.length + text.length + 2 > TEXT_BYTES)
      throw new RangeError(`${name}: "${text}" is too long`);
    const heap = lib.heap;
    for (let i = 0; i < name.length; ++i) heap[address + i] = name.charCodeAt(i);
    heap[address + name.length] = 0;
    const valueAddress = address + name.length + 1;
    for (let i = 0; i < text.length; ++i) heap[valueAddress + i] = text.charCodeAt(i);
    heap[valueAddress + text.length] = 0;
    this.#check('mfilter_setParam', lib.mfilter_setParam(this.handle, address, valueAddress));
  }

  #freeSlots() {
    for (let i = 0; i < 2; ++i) {
      if (this.#slots[i]) this.library.free(this.#slots[i]);
      this.#slots[i] = 0;
    }
    this.#freeTurned();
  }

  #freeTurned() {
    for (let i = 0; i < 3; ++i) {
      if (this.#turned[i]) this.library.free(this.#turned[i]);
      this.#turned[i] = 0;
    }
  }

  // Room for the transposed pictures and the frame turned back, for a
  // curtain split down.
  #allocateTurned(bytes) {
    for (let i = 0; i < 3; ++i) {
      this.#turned[i] = this.library.malloc(bytes);
      if (!this.#turned[i]) {
        this.#freeTurned();
        throw new LorvantessimaError('malloc', `out of memory for a transposed picture of ${bytes} bytes`);
      }
    }
  }

  // The pictures the library reads: the inputs, or their transposed copies
  // (down), swapped when the curtains close (the new picture, input 1, is
  // then the library's input 0).
  #registerInputs() {
    const { width, height } = this.#instanceSize();
    const pictures = this.#shape.down ? this.#turned : this.#slots;
    const order = this.#shape.closing ? [1, 0] : [0, 1];
    for (let i = 0; i < 2; ++i) this.#register(i, width, height, pictures[order[i]], width * 4);
  }

  // The library instance's size: the frame's, or its transpose (down).
  #instanceSize() {
    const { width, height } = this.#size ?? this.#opening;
    return this.#shape.down ? { width: height, height: width } : { width, height };
  }

  // Opens the instance at its size over the pictures the shape says, and
  // learns the frame buffer's address (the same for every frame until the
  // close) from a first frame.
  #openInstance() {
    const lib = this.library;
    const { width, height } = this.#instanceSize();
    this.#setText('width', width);
    this.#setText('height', height);
    this.#setText('duration', this.#duration);
    this.#registerInputs();
    this.#check('mfilter_open', lib.mfilter_open(this.handle));
    this.#check('mfilter_beginReadFrame',
      lib.mfilter_beginReadFrame(this.handle, 0, this.scratch, this.scratch + 4));
    this.#frameAddress = lib.readPointer(this.scratch);
  }

  #register(index, width, height, address, stride) {
    this.#check('mfilter_setInputImage', this.library.mfilter_setInputImage(
      this.handle, index, 0, 0, width, height, address, stride));
  }

  // Opens the instance for frames of width x height: both pictures, zero,
  // in the module's memory (inputs), and the frame buffer (output). A size
  // that is already set keeps its pictures.
  setSize(width, height) {
    this.#live('mfilter_open');
    checkSize(width, height);
    if (this.#size && this.#size.width === width && this.#size.height === height) return;
    const lib = this.library;
    lib.mfilter_close(this.handle);
    this.#size = null;
    this.#ready = false;
    this.#views = null;
    this.#freeSlots();
    const bytes = Math.max(width * height * 4, 4);
    for (let i = 0; i < 2; ++i) {
      this.#slots[i] = lib.malloc(bytes);
      if (!this.#slots[i]) {
        this.#freeSlots();
        throw new LorvantessimaError('malloc', `out of memory for a picture of ${bytes} bytes`);
      }
    }
    for (let i = 0; i < 2; ++i) lib.heap.fill(0, this.#slots[i], this.#slots[i] + bytes);
    this.#opening = { width, height };
    try {
      if (this.#shape.down) this.#allocateTurned(bytes);
      this.#openInstance();
    } catch (error) {
      lib.mfilter_close(this.handle);
      this.#freeSlots();
      throw error;
    } finally {
      this.#opening = null;
    }
    this.#size = { width, height };
    this.#ready = true;
    this.#turnedStale = true;
    this.#inputsLent = false;  // views of the pictures before are no longer valid
  }

  // The curtain's shape: `easing` ("linear", "ease-in", "ease-out",
  // "ease-in-out"), `closing` and `down` (booleans); the keys given change,
  // the others stay. Turning down or back reopens the instance at the
  // transposed size (the pictures in `inputs` stay as they are) and makes
  // new views: take `inputs` and `output` again.
  setShape(shape) {
    this.#live('mfilter_setParam');
    const next = checkShape(shape, this.#shape);
    const previous = this.#shape;
    if (next.easing === previous.easing && next.closing === previous.closing && next.down === previous.down) return;
    this.#shape = next;
    if (!this.#size) return;
    if (next.down === previous.down) {
      if (next.closing !== previous.closing) this.#registerInputs();
      return;
    }
    const { width, height } = this.#size;
    const bytes = Math.max(width * height * 4, 4);
    const reopen = () => {
      this.library.mfilter_close(this.handle);
      this.#views = null;
      this.#freeTurned();
      if (this.#shape.down) this.#allocateTurned(bytes);
      this.#turnedStale = true;
      this.#openInstance();
    };
    try {
      reopen();
    } catch (error) {
      this.#shape = previous;  // back as it was: across needs no more memory than it had
      reopen();
      throw error;
    }
  }

  get shape() { return this.#shape; }

  // The views over the module's memory, made anew when the memory has
  // grown (another instance on the same library may have made it grow).
  #currentViews() {
    const buffer = this.library.heap.buffer;
    if (!this.#views || this.#views.buffer !== buffer) {
      const { width, height } = this.#size;
      const bytes = width * height * 4;
      const view = (address) => new Uint8ClampedArray(buffer, address, bytes);
      this.#views = {
        buffer,
        inputs: [view(this.#slots[0]), view(this.#slots[1])],
        output: asImage(view(this.#shape.down ? this.#turned[2] : this.#frameAddress), width, height),
      };
    }
    return this.#views;
  }

  #requireSize(entryPoint) {
    this.#live(entryPoint);
    if (!this.#size)
      throw new LorvantessimaError(entryPoint, 'no size has been set (setSize or setPictures)');
  }

  get width() { return this.#size ? this.#size.width : 0; }
  get height() { return this.#size ? this.#size.height : 0; }

  // The two pictures in the module's memory, as Uint8ClampedArray views of
  // width x height x 4 bytes, rows packed: input 0 (the curtains) and
  // input 1 (what they open onto). What is written into them is what the
  // next frame is composed from.
  get inputs() {
    this.#requireSize('mfilter_setInputImage');
    this.#inputsLent = true;
    return this.#currentViews().inputs;
  }

  // The frame buffer in the module's memory, as ImageData (pages, workers)
  // or { data, width, height } (node): frameInto(output, t) composes into
  // it with no copy (down: the frame turned back, in a buffer of its own).
  // Each frame overwrites it.
  get output() {
    this.#requireSize('mfilter_beginReadFrame');
    return this.#currentViews().output;
  }

  // Input 0 (the curtains) and input 1 (what they open onto), of one size,
  // copied into the module's memory (setSize first where the size is new).
  setPictures(input0, input1) {
    this.#live('mfilter_setInputImage');
    const a = checkPicture(input0, 'input 0'), b = checkPicture(input1, 'input 1');
    this.setSize(a.width, a.height);
    if (b.width !== a.width || b.height !== a.height) {
      // The library's own refusal, from a registration it then does not keep.
      this.#ready = false;
      this.#check('mfilter_setInputImage', this.library.mfilter_setInputImage(
        this.handle, 1, 0, 0, b.width, b.height, this.#slots[1], b.stride));
    }
    const [view0, view1] = this.#currentViews().inputs;
    copyRows(a, view0);
    copyRows(b, view1);
    this.#turnedStale = true;
    this.#ready = true;
  }

  // Input `index` (0 or 1) alone, copied in: a picture of the size set.
  setPicture(index, picture) {
    this.#requireSize('mfilter_setInputImage');
    if (index !== 0 && index !== 1)
      throw new RangeError(`an input is 0 or 1, not ${index}`);
    const p = checkPicture(picture, `input ${index}`);
    if (p.width !== this.#size.width || p.height !== this.#size.height)
      this.#check('mfilter_setInputImage', this.library.mfilter_setInputImage(
        this.handle, index, 0, 0, p.width, p.height, this.#slots[index], p.stride));
    copyRows(p, this.#currentViews().inputs[index]);
    this.#turnedStale = true;
  }

  // Input `index` (0 or 1) from what the browser decoded: a VideoFrame, an
  // ImageBitmap, a canvas, an OffscreenCanvas or a <video> at its frame,
  // drawn at the size set (stretched where it differs). The source stays
  // the caller's to close.
  async setSource(index, source) {
    this.#requireSize('mfilter_setInputImage');
    if (index !== 0 && index !== 1)
      throw new RangeError(`an input is 0 or 1, not ${index}`);
    const { width, height } = this.#size;
    this.#turnedStale = true;  // before the wait: a frame composed meanwhile sees the source half written
    await writeSource(source, this.#currentViews().inputs[index], width, height);
    this.#turnedStale = true;
  }

  // Both inputs from sources (as setSource), the size set from source 0's.
  async setSources(source0, source1) {
    this.#live('mfilter_setInputImage');
    const size = sourceSize(source0);
    if (!size) throw new TypeError('input 0: a source is a VideoFrame, an ImageBitmap, a canvas, an OffscreenCanvas or a <video>');
    this.setSize(size.width, size.height);
    await this.setSource(0, source0);
    await this.setSource(1, source1);
  }

  // The length of the transition, in the unit of frame()'s time (default 1,
  // so that time is the progress from 0 to 1): a finite number above 0.
  setDuration(duration) {
    this.#live('mfilter_setParam');
    checkDuration(duration);
    if (duration === this.#duration) return;
    this.#setText('duration', duration);  // JavaScript writes the shortest exact text
    this.#duration = duration;
  }

  get duration() { return this.#duration; }

  #compose(time) {
    this.#requireSize('mfilter_beginReadFrame');
    checkTime(time);
    if (!this.#ready)
      throw new LorvantessimaError('mfilter_beginReadFrame', 'no pictures have been set');
    const lib = this.library;
    const { down } = this.#shape;
    const { width, height } = this.#size;
    // Down: the inputs as they are now, transposed, where they may have
    // changed since the last frame.
    if (down && (this.#turnedStale || this.#inputsLent)) {
      for (let i = 0; i < 2; ++i) lib.transpose(this.#slots[i], width * 4, width, height, this.#turned[i], height * 4);
      this.#turnedStale = false;
    }
    this.#check('mfilter_beginReadFrame',
      lib.mfilter_beginReadFrame(this.handle, libraryTime(this.#shape, time, this.#duration),
        this.scratch, this.scratch + 4));
    lib.mfilter_endReadFrame(this.handle);
    lib.mfilter_nextFrame(this.handle);
    if (down) lib.transpose(this.#frameAddress, height * 4, height, width, this.#turned[2], width * 4);
    return this.#currentViews().output;
  }

  // Composes the frame at `time` into `target`: this.output (no copy), or
  // an ImageData of the frame's size, or a Uint8ClampedArray of its bytes
  // (one copy). Returns the target.
  frameInto(target, time) {
    this.#requireSize('mfilter_beginReadFrame');
    const data = checkTarget(target, this.#size.width, this.#size.height);
    const output = this.#compose(time);
    if (data !== output.data) data.set(output.data);
    return target;
  }

  // The frame at `time` in a new ImageData (or { data, width, height }).
  frame(time) {
    const output = this.#compose(time);
    return asImage(output.data.slice(), output.width, output.height);
  }

  // The frame at `time` as a new VideoFrame (RGBA, a copy), for a
  // VideoEncoder: `timing` is its { timestamp, duration } in microseconds.
  // The caller closes it.
  videoFrame(time, timing = {}) {
    return toVideoFrame(this.#compose(time), timing);
  }

  // Both at once: the frame at `time` of input0 opening onto input1.
  compose(input0, input1, time) {
    checkTime(time);
    this.setPictures(input0, input1);
    return this.frame(time);
  }

  // Frees the instance and the pictures' memory; the object is unusable after.
  release() {
    if (!this.handle) return;
    const lib = this.library;
    lib.mfilter_releaseInfoStore(this.handle);
    this.#freeSlots();
    lib.free(this.scratch);
    this.handle = 0;
    this.#size = null;
    this.#views = null;
  }
}

// A checked picture's rows into a packed view of its size.
function copyRows(picture, view) {
  const { data, width, height, stride } = picture;
  const row = width * 4;
  if (stride === row) {
    view.set(data.subarray(0, row * height));
    return;
  }
  const top = stride < 0 ? (height - 1) * -stride : 0;
  for (let y = 0; y < height; ++y) {
    const from = top + y * stride;
    view.set(data.subarray(from, from + row), y * row);
  }
}
