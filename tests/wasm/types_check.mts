// Compiled, never run: the package's declarations (index.d.ts) accept what
// its README shows and refuse what it must not take. Each @ts-expect-error
// line fails the compile if the declarations let it through.
import { createCurtain, Curtain, CurtainWorker, LorvantessimaError, loadLibrary, type Frame, type Picture, type Shape } from './package/index.js';

async function use(image0: ImageData, image1: ImageData): Promise<void> {
  const curtain = await createCurtain();
  const frame: Frame = curtain.compose(image0, image1, 0.5);
  const pixels: Uint8ClampedArray = frame.data;
  const typed: Picture = { data: new Uint8Array(16), width: 2, height: 2, stride: -8 };
  curtain.setPictures(typed, typed);
  curtain.setDuration(2.5);
  curtain.frame(1.25);

  // The zero-copy way: pictures written in place, the frame into the module's output.
  curtain.setSize(640, 360);
  const [curtains, stage]: readonly [Uint8ClampedArray, Uint8ClampedArray] = curtain.inputs;
  curtains.set(image0.data);
  stage.fill(0);
  const output: Frame = curtain.frameInto(curtain.output, 0.5);
  new OffscreenCanvas(640, 360).getContext('2d')?.putImageData(curtain.frameInto(curtain.output, 0.75), 0, 0);
  const mine: ImageData = curtain.frameInto(new ImageData(640, 360), 0.5);
  const bytes: Uint8ClampedArray = curtain.frameInto(new Uint8ClampedArray(640 * 360 * 4), 0.5);
  console.log(output.width, mine.height, bytes.length, curtain.width, curtain.height, curtain.duration);

  // WebCodecs in and out, and the worker.
  const decoded: VideoFrame = new VideoFrame(new OffscreenCanvas(640, 360), { timestamp: 0 });
  await curtain.setSources(decoded, await createImageBitmap(image1));
  await curtain.setSource(1, new OffscreenCanvas(640, 360));
  const encoded: VideoFrame = curtain.videoFrame(0.5, { timestamp: 20000, duration: 40000 });
  encoded.close();
  const worker = await CurtainWorker.create({ workerUrl: new URL('./package/worker.js', import.meta.url) });
  await worker.setPictures(image0, image1, { transfer: true });
  await worker.attachCanvas(new OffscreenCanvas(640, 360));
  await worker.draw(0.25);
  const again: Frame = await worker.frame(0.5, await worker.frame(0.25));
  console.log(again.data.length);
  worker.release();
  curtain.release();

  const other: Curtain = await Curtain.create({ locateFile: (path, dir) => dir + path });
  other.release();
  const library = await loadLibrary({ wasmBinary: new Uint8Array(0) });
  const status: number = library.mfilter_getInputCount(0);
  try {
    curtain.frame(0);
  } catch (error) {
    if (error instanceof LorvantessimaError) {
      const where: string = error.entryPoint;
      console.log(where, error.message, status, pixels.length);
    }
  }

  // The shapes: at creation, by setShape, on the worker.
  const shaped = await createCurtain({ easing: 'ease-in-out', closing: true, down: true, locateFile: (path) => path });
  shaped.setShape({ down: false });
  const shape: Readonly<Shape> = shaped.shape;
  const closing: boolean = shape.closing;
  new Curtain(library, { easing: 'ease-out' }).release();
  const shapedWorker = await CurtainWorker.create({ easing: 'ease-in' });
  await shapedWorker.setShape({ closing: true });
  console.log(closing, shapedWorker.shape.easing);
  // @ts-expect-error: no such curve
  shaped.setShape({ easing: 'bounce' });
  // @ts-expect-error: closing is a boolean
  shaped.setShape({ closing: 1 });
  // @ts-expect-error: not an option of the shape
  shaped.setShape({ direction: 'down' });
  // @ts-expect-error: the shape is read, not replaced
  shaped.shape = { easing: 'linear', closing: false, down: false };
  // @ts-expect-error: the worker's curves are the same
  await shapedWorker.setShape({ easing: 'ease' });

  // @ts-expect-error: a picture needs its size
  curtain.compose({ data: new Uint8Array(4) }, image1, 0);
  // @ts-expect-error: pixels are bytes
  curtain.compose({ data: new Float32Array(4), width: 1, height: 1 }, image1, 0);
  // @ts-expect-error: the time is a number
  curtain.frame('0.5');
  // @ts-expect-error: frameInto needs a time
  curtain.frameInto(curtain.output);
  // @ts-expect-error: a frame goes into bytes
  curtain.frameInto(new Float32Array(4), 0);
  // @ts-expect-error: the inputs are the module's, not the caller's to replace
  curtain.inputs = [new Uint8ClampedArray(4), new Uint8ClampedArray(4)];
  // @ts-expect-error: an input is 0 or 1
  await curtain.setSource(2, decoded);
  // @ts-expect-error: the worker answers with promises
  const sync: Frame = worker.frame(0);
  // @ts-expect-error: not one of the eleven
  library.mfilter_render(0);
}

void use;
