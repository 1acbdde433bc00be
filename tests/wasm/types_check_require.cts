// Compiled, never run: the package's declarations as require() and the
// single file see them, resolved by name through the package's exports
// map (index.d.cts and index.d.ts).
import lorvantessima = require('lorvantessima');

async function use(): Promise<void> {
  const curtain: lorvantessima.Curtain = await lorvantessima.createCurtain();
  curtain.setSize(2, 2);
  const frame: ImageData = curtain.frameInto(curtain.output, 0.5);
  const single = await import('lorvantessima/single-file');
  const other = await single.createCurtain({ wasmBinary: new Uint8Array(0) });
  other.setPictures(frame, frame);
  const shaped = await single.createCurtain({ easing: 'ease-out', down: true });
  const easing: lorvantessima.Easing = shaped.shape.easing;
  curtain.setShape({ easing, closing: true });
  // @ts-expect-error: no such curve
  curtain.setShape({ easing: 'slow' });
  // @ts-expect-error: the time is a number
  curtain.frame('0.5');
  // @ts-expect-error: the single file has no worker (a worker needs its own file)
  void single.CurtainWorker;
}

void use;
