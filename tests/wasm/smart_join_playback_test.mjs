// --smart joins in Chromium's own <video>: a VP9 WebM and an H.264 MP4
// join of numbered clips, made by lorvantessima-render, are sought frame by
// frame, and each picture Chromium shows is the file's frame at that place
// (as the ffmpeg CLI decodes it, nearer to it than to its neighbours), with
// its media time; the file lasts its frames and plays through to its end
// without an error. Copied and encoded stretches meet at key frames, where
// a player that mistook the parameters or the timestamps of a stretch
// would show a wrong, stale or broken picture, or stop.
//   node smart_join_playback_test.mjs LORVANTESSIMA_RENDER
// Skips, saying why, where the tool was not built or Chromium is missing; a
// row whose codec this Chromium cannot play (H.264 where the proprietary
// codecs are left out) is skipped the same way. No check depends on how
// fast the machine is: frames are sought, and playing only has to end.
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { findChromium, launchChromium } from './chromium.mjs';
import { startServer } from './static_server.mjs';

const [toolArgument] = process.argv.slice(2);
if (!toolArgument) {
  console.error('usage: node smart_join_playback_test.mjs LORVANTESSIMA_RENDER');
  process.exit(2);
}
const tool = path.resolve(toolArgument);  // it runs in the scratch folder

function skipAll(why) {
  console.log(`skip: the --smart joins in Chromium: ${why}`);
  process.exit(0);
}
try {
  accessSync(tool, constants.X_OK);
} catch {
  skipAll(`${tool} is not built (it needs FFmpeg's libraries)`);
}
try {
  findChromium();
} catch (error) {
  skipAll(error.message);
}

// The clips: 64x48 at 30 fps, 2 s, a key frame every 10 frames, a tone
// under each. Frame n shows n in binary as eight upright bars across the
// top five sixths (bar b white when bit b is set), the clip's id in the
// band below, grey only: every decoder's colours agree to a level or two.
const WIDTH = 64, HEIGHT = 48, FPS = 30, CLIP_FRAMES = 60;
// A 0.5 s transition is 16 frames, from output frame 45: the join has
// 45 + 16 + 44 frames.
const JOIN_FRAMES = 105;
const ROWS = [
  {
    name: 'VP9 in WebM', output: 'smart.webm', type: 'video/webm', codecs: 'vp9, opus',
    clips: [0, 1].map((id) => ({
      file: `${'ab'[id]}.webm`, id,
      encode: ['-c:v', 'libvpx-vp9', '-g', '10', '-b:v', '0', '-crf', '30', '-deadline', 'good', '-cpu-used', '8',
        '-c:a', 'libopus'],
    })),
  },
  {
    // Clip 0 without B-frames, clip 1 with them and its parameter sets
    // numbered apart: the stretches' decode times and sets differ.
    name: 'H.264 in MP4', output: 'smart.mp4', type: 'video/mp4', codecs: 'avc1.64001E, mp4a.40.2',
    clips: [
      { file: 'a.mp4', id: 0, encode: ['-c:v', 'libx264', '-preset', 'ultrafast', '-g', '10', '-c:a', 'aac'] },
      { file: 'b.mp4', id: 1, encode: ['-c:v', 'libx264', '-preset', 'fast', '-g', '10', '-x264-params', 'sps-id=1',
        '-c:a', 'aac'] },
    ],
  },
];

function makeNumberedClip(dir, { file, id, encode }) {
  const luma = `if(lt(Y\\,H*5/6)\\,if(bitand(N\\,pow(2\\,floor(X*8/W)))\\,235\\,16)\\,16+219*${id})`;
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `color=c=black:s=${WIDTH}x${HEIGHT}:r=${FPS}:d=${CLIP_FRAMES / FPS},format=yuv420p,geq=lum='${luma}':cb=128:cr=128`,
    '-f', 'lavfi', '-i', `sine=f=${440 + 220 * id}:d=${CLIP_FRAMES / FPS}`, '-pix_fmt', 'yuv420p', ...encode, file],
  { cwd: dir });
}

