// The shape table of shape_cases.txt through the npm package: the curves
// (shape.js's, the module's own code) as doubles' bits, and the frames of
// a Curtain given each case's shape, hashed as shape_frame_hashes.cpp hashes
// the native library's. The same module runs under node and in the
// browser page's test.
import { frameHash, noise, WAYS } from './frame_cases.mjs';

export { WAYS };

// Parses the table's text: the progress values of its "curve" lines, and
// its cases.
export function parseShapeCases(text) {
  const progress = [], cases = [];
  for (const line of text.split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields[0] === '' || fields[0].startsWith('#')) continue;
    if (fields[0] === 'curve') { progress.push(...fields.slice(1)); continue; }
    const [name, width, height, seed0, seed1, alpha, duration, easing, closing, down, ...times] = fields;
    cases.push({
      name, width: Number(width), height: Number(height), seeds: [Number(seed0), Number(seed1)], alpha,
      duration: Number(duration), shape: { easing, closing: closing === '1', down: down === '1' }, times,
    });
  }
  return { progress, cases };
}

// A case's picture, packed.
export function shapePicture(c, index) {
  const data = noise(c.width * c.height * 4, c.seeds[index]);
  if (c.alpha === 'opaque') for (let i = 3; i < data.length; i += 4) data[i] = 255;
  return { data, width: c.width, height: c.height };
}

const bits = (value) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  return view.getBigUint64(0).toString(16).padStart(16, '0');
};

// Lines "curve easing p f(p) opening-time closing-time" as the native
// program writes them, from the package's easedProgress and shapedTime.
export function curveLines({ EASINGS, easedProgress, shapedTime }, progress) {
  const lines = [];
  const at = (text, p) => {
    for (const easing of EASINGS)
      lines.push(`curve ${easing} ${text} ${bits(easedProgress(easing, p))} ` +
        `${bits(shapedTime({ easing, closing: false }, p, 2.5))} ${bits(shapedTime({ easing, closing: true }, p, 2.5))}`);
  };
  for (const text of progress) at(text, Number(text));
  for (let k = 0; k <= 1000; ++k) at(`k/1000:${k}`, k / 1000);
  return lines;
}

// Lines "name time hash", one a frame, composed the given way (one of
// WAYS) by one Curtain whose shape changes from case to case.
export function composeShapeCases(Curtain, library, cases, way = WAYS[0]) {
  const lines = [];
  const curtain = new Curtain(library);
  try {
    for (const c of cases) {
      const pictures = [shapePicture(c, 0), shapePicture(c, 1)];
      curtain.setDuration(c.duration);
      curtain.setShape(c.shape);
      if (way.startsWith('inputs')) {
        curtain.setSize(c.width, c.height);
        pictures.forEach((p, i) => curtain.inputs[i].set(p.data));
      } else {
        curtain.setPictures(pictures[0], pictures[1]);
      }
      const target = new Uint8ClampedArray(c.width * c.height * 4);
      for (const t of c.times) {
        const time = Number(t);
        let bytes;
        if (way.endsWith('+ frame')) bytes = curtain.frame(time).data;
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

// The same through a CurtainWorker made with the first case's shape and
// given each next one by setShape.
export async function composeShapeCasesInWorker(CurtainWorker, cases) {
  const lines = [];
  const worker = await CurtainWorker.create(cases[0]?.shape ?? {});
  try {
    let reuse = null;
    for (const c of cases) {
      await worker.setDuration(c.duration);
      await worker.setShape(c.shape);
      await worker.setPictures(shapePicture(c, 0), shapePicture(c, 1), { transfer: true });
      for (const t of c.times) {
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

// The native program's lines split as these functions write them.
export function splitNative(text) {
  const all = text.trim().split('\n');
  return { curves: all.filter((l) => l.startsWith('curve ')), frames: all.filter((l) => !l.startsWith('curve ')) };
}
