// The curtain's shapes, as every host of the library offers them: an
// easing curve from progress to the library's time, closing (the new
// picture arrives as curtains closing over the old one: the library's
// frame at duration - t with the pictures swapped) and down (a horizontal
// split: the library's frame of the pictures transposed, transposed back).
// The library composes its one motion; only what it is handed changes, so
// every frame is still exactly the library's.
//
// The curves are lorvantessima_shape.h's, operation for operation in the
// same order: JavaScript numbers are IEEE doubles, each operation rounded
// to nearest with no fused multiply-add, so these are the native doubles.

export const EASINGS = Object.freeze(['linear', 'ease-in', 'ease-out', 'ease-in-out']);

export const PLAIN_SHAPE = Object.freeze({ easing: 'linear', closing: false, down: false });

const SHAPE_KEYS = Object.keys(PLAIN_SHAPE);

const describeValue = (value) => (typeof value === 'string' ? JSON.stringify(value) : String(value));

// f(p) of the curve named `easing`, p clamped to [0, 1] first (NaN fails
// both comparisons and is taken as 0, as the header takes it).
export function easedProgress(easing, progress) {
  const p = progress >= 0 ? (progress <= 1 ? progress : 1) : 0;
  switch (easing) {
  case 'ease-in':
    return (p * p) * p;
  case 'ease-out': {
    const q = 1 - p;
    return 1 - ((q * q) * q);
  }
  case 'ease-in-out': {
    if (p < 0.5) return ((4 * p) * p) * p;
    const q = 2 - (2 * p);
    return 1 - (((q * q) * q) / 2);
  }
  default:
    return p;
  }
}

// lorvantessima_shaped_time: the library's time for progress p of a
// transition of `duration`, duration x f(p), or duration minus that when
// closing.
export function shapedTime(shape, progress, duration) {
  const t = duration * easedProgress(shape.easing, progress);
  return shape.closing ? duration - t : t;
}

// lorvantessima_library_time: the library's time for a caller's `time`
// (0 ... duration). For linear, the library's own motion, the time itself,
// or duration - time when closing, so that a curtain given no curve makes
// exactly the calls it always made; else the shaped time of the progress
// time / duration.
export function libraryTime(shape, time, duration) {
  if (shape.easing === 'linear') return shape.closing ? duration - time : time;
  return shapedTime(shape, time / duration, duration);
}

// A shape as given ({ easing, closing, down }, each optional) over `base`:
// the keys given replace base's. An easing that is no name of a curve is a
// RangeError; a key that is no option, an easing that is no text, or a
// closing or down that is no boolean a TypeError.
export function checkShape(shape, base = PLAIN_SHAPE) {
  if (shape === undefined) return base;
  if (shape === null || typeof shape !== 'object')
    throw new TypeError(`a shape is { easing, closing, down }, not ${describeValue(shape)}`);
  for (const key of Object.keys(shape))
    if (!SHAPE_KEYS.includes(key))
      throw new TypeError(`"${key}" is not an option of the shape (easing, closing, down)`);
  const { easing = base.easing, closing = base.closing, down = base.down } = shape;
  if (typeof easing !== 'string')
    throw new TypeError(`the easing is a name (${EASINGS.join(', ')}), not ${describeValue(easing)}`);
  if (!EASINGS.includes(easing))
    throw new RangeError(`the easing is one of ${EASINGS.join(', ')}, not ${describeValue(easing)}`);
  for (const [name, value] of [['closing', closing], ['down', down]])
    if (typeof value !== 'boolean')
      throw new TypeError(`${name} is true or false, not ${describeValue(value)}`);
  return Object.freeze({ easing, closing, down });
}

// The shape's options out of the options of Curtain.create, the rest left
// for the loader; null when none is given.
export function splitShapeOptions(options = {}) {
  const shape = {}, rest = {};
  let given = false;
  for (const [key, value] of Object.entries(options ?? {})) {
    if (SHAPE_KEYS.includes(key)) { shape[key] = value; given = true; } else rest[key] = value;
  }
  return { shape: given ? shape : undefined, rest };
}
