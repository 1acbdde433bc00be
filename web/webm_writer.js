// A WebM file from a VideoEncoder's chunks (VP8 or VP9): the EBML header,
// the segment's info and its one video track, and clusters of simple
// blocks, every size known since the whole video is in memory. Times in
// milliseconds (the timecode scale WebM players expect).

const encoder = new TextEncoder();

// An element's size as EBML's variable-length integer.
function sizeBytes(size) {
  for (let length = 1; length <= 7; ++length) {
    if (size < 2 ** (7 * length) - 1) {
      const bytes = new Uint8Array(length);
      let rest = size;
      for (let i = length - 1; i >= 0; --i) { bytes[i] = rest % 256; rest = Math.floor(rest / 256); }
      bytes[0] |= 0x80 >> (length - 1);
      return bytes;
    }
  }
  throw new RangeError(`an element of ${size} bytes is too large`);
}

function idBytes(id) {
  const bytes = [];
  for (let rest = id; rest > 0; rest = Math.floor(rest / 256)) bytes.unshift(rest % 256);
  return new Uint8Array(bytes);
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) { out.set(part, at); at += part.length; }
  return out;
}

// An element: its id, its size, then its content (bytes or elements).
function element(id, content) {
  const body = content instanceof Uint8Array ? content : concat(content);
  return concat([idBytes(id), sizeBytes(body.length), body]);
}

function uint(value) {
  const bytes = [];
  for (let rest = value; rest > 0 || bytes.length === 0; rest = Math.floor(rest / 256)) bytes.unshift(rest % 256);
  return new Uint8Array(bytes);
}

function float64(value) {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, value);
  return bytes;
}

// Track 1, the time relative to the cluster's, the key frame flag, the data.
function simpleBlock(relativeMs, key, data) {
  const header = new Uint8Array(4);
  header[0] = 0x81;
  new DataView(header.buffer).setInt16(1, relativeMs);
  header[3] = key ? 0x80 : 0;
  return element(0xa3, [header, data]);
}

// chunks: [{ timeMs, key, data }] in order; codecId "V_VP8" or "V_VP9".
// A cluster starts at each key frame and before a block's time would
// leave its 16 bits.
export function webmFile(chunks, { codecId, width, height, durationMs }) {
  const header = element(0x1a45dfa3, [
    element(0x4286, uint(1)), element(0x42f7, uint(1)), element(0x42f2, uint(4)), element(0x42f3, uint(8)),
    element(0x4282, encoder.encode('webm')), element(0x4287, uint(4)), element(0x4285, uint(2)),
  ]);
  const info = element(0x1549a966, [
    element(0x2ad7b1, uint(1000000)),
    element(0x4d80, encoder.encode('lorvantessima page')), element(0x5741, encoder.encode('lorvantessima page')),
    element(0x4489, float64(durationMs)),
  ]);
  const tracks = element(0x1654ae6b, [element(0xae, [
    element(0xd7, uint(1)), element(0x73c5, uint(1)), element(0x83, uint(1)), element(0x9c, uint(0)),
    element(0x86, encoder.encode(codecId)),
    element(0xe0, [element(0xb0, uint(width)), element(0xba, uint(height))]),
  ])]);
  const clusters = [];
  let cluster = null;
  for (const chunk of chunks) {
    if (!cluster || chunk.key || chunk.timeMs - cluster.timeMs > 30000) {
      cluster = { timeMs: chunk.timeMs, blocks: [] };
      clusters.push(cluster);
    }
    cluster.blocks.push(simpleBlock(chunk.timeMs - cluster.timeMs, chunk.key, chunk.data));
  }
  const segment = element(0x18538067, [info, tracks,
    ...clusters.map((c) => element(0x1f43b675, [element(0xe7, uint(c.timeMs)), ...c.blocks]))]);
  return new Blob([header, segment], { type: 'video/webm' });
}
