// The frame table of frame_cases.txt, composed through the npm package's
// Curtain, hashed as frame_hashes.cpp hashes the native library's frames.
// The same module runs under node and in the browser page's test.

// Parses the table's text into cases.
export function parseCases(text) {
  const cases = [];
  for (const line of text.split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields[0] === '' || fields[0].startsWith('#')) continue;
    const [name, width, height, stride0, stride1, seed0, seed1, duration, ...times] = fields;
    cases.push({
      name, width: Number(width), height: Number(height), strides: [stride0, stride1],
      seeds: [Number(seed0), Number(seed1)], duration: Number(duration), times,
    });
  }
  return cases;
}

// "packed", "+N", "-packed", "-+N" to a stride in bytes.
export function strideBytes(text, width) {
  const bottomUp = text.startsWith('-');
  const body = bottomUp ? text.slice(1) : text;
  const magnitude = width * 4 + (body === 'packed' ? 0 : Number(body.slice(1)));
  return bottomUp ? -magnitude : magnitude;
}

// xorshift32: the top byte of each step, for every byte of the buffer.
export function noise(bytes, seed) {
  const data = new Uint8Array(bytes);
  let x = (seed * 2654435761 + 1) >>> 0;
  for (let i = 0; i < bytes; ++i) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    data[i] = x >>> 24;
  }
  return data;
}

// A picture of the case: the buffer holds (height - 1) x |stride| + one row.
export function casePicture(c, index) {
  const stride = strideBytes(c.strides[index], c.width);
  const bytes = (c.height - 1) * Math.abs(stride) + c.width * 4;
  return { data: noise(bytes, c.seeds[index]), width: c.width, height: c.height, stride };
}

// CRC-32's table (the polynomial PNG and zlib use), for frameHash and PNG chunks.
export const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// FNV-1a (32 bits) and CRC-32 of the bytes, as 16 hex digits.
export function frameHash(bytes) {
  let fnv = 0x811c9dc5, crc = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    fnv = Math.imul(fnv ^ b, 0x01000193);
    crc = CRC_TABLE[(crc ^ b) & 0xff] ^ (crc >>> 8);
  }
  const hex = (v) => (v >>> 0).toString(16).padStart(8, '0');
  return hex(fnv) + hex(crc ^ 0xffffffff);
}

// The ways a frame table is composed through the package, each compared
// with the native library on its own: pictures copied in by setPictures or
// written in place into curtain.inputs, frames taken by frame(), composed
// into curtain.output (no copy) or into the caller's array.
export const WAYS = ['setPictures + frame', 'setPictures + frameInto(output)', 'inputs in place + frameInto(array)'];

// A picture's rows, packed, into a view of its size: what a caller writing
// its pixels in place does.
function writeRows(picture, view) {
  const row = picture.width * 4;
  const top = picture.stride < 0 ? (picture.height - 1) * -picture.stride : 0;
  for (let y = 0; y < picture.height; ++y)
    view.set(picture.data.subarray(top + y * picture.stride, top + y * picture.stride + row), y * row);
}

// The frame at `time` through the eleven entry points as they are: for
// what Curtain refuses (strides of part pixels, which the library rounds
// for input 0, and NaN, which it takes as 0), the module's own answer.
function entryPointFrame(library, c, pictures, time) {
  const lib = library, cell = lib.malloc(8);
  lib.mfilter_initInfoStore(cell);
  const h = lib.readPointer(cell);
  const text = (s) => { const a = lib.malloc(s.length + 1); lib.heap.set([...s].map((ch) => ch.charCodeAt(0)).concat(0), a); return a; };
  const addresses = [];
  try {
    for (const [k, v] of [['width', c.width], ['height', c.height], ['duration', c.duration]]) {
      const [ka, va] = [text(k), text(String(v))];
      addresses.push(ka, va);
      lib.mfilter_setParam(h, ka, va);
    }
    pictures.forEach((p, i) => {
      const a = lib.malloc(Math.max(p.data.length, 1));
      addresses.push(a);
      lib.heap.set(p.data, a);
      const top = a + (p.stride < 0 ? (p.height - 1) * -p.stride : 0);
      lib.mfilter_setInputImage(h, i, 0, 0, p.width, p.height, top, p.stride);
    });
    if (lib.mfilter_open(h) !== 0 || lib.mfilter_beginReadFrame(h, time, cell, cell + 4) !== 0)
      throw new Error(`${c.name}: ${lib.readString(lib.mfilter_getLastError(h))}`);
    return lib.heap.slice(lib.readPointer(cell), lib.readPointer(cell) + c.width * c.height * 4);
  } finally {
    lib.mfilter_releaseInfoStore(h);
    for (const a of addresses) lib.free(a);
    lib.free(cell);
  }
}

// Lines "name time hash", one a frame, in the table's order, composed the
// given way (one of WAYS).
export function composeCases(Curtain, library, cases, way = WAYS[0]) {
  const lines = [];
  const curtain = new Curtain(library);
  try {
    for (const c of cases) {
      const pictures = [casePicture(c, 0), casePicture(c, 1)];
      const wholePixels = pictures.every((p) => p.stride % 4 === 0);
      if (wholePixels) {
        curtain.setDuration(c.duration);
        if (way.startsWith('inputs')) {
          curtain.setSize(c.width, c.height);
          pictures.forEach((p, i) => writeRows(p, curtain.inputs[i]));
        } else {
          curtain.setPictures(pictures[0], pictures[1]);
        }
      }
      const target = new Uint8ClampedArray(c.width * c.height * 4);
      for (const t of c.times) {  // written as the table writes it
        const time = Number(t);
        let bytes;
        if (!wholePixels || Number.isNaN(time)) bytes = entryPointFrame(library, c, pictures, time);
        else if (way.endsWith('+ frame')) bytes = curtain.frame(time).data;
        else if (way.endsWith('(output)')) bytes = curtain.frameInto(curtain.output, time).data;
        else bytes = curtain.frameInto(target, time);
        lines.push(`${c.name} ${t} ${frameHash(bytes)}`);
      }
    }
  } finally {
    curtain.release();
  }
  return lines;
}
