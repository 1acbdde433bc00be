// The page: two files in, the curtain on a canvas, frames and videos out.
// Frames are composed by the WebAssembly library in a worker (CurtainWorker),
// the very bytes of the native one, so that this thread only decodes, draws
// and answers the controls; the browser decodes the files and encodes the
// video.

import { Curtain, CurtainWorker } from './lorvantessima/index.js';
import { openSource, fittedFrame, fittedPixels, RefusedFile } from './media_source.js';
import { encodePng, zipStored } from './png_zip.js';
import { webmFile } from './webm_writer.js';

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const context = canvas.getContext('2d');
const ui = {
  message: $('message'), status: $('status'), play: $('play'), progress: $('progress'), frameLabel: $('frameLabel'),
  saveFrames: $('saveFrames'), saveVideo: $('saveVideo'), rate: $('rate'),
  duration: $('duration'), fps: $('fps'), fit: $('fit'),
  easing: $('easing'), motion: $('motion'), split: $('split'),
};

const state = {
  curtain: null,       // a CurtainWorker (a Curtain on this thread where workers fail)
  sources: [null, null],
  size: null,          // the output's size: input 0's
  sent: [null, null],  // the picture source each input holds already (clips: null)
  frame: null,         // the last frame, whose buffer the worker fills again
  playing: false,
  shown: -1,           // the frame on the canvas
  wanted: 0,           // the frame the slider asks for
  following: null,     // the queued task that composes until shown === wanted
  busy: Promise.resolve(),
};

function say(text) {
  ui.message.textContent = text;
}

// What the page is busy with, while it takes long enough to be seen
// (measuring a clip, saving frames); '' when it is done.
function working(text) {
  ui.status.textContent = text;
  if (text) document.body.dataset.busy = 'true';
  else delete document.body.dataset.busy;
}

// Transition frame k is composed at time k / fps of a transition of
// `duration` seconds, k = 0 ... round(duration x fps); where that rounds
// down the last frame is composed at the duration, so that it shows input 1.
function timing() {
  const duration = Math.max(Number(ui.duration.value) || 1, 1e-3);
  const fps = Math.max(Number(ui.fps.value) || 25, 1e-3);
  const last = Math.max(Math.round(duration * fps), 1);
  return { duration, fps, frames: last + 1, timeOf: (k) => (k === last ? duration : Math.min(k / fps, duration)) };
}

// The curtain's shape from the controls: the curve, opening or closing,
// split across or down. The worker's Curtain applies it to every frame it
// composes, so the preview, the saved frames and the video all take it.
function shapeOfControls() {
  return { easing: ui.easing.value, closing: ui.motion.value === 'closing', down: ui.split.value === 'down' };
}

// Input i for transition time `time` into the curtain: a picture once
// (fitted, its pixels moved), a clip's frame at that time each frame.
async function sendInput(i, time, duration) {
  const source = state.sources[i];
  if (source.kind === 'picture') {
    if (state.sent[i] === source) return;
    const pixels = fittedPixels(await source.frameAt(0), source, state.size, ui.fit.value);
    await state.curtain.setPicture(i, pixels, { transfer: true });
    state.sent[i] = source;
    return;
  }
  const at = i === 0 ? Math.max(0, source.duration - duration) + time : time;
  const video = await source.frameAt(at);
  const frame = fittedFrame(video, source, state.size, ui.fit.value, at);
  await state.curtain.setSource(i, frame);  // the worker closes what it is moved
  if (state.where === 'page') frame.close();
  state.sent[i] = null;
}

// The duration and both inputs for frame k, in the curtain.
async function sendInputs(k) {
  const { duration, timeOf } = timing();
  await state.curtain.setDuration(duration);
  for (const i of [0, 1]) await sendInput(i, timeOf(k), duration);
}

// The library's frame k, as ImageData; the worker fills the buffer of the
// frame before it, so that frames take no new memory.
async function composeFrame(k) {
  const { timeOf } = timing();
  const curtain = state.curtain;
  await sendInputs(k);
  const reuse = state.frame;
  state.frame = null;
  state.frame = await curtain.frame(timeOf(k), reuse);
  return state.frame;
}

// Draws frame k. The slider is the user's: only playing moves it.
async function show(k) {
  const frame = await composeFrame(k);
  context.putImageData(frame, 0, 0);
  state.shown = k;
  ui.frameLabel.textContent = `frame ${k} of ${timing().frames - 1}`;
  return frame;
}

// Composes the frame the slider asks for, and again while it asks for
// another (keys held or pressed fast): frames passed over are not composed,
// and the last one asked for is always shown.
function follow() {
  if (state.following) return state.following;
  state.following = queue(async () => {
    try {
      while (state.size && state.wanted !== state.shown) await show(state.wanted);
    } finally {
      state.following = null;
    }
  });
  return state.following;
}