// The green byte of every pixel of every frame, as the ffmpeg CLI decodes
// the file, one frame for each picture in it.
function ffmpegFrames(file) {
  const raw = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', file, '-map', '0:v', '-fps_mode', 'passthrough',
    '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 26 });
  const frameBytes = WIDTH * HEIGHT * 4, frames = [];
  for (let at = 0; at + frameBytes <= raw.length; at += frameBytes) {
    const green = new Uint8Array(WIDTH * HEIGHT);
    for (let p = 0; p < green.length; ++p) green[p] = raw[at + 4 * p + 1];
    frames.push(green);
  }
  return frames;
}

function probedDuration(file) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file],
    { encoding: 'utf8' }).trim());
}

// Mean absolute difference of two frames' green bytes.
function distance(a, b) {
  let sum = 0;
  for (let p = 0; p < a.length; ++p) sum += Math.abs(a[p] - b[p]);
  return sum / a.length;
}

// The number and clip a numbered frame shows ("clip 1 frame 20"), or
// "neither clip's" where the band is grey (a transition's frame).
function frameCode(green) {
  const at = (x, y) => green[y * WIDTH + x];
  let number = 0;
  for (let b = 0; b < 8; ++b) if (at(((2 * b + 1) * WIDTH) >> 4, (HEIGHT * 5 / 12) | 0) > 128) number |= 1 << b;
  const band = at(WIDTH >> 2, (HEIGHT * 11 / 12) | 0);
  return band < 48 ? `clip 0 frame ${number}` : band > 208 ? `clip 1 frame ${number}` : 'neither clip\'s';
}

// In the page: the file in a <video>, sought to the middle of each frame in
// turn. Each picture's media time comes from requestVideoFrameCallback and
// its pixels from a canvas; then it is played from the start to its end.
async function watchInPage({ url, type, frames, fps, width, height }) {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  const errors = [];
  video.addEventListener('error', () => errors.push(`error ${video.error?.code}: ${video.error?.message}`));
  const blob = new Blob([await (await fetch(url)).arrayBuffer()], { type });
  video.src = URL.createObjectURL(blob);
  document.body.append(video);
  const once = (name) => new Promise((resolve) => video.addEventListener(name, resolve, { once: true }));
  await Promise.race([once('loadeddata'), once('error')]);
  if (errors.length) return { errors };
  const canvas = Object.assign(document.createElement('canvas'), { width, height });
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const shown = [];
  for (let i = 0; i < frames; ++i) {
    const presented = new Promise((resolve) => video.requestVideoFrameCallback((now, meta) => resolve(meta.mediaTime)));
    const sought = once('seeked');
    video.currentTime = (i + 0.5) / fps;
    await sought;
    const mediaTime = await presented;
    context.drawImage(video, 0, 0, width, height);
    const rgba = context.getImageData(0, 0, width, height).data;
    const green = new Array(width * height);
    for (let p = 0; p < green.length; ++p) green[p] = rgba[4 * p + 1];
    shown.push({ mediaTime, green });
  }
  const duration = video.duration;
  // Played from the start: it has to reach its end; the frames presented
  // on the way are only counted (a busy machine drops some).
  video.currentTime = 0;
  await once('seeked');
  const played = [];
  const count = (now, meta) => { played.push(meta.mediaTime); video.requestVideoFrameCallback(count); };
  video.requestVideoFrameCallback(count);
  const ended = once('ended');
  await video.play();
  await Promise.race([ended, once('error')]);
  return { errors, duration, shown, played, endedAt: video.currentTime, ended: video.ended };
}

let passed = 0, failed = 0, skipped = 0;
function check(name, ok, detail = '') {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
}

