// The frame table composed off the page's thread and through WebCodecs, in
// the browser: through CurtainWorker (pictures copied to the worker, frames
// back in a reused buffer), and through a Curtain fed VideoFrames and giving
// VideoFrames (copyTo in RGBA both ways). Lines as composeCases writes them;
// what Curtain refuses (strides of part pixels, NaN) is the entry points'
// frame, as there.
import { casePicture, composeCases, frameHash } from './frame_cases.mjs';

const wholePixels = (c) => [0, 1].every((i) => casePicture(c, i).stride % 4 === 0);

// A case's picture, packed: what a VideoFrame of it holds.
function packed(picture) {
  const row = picture.width * 4, data = new Uint8Array(row * picture.height);
  const top = picture.stride < 0 ? (picture.height - 1) * -picture.stride : 0;
  for (let y = 0; y < picture.height; ++y)
    data.set(picture.data.subarray(top + y * picture.stride, top + y * picture.stride + row), y * row);
  return data;
}

// The entry points' lines for the cases given, from composeCases.
const fallback = (Curtain, library, c) => composeCases(Curtain, library, [c]);

export async function composeCasesInWorker(CurtainWorker, Curtain, library, cases) {
  const lines = [];
  const worker = await CurtainWorker.create();
  try {
    let reuse = null;
    for (const c of cases) {
      if (!wholePixels(c) || c.width === 0) { lines.push(...fallback(Curtain, library, c)); continue; }
      await worker.setDuration(c.duration);
      await worker.setPictures(casePicture(c, 0), casePicture(c, 1), { transfer: true });
      for (const t of c.times) {
        if (Number.isNaN(Number(t))) { lines.push(fallback(Curtain, library, { ...c, times: [t] })[0]); continue; }
        const frame = await worker.frame(Number(t), reuse && reuse.width === c.width && reuse.height === c.height ? reuse : null);
        lines.push(`${c.name} ${t} ${frameHash(frame.data)}`);
        reuse = frame;
      }
    }
  } finally {
    worker.release();
  }
  return lines;
}

export async function composeCasesThroughVideoFrames(Curtain, library, cases) {
  const lines = [];
  const curtain = new Curtain(library);
  try {
    for (const c of cases) {
      if (!wholePixels(c)) { lines.push(...fallback(Curtain, library, c)); continue; }
      const frames = [0, 1].map((i) => new VideoFrame(packed(casePicture(c, i)),
        { format: 'RGBA', codedWidth: c.width, codedHeight: c.height, timestamp: 0 }));
      curtain.setDuration(c.duration);
      await curtain.setSources(frames[0], frames[1]);
      frames.forEach((f) => f.close());
      const bytes = new Uint8Array(c.width * c.height * 4);
      for (const [k, t] of c.times.entries()) {
        if (Number.isNaN(Number(t))) { lines.push(fallback(Curtain, library, { ...c, times: [t] })[0]); continue; }
        const out = curtain.videoFrame(Number(t), { timestamp: k * 40000 });
        await out.copyTo(bytes, { format: 'RGBA' });
        out.close();
        lines.push(`${c.name} ${t} ${frameHash(bytes)}`);
      }
    }
  } finally {
    curtain.release();
  }
  return lines;
}
