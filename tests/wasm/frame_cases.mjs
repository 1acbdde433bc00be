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

// Lines "name time hash", one a frame, in the table's order.
export function composeCases(Curtain, library, cases) {
  const lines = [];
  const curtain = new Curtain(library);
  try {
    for (const c of cases) {
      curtain.setDuration(c.duration);
      curtain.setPictures(casePicture(c, 0), casePicture(c, 1));
      for (const t of c.times)  // written as the table writes it
        lines.push(`${c.name} ${t} ${frameHash(curtain.frame(Number(t)).data)}`);
    }
  } finally {
    curtain.release();
  }
  return lines;
}
