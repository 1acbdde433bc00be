// The checks on what a caller passes, made before the library sees it: a
// wrong type is a TypeError, a value out of range a RangeError, each naming
// what was passed.

const describe = (value) => (typeof value === 'string' ? JSON.stringify(value) : String(value));

// Width and height: whole numbers from 0, the frame's stride (width x 4)
// fitting 32 bits.
export function checkSize(width, height, which = 'the size') {
  if (typeof width !== 'number' || typeof height !== 'number')
    throw new TypeError(`${which}: width and height are numbers (${describe(width)}x${describe(height)})`);
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0 ||
      width > 0x1fffffff || height > 0x7fffffff)
    throw new RangeError(`${which}: width and height must be whole numbers from 0 (${width}x${height})`);
}

// A time for frame(): any number but NaN. Times outside 0 ... duration are
// clamped by the library (before 0: the frame of 0; after: input 1).
export function checkTime(time) {
  if (typeof time !== 'number')
    throw new TypeError(`the time is a number, not ${describe(time)}`);
  if (Number.isNaN(time))
    throw new RangeError('the time is NaN');
}

// A transition's length: a finite number above 0. The library reads it
// from the number's text, which for Infinity or NaN would read as 0.
export function checkDuration(duration) {
  if (typeof duration !== 'number')
    throw new TypeError(`the duration is a number, not ${describe(duration)}`);
  if (!Number.isFinite(duration) || duration <= 0)
    throw new RangeError(`the duration must be a finite number above 0 (${duration})`);
}

// A picture: { data, width, height [, stride] } with data of bytes (an
// ImageData is one). The stride is whole pixels (a multiple of 4 bytes),
// negative for rows that lie bottom-up; the data must hold every row.
export function checkPicture(picture, which) {
  if (!picture || !ArrayBuffer.isView(picture.data) || picture.data.BYTES_PER_ELEMENT !== 1 ||
      picture.data instanceof DataView)
    throw new TypeError(`${which}: a picture is { data: Uint8Array | Uint8ClampedArray, width, height [, stride] }`);
  const { width, height } = picture;
  checkSize(width, height, which);
  const stride = picture.stride ?? width * 4;
  if (typeof stride !== 'number')
    throw new TypeError(`${which}: the stride is a number of bytes (${describe(stride)})`);
  if (!Number.isInteger(stride) || stride % 4 !== 0 || Math.abs(stride) > 0x7fffffff)
    throw new RangeError(`${which}: the stride must be a whole number of pixels, a multiple of 4 bytes (${stride})`);
  // The rows read: from the top row's start, height rows of `stride` bytes
  // (negative: the rows lie bottom-up), width pixels each.
  const span = height === 0 || width === 0 ? 0 : (height - 1) * Math.abs(stride) + width * 4;
  if (span > picture.data.length)
    throw new RangeError(`${which}: ${width}x${height} with stride ${stride} needs ${span} bytes, the data has ${picture.data.length}`);
  return { data: picture.data, width, height, stride };
}

// Where a frame goes: an ImageData (or { data, width, height }) of the
// frame's size, or a Uint8ClampedArray or Uint8Array of exactly its bytes.
export function checkTarget(target, width, height) {
  const bytes = width * height * 4;
  const isBytes = (v) => v instanceof Uint8ClampedArray || v instanceof Uint8Array;
  if (isBytes(target)) {
    if (target.length !== bytes)
      throw new RangeError(`a frame of ${width}x${height} is ${bytes} bytes, the array has ${target.length}`);
    return target;
  }
  if (target && isBytes(target.data)) {
    if (target.width !== width || target.height !== height || target.data.length !== bytes)
      throw new RangeError(`the frame is ${width}x${height}, the target ${target.width}x${target.height}`);
    return target.data;
  }
  throw new TypeError('a frame goes into an ImageData or a Uint8ClampedArray of width x height x 4 bytes');
}
