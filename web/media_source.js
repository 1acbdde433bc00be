// A chosen file as pictures for the curtain: a still picture, or a clip
// whose frames the browser decodes, seeked to the times asked for. Every
// picture comes out at the output's size, fitted as the render tool fits
// (pad, crop or stretch), as ImageData.

// A refusal the page shows in one line.
export class RefusedFile extends Error {}

function loadVideo(url) {
  return new Promise((resolve, reject) => {
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.preload = 'auto';
    video.onloadeddata = () => resolve(video);
    video.onerror = () => reject(new Error('not a clip'));
    video.src = url;
  });
}

function seek(video, time) {
  return new Promise((resolve, reject) => {
    if (Math.abs(video.currentTime - time) < 1e-6 && video.readyState >= 2) {
      resolve();
      return;
    }
    video.onseeked = () => resolve();
    video.onerror = () => reject(new Error('cannot seek'));
    video.currentTime = time;
  });
}

// The rates clips are made at; a measured rate is taken for the nearest.
export const COMMON_RATES = [10, 12, 12.5, 15, 24000 / 1001, 24, 25, 30000 / 1001, 30, 48, 50,
  60000 / 1001, 60, 90, 100, 120000 / 1001, 120];

// The common rate nearest `rate`, if it lies within 3 % of one; else the
// measured rate itself, to the millisecond frame. Where the measure is
// uncertain by `uncertainty` (relative) and two common rates lie within it
// (30 and 29.97 from a WebM's millisecond timestamps), the whole one: it is
// what such clips are made at.
export function nearestCommonRate(rate, uncertainty = 0) {
  const distance = (common) => Math.abs(rate - common) / common;
  const within = COMMON_RATES.filter((common) => distance(common) <= uncertainty);
  const whole = within.filter((common) => Number.isInteger(common * 2));
  if (whole.length) return whole.reduce((a, b) => (distance(b) < distance(a) ? b : a));
  let best = COMMON_RATES[0];
  for (const common of COMMON_RATES)
    if (distance(common) < distance(best)) best = common;
  return distance(best) < 0.03 ? best : Math.round(rate * 1000) / 1000;
}

// The rate from the media times of the frames shown while a clip plays
// ([{ mediaTime, presentedFrames }], one a callback): a callback may come
// after several frames were presented (the page's frame rate is below the
// clip's), and a frame may be dropped unseen, so each step between
// callbacks counts as the whole frames it spans, the frame's length being
// the median of step / frames presented. WebM's millisecond timestamps
// make single steps uneven (33 and 34 ms at 30 fps): the rate is the
// frames counted over the time they span.
export function rateFromFrameTimes(samples) {
  const steps = [];
  for (let i = 1; i < samples.length; ++i) {
    const span = samples[i].mediaTime - samples[i - 1].mediaTime;
    const presented = samples[i].presentedFrames - samples[i - 1].presentedFrames;
    if (span > 0) steps.push({ span, presented: Math.max(presented, 1) });
  }
  if (steps.length === 0) return null;
  const lengths = steps.map((s) => s.span / s.presented).sort((a, b) => a - b);
  const frameLength = lengths[Math.floor(lengths.length / 2)];
  let frames = 0, span = 0;
  for (const step of steps) {
    frames += Math.max(1, Math.round(step.span / frameLength));
    span += step.span;
  }
  // Times in whole milliseconds (WebM) are each up to half of one off.
  const milliseconds = samples.every((s) => Math.abs(s.mediaTime * 1000 - Math.round(s.mediaTime * 1000)) < 1e-6);
  return { rate: frames / span, uncertainty: (milliseconds ? 1e-3 : 1e-6) / span };
}