// One thing at a time: a slider move waits for the frame before it.
function queue(task) {
  state.busy = state.busy.then(task).catch((error) => say(String(error.message ?? error)));
  return state.busy;
}

// The slider's range and the frame on show after the duration, the rate,
// the fit or an input changed; the last play's figures no longer hold.
function refreshTiming() {
  const { frames } = timing();
  ui.progress.max = String(frames - 1);
  ui.rate.textContent = '';
  state.shown = -1;
  state.wanted = Math.min(Number(ui.progress.value), frames - 1);
  if (state.size) follow();
}

async function useFile(index, file) {
  say('');
  let source;
  try {
    source = await openSource(file, working);
  } catch (error) {
    say(error instanceof RefusedFile ? error.message : `${file.name}: ${error.message}`);
    $(`file${index}`).value = '';  // the file shown stays the one in use
    return;
  } finally {
    working('');
  }
  state.sources[index]?.close();
  state.sources[index] = source;
  state.sent[index] = null;
  $(`name${index}`).textContent = `${source.name} · ${source.width}x${source.height}` +
    (source.kind === 'clip' ? ` · ${source.duration.toFixed(2)} s` + (source.frameRate ? ` · ${+source.frameRate.toFixed(3)} fps` : '') : '');
  // The rate: clip 0's, else clip 1's, else 25 for two pictures.
  const clip = state.sources.find((s) => s?.kind === 'clip' && s.frameRate);
  ui.fps.value = String(clip ? +clip.frameRate.toFixed(6) : 25);
  ui.rate.textContent = '';
  if (!state.sources[0] || !state.sources[1]) return;

  const [a] = state.sources;
  state.size = { width: a.width, height: a.height };
  await state.curtain.setSize(a.width, a.height);
  state.sent = [null, null];
  canvas.width = a.width;
  canvas.height = a.height;
  for (const button of [ui.play, ui.saveFrames, ui.saveVideo, ui.progress]) button.disabled = false;
  const shortest = Math.min(...state.sources.filter((s) => s.kind === 'clip').map((s) => s.duration));
  if (Number(ui.duration.value) > shortest) say(`a clip is shorter than the transition: ${shortest.toFixed(2)} s`);
  ui.progress.value = '0';
  refreshTiming();
}

// Plays the transition once at its frame rate; frames that are not ready
// in time are shown late rather than skipped. Resolves with the rate.
async function playThrough(onFrame) {
  const { frames, fps } = timing();
  state.playing = true;
  ui.play.textContent = 'Stop';
  const start = performance.now();
  let busyMs = 0, played = 0;
  for (let k = 0; k < frames && state.playing; ++k) {
    const due = start + (k * 1000) / fps;
    const wait = due - performance.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (!state.playing) break;
    const before = performance.now();
    await show(k);
    ui.progress.value = String(k);
    state.wanted = k;
    busyMs += performance.now() - before;
    ++played;
    onFrame?.(k);
  }
  const seconds = (performance.now() - start) / 1000;
  state.playing = false;
  ui.play.textContent = 'Play';
  const figures = { frames: played, seconds, fps: played / seconds, msPerFrame: busyMs / Math.max(played, 1) };
  ui.rate.textContent = `${played} frames at ${figures.fps.toFixed(1)} fps; ` +
    `${figures.msPerFrame.toFixed(2)} ms a frame to compose and draw`;
  return figures;
}

// As fast as frames can be composed and drawn, for the benchmark.
async function composeAndDrawAll(rounds = 1) {
  const { frames } = timing();
  const start = performance.now();
  for (let r = 0; r < rounds; ++r)
    for (let k = 0; k < frames; ++k) await show(k);
  const seconds = (performance.now() - start) / 1000;
  return { frames: frames * rounds, seconds, fps: (frames * rounds) / seconds };
}

