// Frame time at 1920x1080 of the WebAssembly builds (SIMD128 and scalar) in
// headless Chromium and under node, beside the native library's fast path
// (compose_frame_bench), interleaved round by round in one run; medians of
// the rounds, and each one's ratio to native with its spread over the
// rounds. Through the entry point, the package's taught frameInto(output),
// frameInto a caller's ImageData, and frame(). Then each shape's cost
// (easing, closing, down, all three) through frameInto(output) against the
// plain curtain's, in the same rounds.
//
//   scripts/test-wasm.sh (or its builds), then cmake --build --preset default
//   --target compose_frame_bench with LORVANTESSIMA_BENCHMARKS=ON, then
//   node bench/wasm_frame_time.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from '../tests/wasm/chromium.mjs';
import { startServer } from '../tests/wasm/static_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const rounds = Number(process.argv[2] ?? 5);
const TIMES = [0, 0.25, 0.5, 0.75, 1];
const FRAMES_PER_TIME = 40;

// Runs in the page and in node alike: ms per frame at each time, composed
// through `path`: "entry" (mfilter_beginReadFrame, the frame left in the
// module's memory as native leaves it), "output" (Curtain.frameInto into
// curtain.output, the README's way: no copy), "copy" (frameInto a frame of
// the caller's: one copy) or "frame" (Curtain.frame: a new frame each time).
async function measure(packageUrl, path, times, framesPerTime, shape = {}) {
  const { Curtain } = await import(packageUrl);
  const curtain = await Curtain.create(shape);
  const lib = curtain.library;
  const width = 1920, height = 1080, bytes = width * height * 4;
  curtain.setSize(width, height);
  let state = 12345;
  const noise = (view) => {
    for (let i = 0; i < bytes; ++i) { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; view[i] = state >>> 24; }
  };
  // "copied": the pictures copied in by setPictures (never written in
  // place), the frame into curtain.output.
  if (path === 'copied') {
    const pictures = [0, 1].map(() => ({ data: new Uint8Array(bytes), width, height }));
    pictures.forEach((p) => noise(p.data));
    curtain.setPictures(pictures[0], pictures[1]);
  } else {
    for (const view of curtain.inputs) noise(view);
  }
  const cell = lib.malloc(8);
  const target = typeof ImageData === 'function' ? new ImageData(width, height) : new Uint8ClampedArray(bytes);
  const output = curtain.output;
  const compose = {
    entry: (t) => lib.mfilter_beginReadFrame(curtain.handle, t, cell, cell + 4),
    output: (t) => curtain.frameInto(output, t),
    copied: (t) => curtain.frameInto(output, t),
    copy: (t) => curtain.frameInto(target, t),
    frame: (t) => curtain.frame(t),
  }[path];
  const result = [];
  for (const t of times) {
    for (let i = 0; i < 5; ++i) compose(t);  // warm
    const start = performance.now();
    for (let i = 0; i < framesPerTime; ++i) compose(t);
    result.push((performance.now() - start) / framesPerTime);
  }
  lib.free(cell);
  curtain.release();
  return result;
}

function nativeTimes(bench, scratchFile) {
  execFileSync(bench, ['--benchmark_filter=^fast/1920x1080/', `--benchmark_out=${scratchFile}`,
    '--benchmark_out_format=json', '--benchmark_min_time=0.2'], { stdio: 'ignore' });
  const runs = JSON.parse(readFileSync(scratchFile, 'utf8')).benchmarks;
  return TIMES.map((t) => {
    const run = runs.find((r) => r.name.startsWith(`fast/1920x1080/${t}/`));
    return run.real_time * { ns: 1e-6, us: 1e-3, ms: 1 }[run.time_unit];
  });
}