const scratch = await mkdtemp(path.join(os.tmpdir(), 'lorvantessima-smart-join-'));
await writeFile(path.join(scratch, 'index.html'), '<!doctype html><title>--smart joins</title><link rel="icon" href="data:,">\n');
const server = await startServer({ '/': scratch });
const problems = [];
// A browser of its own for each file, and a fresh page for each question:
// a file that takes Chromium down (as a VP9 stream with a packet missing
// does) fails its own checks, not the next file's.
async function onNewPage(row, work) {
  const chromium = await launchChromium();
  try {
    const page = await chromium.browser.newPage();
    page.on('pageerror', (error) => problems.push(`${row.name}: page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`${row.name}: console: ${message.text()}`);
    });
    await page.goto(server.url, { waitUntil: 'load' });
    return await work(page);
  } finally {
    await chromium.close();
  }
}

async function watch(row, frames) {
  try {
    return await onNewPage(row, (page) => page.evaluate(watchInPage,
      { url: '/' + row.output, type: row.type, frames, fps: FPS, width: WIDTH, height: HEIGHT }));
  } catch (error) {
    return { errors: [`Chromium failed: ${error.message}`] };
  }
}

try {
  for (const row of ROWS) {
    const mime = `${row.type}; codecs="${row.codecs}"`;
    if (!await onNewPage(row, (page) => page.evaluate((m) => document.createElement('video').canPlayType(m), mime))) {
      ++skipped;
      console.log(`skip: ${row.name}: this Chromium does not play ${mime} (built without its proprietary codecs)`);
      continue;
    }
    for (const clip of row.clips) makeNumberedClip(scratch, clip);
    // Said nothing: no warning that it copies nothing and renders in full.
    const run = spawnSync(tool, [...row.clips.map((c) => c.file), '-o', row.output, '--duration', '0.5', '--smart', '-y'],
      { cwd: scratch, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    check(`${row.name}: the tool joins the clips with --smart, saying nothing`, run.status === 0 && run.stderr === '',
      run.status === 0 ? run.stderr.trim() : `status ${run.status}: ${run.stderr.trim()}`);
    if (run.status !== 0) continue;
    const file = path.join(scratch, row.output);
    const decoded = ffmpegFrames(file);
    check(`${row.name}: the join has ${JOIN_FRAMES} frames`, decoded.length === JOIN_FRAMES, `${decoded.length}`);
    const seen = await watch(row, decoded.length);
    check(`${row.name}: Chromium loads and plays it without an error`, seen.errors.length === 0, seen.errors.join('; '));
    if (!seen.shown) continue;

    const wrong = [];
    seen.shown.forEach(({ mediaTime, green }, i) => {
      const own = distance(green, decoded[i]);
      const nearest = decoded.reduce((best, frame, j) => {
        const d = distance(green, frame);
        return j !== i && d < best.d ? { j, d } : best;
      }, { j: -1, d: Infinity });
      const placed = Math.abs(mediaTime - i / FPS) <= 0.001;
      // Decoders' grey levels agree to a fraction of a level; neighbouring
      // frames differ by tens.
      if (!placed || own >= nearest.d || own > 2)
        wrong.push(`frame ${i} (${frameCode(decoded[i])}): shown at ${mediaTime.toFixed(4)} s, ` +
          `${frameCode(green)}, ${own.toFixed(1)} levels from it, ${nearest.d.toFixed(1)} from frame ${nearest.j}`);
    });
    check(`${row.name}: sought frame by frame, Chromium shows each of its frames at its time`,
      wrong.length === 0, wrong.slice(0, 5).join('; ') + (wrong.length > 5 ? `; ${wrong.length} in all` : ''));

    const probed = probedDuration(file);
    check(`${row.name}: Chromium's duration is the file's and covers its frames`,
      Math.abs(seen.duration - probed) <= 0.001 && Math.abs(seen.duration - JOIN_FRAMES / FPS) < 0.5 / FPS,
      `Chromium ${seen.duration} s, ffprobe ${probed} s, ${JOIN_FRAMES} frames at ${FPS} fps`);

    const rising = seen.played.every((t, k) => k === 0 || t > seen.played[k - 1]);
    const onFrames = seen.played.every((t) => Math.abs(t * FPS - Math.round(t * FPS)) * 1000 / FPS <= 1 &&
      Math.round(t * FPS) < JOIN_FRAMES);
    check(`${row.name}: played, it reaches its end, its frames presented in order`,
      seen.ended && rising && onFrames && seen.played.length > 0,
      `ended ${seen.ended} at ${seen.endedAt} s, ${seen.played.length} frames presented`);
    console.log(`note: ${row.name}: playing presented ${seen.played.length} of its ${JOIN_FRAMES} frames`);
  }
  check('nothing went to the console', problems.length === 0, problems.join('; '));
} finally {
  await server.close();
  await rm(scratch, { recursive: true, force: true });
}
console.log(`--smart joins in Chromium: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 ? 0 : 1);