async function pngFrames() {
  const { frames } = timing();
  const files = [];
  try {
    for (let k = 0; k < frames; ++k) {
      working(`saving frame ${k + 1} of ${frames}…`);
      const frame = await composeFrame(k);
      const png = new Uint8Array(await (await encodePng(frame)).arrayBuffer());  // copies the frame at once
      files.push({ name: `frame-${String(k).padStart(4, '0')}.png`, bytes: png });
    }
  } finally {
    working('');
  }
  return zipStored(files);
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The encoder settings WebCodecs has here, VP9 first; null without it.
async function webCodecsEncoder(width, height, fps) {
  if (typeof VideoEncoder === 'undefined') return null;
  for (const [codec, codecId] of [['vp09.00.10.08', 'V_VP9'], ['vp8', 'V_VP8']]) {
    const config = { codec, width, height, bitrate: 8e6, framerate: fps };
    try {
      if ((await VideoEncoder.isConfigSupported(config)).supported) return { config, codecId };
    } catch { /* not this one */ }
  }
  return null;
}

// The transition as a WebM, every frame encoded by WebCodecs from the
// library's VideoFrames as fast as they come, at exactly k / fps.
async function encodeVideo(settings) {
  const { frames, fps, timeOf } = timing();
  const chunks = [];
  let failure = null;
  const encoder = new VideoEncoder({
    output: (chunk) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      chunks.push({ timeMs: Math.round(chunk.timestamp / 1000), key: chunk.type === 'key', data });
    },
    error: (error) => { failure = error; },
  });
  encoder.configure(settings.config);
  try {
    for (let k = 0; k < frames && !failure; ++k) {
      working(`encoding frame ${k + 1} of ${frames}…`);
      await sendInputs(k);
      const frame = await state.curtain.videoFrame(timeOf(k),
        { timestamp: Math.round((k * 1e6) / fps), duration: Math.round(1e6 / fps) });
      encoder.encode(frame, { keyFrame: k % Math.max(1, Math.round(fps * 2)) === 0 });
      frame.close();
      while (encoder.encodeQueueSize > 2) await new Promise((resolve) => setTimeout(resolve, 1));
    }
    if (!failure) await encoder.flush();
  } finally {
    if (encoder.state !== 'closed') encoder.close();
    working('');
  }
  if (failure) throw failure;
  const { width, height } = state.size;
  state.videoWay = 'WebCodecs';
  return webmFile(chunks, { codecId: settings.codecId, width, height, durationMs: (frames * 1000) / fps });
}

// The video: encoded by WebCodecs where the browser has it, else recorded
// from the canvas while it plays through.
async function recordVideo() {
  const settings = await webCodecsEncoder(state.size.width, state.size.height, timing().fps);
  if (settings) return encodeVideo(settings);
  return recordPlaying();
}

async function recordPlaying() {
  if (typeof MediaRecorder === 'undefined') throw new Error('this browser cannot record video');
  state.videoWay = 'MediaRecorder';
  const { fps } = timing();
  const stream = canvas.captureStream(0);
  const [track] = stream.getVideoTracks();
  const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'].find((t) => MediaRecorder.isTypeSupported(t));
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 8e6 });
  const chunks = [];
  recorder.ondataavailable = (event) => chunks.push(event.data);
  const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
  recorder.start();
  working('recording the video…');
  try {
    await playThrough(() => track.requestFrame?.());
    await new Promise((resolve) => setTimeout(resolve, 1000 / fps));
  } finally {
    recorder.stop();
    await stopped;
    working('');
  }
  return new Blob(chunks, { type: 'video/webm' });
}

for (const index of [0, 1]) {
  const input = $(`file${index}`), drop = $(`drop${index}`);
  input.addEventListener('change', () => input.files[0] && queue(() => useFile(index, input.files[0])));
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) queue(() => useFile(index, file));
  });
}
ui.progress.addEventListener('input', () => {
  state.playing = false;  // a hand on the slider stops a play
  state.wanted = Number(ui.progress.value);
  follow();
});
ui.duration.addEventListener('change', refreshTiming);
ui.fps.addEventListener('change', refreshTiming);
ui.fit.addEventListener('change', () => { state.sent = [null, null]; refreshTiming(); });
for (const control of [ui.easing, ui.motion, ui.split])
  control.addEventListener('change', () => {
    if (!state.curtain) return;  // the controls' values are applied once it is loaded
    queue(() => state.curtain.setShape(shapeOfControls()));
    refreshTiming();
  });
ui.play.addEventListener('click', () => {
  if (state.playing) state.playing = false;
  else queue(() => playThrough());
});
ui.saveFrames.addEventListener('click', () => queue(async () => download(await pngFrames(), 'curtain-frames.zip')));
ui.saveVideo.addEventListener('click', () => queue(async () => download(await recordVideo(), 'curtain.webm')));

// The curtain in a worker; on this thread where module workers cannot start.
async function loadCurtain() {
  try {
    return { curtain: await CurtainWorker.create(), where: 'worker' };
  } catch {
    return { curtain: await Curtain.create(), where: 'page' };
  }
}
const ready = loadCurtain().then(async ({ curtain, where }) => {
  await curtain.setShape(shapeOfControls());  // as a reloaded page's controls may keep them
  state.curtain = curtain;
  state.where = where;
})
  .catch((error) => say(`the curtain could not be loaded: ${error.message}`));

// For the page's tests and benchmark: the same paths the controls take.
window.curtainPage = {
  ready,
  idle: () => state.busy,
  timing,
  show: (k) => queue(() => show(k)),
  shown: () => state.shown,
  where: () => state.where,
  videoWay: () => state.videoWay,
  playThrough: () => queue(() => playThrough()),
  composeAndDrawAll: (rounds) => queue(() => composeAndDrawAll(rounds)),
  pngFrames: () => queue(() => pngFrames()),
  recordVideo: () => queue(() => recordVideo()),
};