const median = (values) => { const s = [...values].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

const bench = path.join(root, 'build/bench/compose_frame_bench');
const simd = path.join(root, 'build-wasm/site/lorvantessima/index.js');
const scalar = path.join(root, 'build-wasm-scalar/bindings/wasm/package/index.js');
const server = await startServer({ '/': path.join(root, 'build-wasm/site'),
  '/scalar/': path.join(root, 'build-wasm-scalar/bindings/wasm/package') });
const chromium = await launchChromium();
const scratch = mkdtempSync(path.join(os.tmpdir(), 'lorvantessima-bench-'));
const PATHS = { entry: 'entry point', output: 'frameInto(output)', copy: 'frameInto(ImageData)', frame: 'frame()' };
// name: [shape, path]; "down" with the pictures written in place (each
// frame transposes them), and copied in (transposed once).
const SHAPES = {
  plain: [{}, 'output'], 'ease-in-out': [{ easing: 'ease-in-out' }, 'output'], closing: [{ closing: true }, 'output'],
  down: [{ down: true }, 'output'], 'down, pictures copied in': [{ down: true }, 'copied'],
  'ease-in-out, closing, down': [{ easing: 'ease-in-out', closing: true, down: true }, 'output'],
};
const rows = { native: [] };
for (const [where, builds] of [['Chromium', ['SIMD128', 'scalar']], ['node', ['SIMD128', 'scalar']]])
  for (const build of builds)
    for (const [key, name] of Object.entries(PATHS))
      if (build === 'SIMD128' || key === 'entry' || key === 'output') rows[`${where} ${build}, ${name}`] = { where, build, key, runs: [] };
const shapeRows = {};
for (const where of ['Chromium', 'node'])
  for (const build of ['SIMD128', 'scalar'])
    for (const [name, [shape, key]] of Object.entries(SHAPES))
      shapeRows[`${where} ${build}, ${name}`] = { where, build, key, shape, plain: `${where} ${build}, plain`, runs: [] };
try {
  const page = await chromium.browser.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  for (let r = 0; r < rounds; ++r) {
    rows.native.push(nativeTimes(bench, path.join(scratch, 'native.json')));
    for (const row of [...Object.values(rows), ...Object.values(shapeRows)]) {
      if (!row.runs) continue;
      const url = row.build === 'SIMD128' ? '/lorvantessima/index.js' : '/scalar/index.js';
      const file = pathToFileURL(row.build === 'SIMD128' ? simd : scalar).href;
      row.runs.push(row.where === 'Chromium'
        ? await page.evaluate(measure, url, row.key, TIMES, FRAMES_PER_TIME, row.shape ?? {})
        : await measure(file, row.key, TIMES, FRAMES_PER_TIME, row.shape ?? {}));
    }
  }
} finally {
  await chromium.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}

// Each round's mean over the times against that round's native mean: the
// spread of the ratio shows how much the machine's load moved it.
const nativeRuns = rows.native;
const lines = [];
lines.push(`| 1920x1080, ms a frame (median of ${rounds} rounds) | ${TIMES.map((t) => `t/d ${t}`).join(' | ')} | mean | / native (median, range) |`);
lines.push(`|---|${TIMES.map(() => '---').join('|')}|---|---|`);
for (const [name, row] of Object.entries(rows)) {
  const runs = row.runs ?? row;
  const values = TIMES.map((_, i) => median(runs.map((run) => run[i])));
  const ratios = runs.map((run, r) => mean(run) / mean(nativeRuns[r]));
  lines.push(`| ${name} | ${values.map((v) => v.toFixed(2)).join(' | ')} | ${mean(values).toFixed(2)} | ` +
    `${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}) |`);
}

// Each shape against the plain curtain of the same build, round by round.
lines.push('');
lines.push(`| 1920x1080 frameInto(output) by shape, ms a frame (median of ${rounds} rounds) | ${TIMES.map((t) => `t/d ${t}`).join(' | ')} | mean | / plain (median, range) | + ms over plain |`);
lines.push(`|---|${TIMES.map(() => '---').join('|')}|---|---|---|`);
for (const [name, row] of Object.entries(shapeRows)) {
  const plainRuns = shapeRows[row.plain].runs;
  const values = TIMES.map((_, i) => median(row.runs.map((run) => run[i])));
  const plainValues = TIMES.map((_, i) => median(plainRuns.map((run) => run[i])));
  const ratios = row.runs.map((run, r) => mean(run) / mean(plainRuns[r]));
  lines.push(`| ${name} | ${values.map((v) => v.toFixed(2)).join(' | ')} | ${mean(values).toFixed(2)} | ` +
    `${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}) | ` +
    `${(mean(values) - mean(plainValues)).toFixed(2)} |`);
}
console.log(lines.join('\n'));
