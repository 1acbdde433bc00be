// What the browser decodes, as a Curtain's picture and frame: a VideoFrame
// (WebCodecs), an ImageBitmap, a canvas, an OffscreenCanvas or a <video> at
// its frame, written straight into an input in the module's memory; and
// the frame out as a VideoFrame, for a VideoEncoder.

const isVideoFrame = (source) => typeof VideoFrame === 'function' && source instanceof VideoFrame;

// The source's size in pixels, or null when it is none of the kinds above.
export function sourceSize(source) {
  if (isVideoFrame(source)) return { width: source.displayWidth, height: source.displayHeight };
  if (typeof ImageBitmap === 'function' && source instanceof ImageBitmap) return { width: source.width, height: source.height };
  if (typeof OffscreenCanvas === 'function' && source instanceof OffscreenCanvas) return { width: source.width, height: source.height };
  if (typeof HTMLCanvasElement === 'function' && source instanceof HTMLCanvasElement) return { width: source.width, height: source.height };
  if (typeof HTMLVideoElement === 'function' && source instanceof HTMLVideoElement) return { width: source.videoWidth, height: source.videoHeight };
  return null;
}

let scratchCanvas = null;

// Draws `source` at the view's size (width x height, stretched where the
// sizes differ) into `view`, a packed RGBA input. A VideoFrame of that size
// is converted by WebCodecs itself (copyTo in RGBA), with no canvas between;
// the rest goes through a 2D canvas, whose colour management is the
// browser's.
export async function writeSource(source, view, width, height) {
  const size = sourceSize(source);
  if (!size)
    throw new TypeError('a source is a VideoFrame, an ImageBitmap, a canvas, an OffscreenCanvas or a <video>');
  if (size.width === 0 || size.height === 0)
    throw new RangeError('the source has no pixels yet (a <video> before its first frame?)');
  // The visible rectangle is what is copied (a decoder's coded size may be
  // larger: 1920x1090 for H.264 at 1080p), rows packed as the input's.
  const visible = isVideoFrame(source) ? source.visibleRect : null;
  if (visible && size.width === width && size.height === height &&
      visible.width === width && visible.height === height) {
    try {
      await source.copyTo(view, { format: 'RGBA', colorSpace: 'srgb', layout: [{ offset: 0, stride: width * 4 }] });
      return;
    } catch {
      // An engine without format conversion in copyTo: the canvas below.
    }
  }
  if (!scratchCanvas || scratchCanvas.width !== width || scratchCanvas.height !== height)
    scratchCanvas = new OffscreenCanvas(width, height);
  const context = scratchCanvas.getContext('2d', { willReadFrequently: true });
  context.clearRect(0, 0, width, height);
  context.drawImage(source, 0, 0, width, height);
  view.set(context.getImageData(0, 0, width, height).data);
}

// A VideoFrame holding a copy of `frame` ({ data, width, height }, RGBA),
// with the timing given ({ timestamp, duration } in microseconds).
export function toVideoFrame(frame, timing = {}) {
  if (typeof VideoFrame !== 'function')
    throw new TypeError('this environment has no VideoFrame (WebCodecs)');
  const timestamp = timing.timestamp ?? 0;
  if (typeof timestamp !== 'number' || !Number.isFinite(timestamp))
    throw new TypeError(`the timestamp is a finite number of microseconds (${timestamp})`);
  const init = { format: 'RGBA', codedWidth: frame.width, codedHeight: frame.height, timestamp };
  if (timing.duration !== undefined) init.duration = timing.duration;
  return new VideoFrame(frame.data, init);
}
