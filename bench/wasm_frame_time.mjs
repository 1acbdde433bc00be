// Frame time at 1920x1080 of the WebAssembly builds (SIMD128 and scalar) in
// headless Chromium and under node, beside the native library's fast path
// (compose_frame_bench), interleaved round by round in one run; medians of
// the rounds, and each one's ratio to native. The frame is composed through
// mfilter_beginReadFrame and left in the module's memory, as native leaves it.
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

// Runs in the page and in node alike: ms per frame at each time.
async function measure(packageUrl, times, framesPerTime) {
  const { loadLibrary } = await import(packageUrl);
  const lib = await loadLibrary();
  const width = 1920, height = 1080, bytes = width * height * 4;
  const cell = lib.malloc(8), pictures = [lib.malloc(bytes), lib.malloc(bytes)];
  let state = 12345;
  for (const address of pictures) {
    const heap = lib.heap;
    for (let i = 0; i < bytes; ++i) { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; heap[address + i] = state >>> 24; }
  }
  lib.mfilter_initInfoStore(cell);
  const h = lib.readPointer(cell);
  const text = (s) => { const a = lib.malloc(s.length + 1); lib.heap.set([...s].map((c) => c.charCodeAt(0)).concat(0), a); return a; };
  for (const [k, v] of [['width', '1920'], ['height', '1080'], ['duration', '1']]) lib.mfilter_setParam(h, text(k), text(v));
  for (const i of [0, 1]) lib.mfilter_setInputImage(h, i, 0, 0, width, height, pictures[i], width * 4);
  if (lib.mfilter_open(h) !== 0) throw new Error(lib.readString(lib.mfilter_getLastError(h)));
  const result = [];
  for (const t of times) {
    for (let i = 0; i < 5; ++i) lib.mfilter_beginReadFrame(h, t, cell, cell + 4);  // warm
    const start = performance.now();
    for (let i = 0; i < framesPerTime; ++i) lib.mfilter_beginReadFrame(h, t, cell, cell + 4);
    result.push((performance.now() - start) / framesPerTime);
  }
  lib.mfilter_releaseInfoStore(h);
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
const rows = { native: [], 'Chromium SIMD128': [], 'Chromium scalar': [], 'node SIMD128': [], 'node scalar': [] };
try {
  const page = await chromium.browser.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  for (let r = 0; r < rounds; ++r) {
    rows.native.push(nativeTimes(bench, path.join(scratch, 'native.json')));
    rows['Chromium SIMD128'].push(await page.evaluate(measure, '/lorvantessima/index.js', TIMES, FRAMES_PER_TIME));
    rows['Chromium scalar'].push(await page.evaluate(measure, '/scalar/index.js', TIMES, FRAMES_PER_TIME));
    rows['node SIMD128'].push(await measure(pathToFileURL(simd).href, TIMES, FRAMES_PER_TIME));
    rows['node scalar'].push(await measure(pathToFileURL(scalar).href, TIMES, FRAMES_PER_TIME));
  }
} finally {
  await chromium.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}

const summary = Object.fromEntries(Object.entries(rows).map(([name, runs]) =>
  [name, TIMES.map((_, i) => median(runs.map((run) => run[i])))]));
console.log(`| 1920x1080, ms a frame (median of ${rounds} rounds) | ${TIMES.map((t) => `t/d ${t}`).join(' | ')} | mean | / native |`);
console.log(`|---|${TIMES.map(() => '---').join('|')}|---|---|`);
const nativeMean = mean(summary.native);
for (const [name, values] of Object.entries(summary))
  console.log(`| ${name} | ${values.map((v) => v.toFixed(2)).join(' | ')} | ${mean(values).toFixed(2)} | ${(mean(values) / nativeMean).toFixed(2)} |`);