// The clip's frame rate, from the media times of its frames played muted
// (requestVideoFrameCallback), to the nearest common rate; null where the
// browser does not say. Takes up to 1.5 s; the clip is left paused at 0.
async function measureFrameRate(video) {
  if (!('requestVideoFrameCallback' in video)) return null;
  const samples = [];
  await new Promise((resolve) => {
    const timer = setTimeout(resolve, 1500);
    const done = () => { clearTimeout(timer); resolve(); };
    const onFrame = (now, meta) => {
      samples.push({ mediaTime: meta.mediaTime, presentedFrames: meta.presentedFrames });
      if (samples.length >= 16) { done(); return; }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
    video.addEventListener('ended', done, { once: true });
    video.play().catch(done);
  });
  video.pause();
  const measured = rateFromFrameTimes(samples);
  return measured ? nearestCommonRate(measured.rate, measured.uncertainty) : null;
}

// Opens `file`: a picture or a clip, else RefusedFile naming it.
export async function openSource(file, onWork = () => {}) {
  const looksLikeVideo = file.type.startsWith('video/') || /\.(mp4|m4v|mov|webm|mkv|ogv)$/i.test(file.name);
  if (!looksLikeVideo) {
    try {
      const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      return { kind: 'picture', width: bitmap.width, height: bitmap.height, name: file.name,
               frameAt: async () => bitmap, close: () => bitmap.close() };
    } catch {
      if (file.type.startsWith('image/'))
        throw new RefusedFile(`${file.name}: the browser cannot read this picture`);
    }
  }
  const url = URL.createObjectURL(file);
  let video;
  try {
    video = await loadVideo(url);
  } catch {
    URL.revokeObjectURL(url);
    throw new RefusedFile(`${file.name}: neither a picture nor a clip this browser can read`);
  }
  if (!video.videoWidth || !video.videoHeight) {
    URL.revokeObjectURL(url);
    throw new RefusedFile(`${file.name}: has no pictures`);
  }
  onWork(`${file.name}: measuring its frame rate…`);
  const rate = await measureFrameRate(video);
  return {
    kind: 'clip', width: video.videoWidth, height: video.videoHeight, name: file.name,
    duration: video.duration, frameRate: rate,
    // The frame on show at `time`, within the clip.
    frameAt: async (time) => {
      const last = Math.max(0, video.duration - 1e-3);
      await seek(video, Math.min(Math.max(time, 0), last));
      return video;
    },
    close: () => { video.removeAttribute('src'); video.load(); URL.revokeObjectURL(url); },
  };
}

// Where a picture of `from` size lands in `to`, as the render tool lays it.
export function fitRects(from, to, fit) {
  const source = { x: 0, y: 0, w: from.width, h: from.height };
  const place = { x: 0, y: 0, w: to.width, h: to.height };
  const scaleW = to.width / from.width, scaleH = to.height / from.height;
  const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
  const round = (v) => Math.round(v);  // halves up, as lround on these positive sizes
  if (fit === 'pad') {
    const scale = Math.min(scaleW, scaleH);
    place.w = clamp(round(from.width * scale), 1, to.width);
    place.h = clamp(round(from.height * scale), 1, to.height);
    place.x = Math.trunc((to.width - place.w) / 2);
    place.y = Math.trunc((to.height - place.h) / 2);
  } else if (fit === 'crop') {
    const scale = Math.max(scaleW, scaleH);
    source.w = clamp(round(Math.min(from.width, to.width / scale)), 1, from.width);
    source.h = clamp(round(Math.min(from.height, to.height / scale)), 1, from.height);
    source.x = Math.trunc((from.width - source.w) / 2);
    source.y = Math.trunc((from.height - source.h) / 2);
  }
  return { source, place };
}

// `image` (a bitmap or a video at its frame) drawn at `size`, fitted, on a
// canvas of its own; the bars are opaque black. A picture of the output's
// size is drawn as it is.
function fittedCanvas(image, from, size, fit) {
  const canvas = new OffscreenCanvas(size.width, size.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (from.width === size.width && from.height === size.height) {
    context.drawImage(image, 0, 0);
  } else {
    const { source, place } = fitRects(from, size, fit);
    context.fillStyle = '#000';
    context.fillRect(0, 0, size.width, size.height);
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, source.x, source.y, source.w, source.h, place.x, place.y, place.w, place.h);
  }
  return { canvas, context };
}

// The fitted picture's pixels, as ImageData.
export function fittedPixels(image, from, size, fit) {
  const { context } = fittedCanvas(image, from, size, fit);
  return context.getImageData(0, 0, size.width, size.height);
}

// A clip's frame as the curtain's worker takes it, moved there: the
// decoded frame itself (a VideoFrame, converted by WebCodecs) where the
// clip has the output's size and the browser has WebCodecs, else an
// ImageBitmap of the fitted picture, read back by no one on this thread.
export function fittedFrame(video, from, size, fit, time) {
  if (typeof VideoFrame === 'function' && from.width === size.width && from.height === size.height)
    return new VideoFrame(video, { timestamp: Math.round(time * 1e6) });
  return fittedCanvas(video, from, size, fit).canvas.transferToImageBitmap();
}
