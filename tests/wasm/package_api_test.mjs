// The npm package's surface under node: the entry points as they are, the
// library's messages in exceptions, the checks the JavaScript side makes on
// pictures, and an instance that survives a refused picture and memory
// growing under it.
//   node --test package_api_test.mjs   (PACKAGE_DIR in LORVANTESSIMA_PACKAGE)
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const packageDir = process.env.LORVANTESSIMA_PACKAGE;
assert.ok(packageDir, 'LORVANTESSIMA_PACKAGE names the package folder');
const { Curtain, LorvantessimaError, loadLibrary, createCurtain } = await import(pathToFileURL(`${packageDir}/index.js`));

const solid = (width, height, rgba) => {
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set(rgba, i);
  return { data, width, height };
};

test('the eleven entry points, as the C header has them', async () => {
  const lib = await loadLibrary();
  for (const name of ['mfilter_initInfoStore', 'mfilter_releaseInfoStore', 'mfilter_setParam',
    'mfilter_getInputCount', 'mfilter_getLastError', 'mfilter_setInputImage', 'mfilter_open',
    'mfilter_close', 'mfilter_beginReadFrame', 'mfilter_endReadFrame', 'mfilter_nextFrame'])
    assert.equal(typeof lib[name], 'function', name);
  assert.equal(lib.mfilter_getInputCount(0), 2);
  assert.equal(lib.mfilter_initInfoStore(0), -1);  // a NULL handle address
  const cell = lib.malloc(4);
  assert.equal(lib.mfilter_initInfoStore(cell), 0);
  const h = lib.readPointer(cell);
  assert.notEqual(h, 0);
  assert.equal(lib.mfilter_setInputImage(h, 2, 0, 0, 0, 0, 0, 0), -1);
  assert.match(lib.readString(lib.mfilter_getLastError(h)), /index/);
  assert.equal(lib.mfilter_releaseInfoStore(h), 0);
  lib.free(cell);
});

test('frames come back as { data, width, height } without ImageData; 0 and 1 are the inputs', async () => {
  const curtain = await createCurtain();
  // 20 columns: column 0 lies 10 from the centre, past the soft edge.
  const a = solid(20, 2, [10, 20, 30, 40]), b = solid(20, 2, [50, 60, 70, 80]);
  const first = curtain.compose(a, b, 0);
  assert.deepEqual([first.width, first.height, first.data.length], [20, 2, 160]);
  assert.ok(first.data instanceof Uint8ClampedArray);
  assert.deepEqual([...first.data.subarray(0, 4)], [10, 20, 30, 80]);  // byte 3 from input 1
  assert.deepEqual([...curtain.frame(1).data], [...b.data]);
  assert.deepEqual([...curtain.frame(7).data], [...b.data]);  // past the end: input 1
  curtain.release();
  curtain.release();  // twice is harmless
});

test('the library refuses: its message in a LorvantessimaError, and the instance recovers', async () => {
  const curtain = await Curtain.create();
  assert.throws(() => curtain.frame(0), (e) => e instanceof LorvantessimaError && e.entryPoint === 'mfilter_beginReadFrame');
  const a = solid(8, 4, [1, 2, 3, 4]);
  curtain.compose(a, solid(8, 4, [5, 6, 7, 8]), 0.5);
  assert.throws(() => curtain.compose(a, solid(9, 4, [5, 6, 7, 8]), 0.5), (e) =>
    e instanceof LorvantessimaError && e.entryPoint === 'mfilter_setInputImage' &&
    /other dimensions/.test(e.message));
  assert.throws(() => curtain.frame(0.5), LorvantessimaError);  // no frame from a refused picture
  assert.equal(curtain.compose(a, solid(8, 4, [9, 9, 9, 9]), 1).data[0], 9);
  curtain.release();
});

test('pictures the JavaScript side refuses before the library sees them', async () => {
  const curtain = await Curtain.create();
  const good = solid(4, 4, [0, 0, 0, 0]);
  const cases = [
    [{ data: [1, 2, 3, 4], width: 1, height: 1 }, TypeError],
    [{ data: new Float32Array(4), width: 1, height: 1 }, TypeError],
    [{ data: new Uint8Array(63), width: 4, height: 4 }, RangeError],
    [{ data: new Uint8Array(64), width: 4, height: 4, stride: 20 }, RangeError],
    [{ data: new Uint8Array(64), width: 4, height: 4, stride: -20 }, RangeError],
    [{ data: new Uint8Array(64), width: 4.5, height: 4 }, RangeError],
    [{ data: new Uint8Array(64), width: -4, height: 4 }, RangeError],
  ];
  for (const [picture, kind] of cases) {
    assert.throws(() => curtain.compose(picture, good, 0), kind, JSON.stringify(picture.width));
    assert.throws(() => curtain.compose(good, picture, 0), kind);
  }
  curtain.release();
});

test('bottom-up and padded strides read the rows the library is told', async () => {
  const curtain = await Curtain.create();
  // Two rows of 12 pixels, the top one red, the bottom one blue, stored
  // bottom-up with 8 bytes of padding; column 0 is far from the soft edge.
  const width = 12, stride = width * 4 + 8;
  const data = new Uint8Array(stride + width * 4);
  for (let x = 0; x < width; ++x) {
    data.set([0, 0, 255, 255], 4 * x);            // bottom row, first in memory
    data.set([255, 0, 0, 255], stride + 4 * x);   // top row
  }
  const frame = curtain.compose({ data, width, height: 2, stride: -stride }, solid(width, 2, [0, 0, 0, 255]), 0);
  assert.deepEqual([...frame.data.subarray(0, 4)], [255, 0, 0, 255]);
  assert.deepEqual([...frame.data.subarray(width * 4, width * 4 + 4)], [0, 0, 255, 255]);
  curtain.release();
});

test('memory that grows between frames leaves the frames right', async () => {
  const curtain = await Curtain.create();
  for (const [width, height] of [[64, 36], [1920, 1080], [3840, 2160], [64, 36]]) {
    const b = solid(width, height, [7, 8, 9, 10]);
    const frame = curtain.compose(solid(width, height, [1, 2, 3, 4]), b, 1);
    assert.equal(frame.data.length, width * height * 4);
    assert.deepEqual([...frame.data.subarray(frame.data.length - 4)], [7, 8, 9, 10], `${width}x${height}`);
  }
  curtain.release();
});

test('arguments that are no time, duration, size, stride or target are refused, naming what was passed', async () => {
  const curtain = await Curtain.create();
  const a = solid(8, 2, [1, 2, 3, 255]), b = solid(8, 2, [4, 5, 6, 255]);
  curtain.setPictures(a, b);
  const refused = [
    ['setDuration(Infinity)', () => curtain.setDuration(Infinity), RangeError],
    ['setDuration(-Infinity)', () => curtain.setDuration(-Infinity), RangeError],
    ['setDuration(NaN)', () => curtain.setDuration(NaN), RangeError],
    ['setDuration(0)', () => curtain.setDuration(0), RangeError],
    ['setDuration(-1)', () => curtain.setDuration(-1), RangeError],
    ['setDuration("2")', () => curtain.setDuration('2'), TypeError],
    ['setDuration()', () => curtain.setDuration(), TypeError],
    ['frame()', () => curtain.frame(), TypeError],
    ['frame(undefined)', () => curtain.frame(undefined), TypeError],
    ['frame("abc")', () => curtain.frame('abc'), TypeError],
    ['frame("0.5")', () => curtain.frame('0.5'), TypeError],
    ['frame(null)', () => curtain.frame(null), TypeError],
    ['frame(NaN)', () => curtain.frame(NaN), RangeError],
    ['compose(a, b, "abc")', () => curtain.compose(a, b, 'abc'), TypeError],
    ['frameInto(output)', () => curtain.frameInto(curtain.output), TypeError],
    ['frameInto(array of another size)', () => curtain.frameInto(new Uint8ClampedArray(63), 0), RangeError],
    ['frameInto(frame of another size)', () => curtain.frameInto({ data: new Uint8ClampedArray(64), width: 4, height: 4 }, 0), RangeError],
    ['frameInto(Float32Array)', () => curtain.frameInto(new Float32Array(64), 0), TypeError],
    ['frameInto(undefined)', () => curtain.frameInto(undefined, 0), TypeError],
    ['setSize(-1, 2)', () => curtain.setSize(-1, 2), RangeError],
    ['setSize(2.5, 2)', () => curtain.setSize(2.5, 2), RangeError],
    ['setSize("8", 2)', () => curtain.setSize('8', 2), TypeError],
    ['a stride of part pixels', () => curtain.setPictures({ ...a, data: new Uint8Array(64), stride: 34 }, b), RangeError],
    ['a stride of part pixels, bottom-up', () => curtain.setPictures(a, { ...b, data: new Uint8Array(64), stride: -34 }), RangeError],
    ['a stride as text', () => curtain.setPictures({ ...a, stride: '32' }, b), TypeError],
  ];
  for (const [what, call, kind] of refused)
    assert.throws(call, (e) => e instanceof kind && e.message.length > 0, what);
  // Nothing refused changed the instance: the same pictures, duration 1.
  assert.equal(curtain.duration, 1);
  assert.deepEqual([...curtain.frame(1).data], [...b.data]);
  assert.deepEqual([...curtain.frame(0).data.subarray(0, 4)], [1, 2, 3, 255]);
  // Times outside 0 ... duration are the library's to clamp, infinities too.
  assert.deepEqual([...curtain.frame(Infinity).data], [...b.data]);
  assert.deepEqual([...curtain.frame(-Infinity).data], [...curtain.frame(0).data]);
  curtain.release();
  assert.throws(() => curtain.frame(0), (e) => e instanceof LorvantessimaError && /released/.test(e.message));
  assert.throws(() => curtain.setPictures(a, b), LorvantessimaError);
});

test('pictures written in place and frames composed into the module\'s output: no copy, and they stay right as memory grows', async () => {
  const library = await loadLibrary();
  const curtain = new Curtain(library);
  assert.throws(() => curtain.inputs, LorvantessimaError);  // no size yet
  curtain.setSize(16, 2);
  const [curtains, stage] = curtain.inputs;
  assert.ok(curtains instanceof Uint8ClampedArray && curtains.length === 128);
  assert.equal(curtains.buffer, library.heap.buffer);  // a view, not a copy
  assert.ok(curtains.every((v) => v === 0) && stage.every((v) => v === 0));
  curtains.fill(200);
  stage.fill(50);
  const output = curtain.output;
  assert.equal(curtain.frameInto(output, 1), output);
  assert.equal(output.data.buffer, library.heap.buffer);
  assert.ok(output.data.every((v) => v === 50));
  assert.equal(curtain.output, output);  // the same object frame after frame
  stage[0] = 51;                         // changed between frames: the next frame sees it
  curtain.frameInto(output, 1);
  assert.equal(output.data[0], 51);
  assert.equal(curtain.frameInto(output, 0).data[0], 200);

  // Frames, pictures and durations after the size take no memory: the
  // module's memory never grows under them.
  const before = library.heap.buffer;
  for (let i = 0; i < 200; ++i) {
    curtain.setDuration(1 + i / 7);
    curtain.setPictures(solid(16, 2, [i, 1, 2, 3]), solid(16, 2, [4, 5, 6, i]));
    curtain.frameInto(output, i / 100);
    curtain.frameInto(new Uint8ClampedArray(128), i / 50);
  }
  assert.equal(library.heap.buffer, before);
  curtain.setDuration(1);
  curtains.fill(200);
  stage.fill(50);
  stage[0] = 51;

  // Another instance on the same library grows the memory: the views are
  // made anew and read the same pictures.
  const other = new Curtain(library);
  other.setSize(2048, 2048);
  assert.notEqual(library.heap.buffer, output.data.buffer);
  const [again] = curtain.inputs;
  assert.equal(again.buffer, library.heap.buffer);
  assert.equal(again[5], 200);
  const target = new Uint8ClampedArray(128);
  assert.equal(curtain.frameInto(target, 1), target);
  assert.equal(target[0], 51);
  assert.equal(curtain.frameInto(curtain.output, 1).data[0], 51);
  // setPictures at the size already set writes the same views.
  curtain.setPictures(solid(16, 2, [9, 9, 9, 9]), solid(16, 2, [8, 8, 8, 8]));
  assert.equal(curtain.inputs[0][0], 9);
  other.release();
  curtain.release();
});

test('the package\'s other forms: require(), the single file with the .wasm inlined, and the project\'s version', async () => {
  const { createRequire } = await import('node:module');
  const { mkdtemp, mkdir, readFile, rm, symlink, writeFile } = await import('node:fs/promises');
  const os = await import('node:os');
  // The package installed by name, so that its exports map is what resolves.
  const project = await mkdtemp(`${os.tmpdir()}/lorvantessima-install-`);
  await mkdir(`${project}/node_modules`);
  await symlink(packageDir, `${project}/node_modules/lorvantessima`, 'dir');
  await writeFile(`${project}/uses.mjs`, "export * as plain from 'lorvantessima';\n" +
    "export * as single from 'lorvantessima/single-file';\n");
  const require = createRequire(`${project}/uses.cjs`);
  const common = require('lorvantessima');
  const { plain, single } = await import(pathToFileURL(`${project}/uses.mjs`));
  assert.equal(require.resolve('lorvantessima'), require.resolve(`${packageDir}/index.cjs`));
  assert.equal(plain.Curtain, Curtain);  // import takes index.js
  const a = solid(20, 3, [10, 20, 30, 40]), b = solid(20, 3, [50, 60, 70, 80]);
  const reference = await createCurtain();
  for (const [form, module] of [['require', common], ['single file', single]]) {
    assert.deepEqual(Object.keys(module).sort(), ['Curtain', 'LorvantessimaError', 'createCurtain', 'loadLibrary'], form);
    const curtain = await module.createCurtain();
    for (const t of [0, 0.3, 0.5, 1])
      assert.deepEqual([...curtain.compose(a, b, t).data], [...reference.compose(a, b, t).data], `${form} at ${t}`);
    assert.throws(() => curtain.compose(a, solid(21, 3, [0, 0, 0, 0]), 0),
      (e) => e instanceof module.LorvantessimaError && /other dimensions/.test(e.message), form);
    assert.throws(() => curtain.setDuration(NaN), RangeError, form);
    curtain.release();
  }
  reference.release();
  const manifest = JSON.parse(await readFile(`${packageDir}/package.json`, 'utf8'));
  assert.equal(manifest.version, process.env.LORVANTESSIMA_PROJECT_VERSION);
  await rm(project, { recursive: true, force: true });
});

test('shapes: options at creation, setShape, every refused option, and what down costs in views', async () => {
  const library = await loadLibrary();
  const a = solid(20, 2, [10, 20, 30, 40]), b = solid(20, 2, [50, 60, 70, 80]);
  // Refused before anything is made, each as its kind.
  const refused = [
    ['easing "bounce"', { easing: 'bounce' }, RangeError],
    ['easing "Linear"', { easing: 'Linear' }, RangeError],
    ['easing ""', { easing: '' }, RangeError],
    ['easing 1', { easing: 1 }, TypeError],
    ['easing null', { easing: null }, TypeError],
    ['closing 1', { closing: 1 }, TypeError],
    ['closing "true"', { closing: 'true' }, TypeError],
    ['down null', { down: null }, TypeError],
    ['a key that is no option', { direction: 'down' }, TypeError],
  ];
  for (const [what, shape, kind] of refused) {
    assert.throws(() => new Curtain(library, shape), kind, `new Curtain: ${what}`);
    // create's other options are the loader's: only the shape's are checked.
    if (!shape.direction) await assert.rejects(Curtain.create(shape), kind, `Curtain.create: ${what}`);
  }
  for (const shape of ['down', 1, true, null])
    assert.throws(() => new Curtain(library, shape), TypeError, `new Curtain(library, ${shape})`);

  // No shape is the library's own motion: the frames are the plain ones.
  const plain = new Curtain(library);
  assert.deepEqual(plain.shape, { easing: 'linear', closing: false, down: false });
  plain.setPictures(a, b);
  const curtain = await createCurtain({ easing: 'ease-in', closing: true });
  assert.deepEqual(curtain.shape, { easing: 'ease-in', closing: true, down: false });
  curtain.setPictures(a, b);
  // Closing: at 0 the old picture whole (the library's input 1, alpha
  // included), at the end the new one as the library's input 0 at time 0.
  assert.deepEqual([...curtain.frame(0).data], [...a.data]);
  assert.deepEqual([...curtain.frame(1).data.subarray(0, 4)], [50, 60, 70, 40]);  // byte 3 from the library's input 1

  // setShape changes the keys given; a refused one changes nothing.
  for (const [what, shape, kind] of refused)
    assert.throws(() => curtain.setShape(shape), kind, `setShape: ${what}`);
  assert.throws(() => curtain.setShape('down'), TypeError);
  assert.deepEqual(curtain.shape, { easing: 'ease-in', closing: true, down: false });
  curtain.setShape({ closing: false });
  assert.deepEqual(curtain.shape, { easing: 'ease-in', closing: false, down: false });
  curtain.setShape({ easing: 'linear' });
  for (const t of [0, 0.3, 0.5, 1])
    assert.deepEqual([...curtain.frame(t).data], [...plain.frame(t).data], `back to the plain shape at ${t}`);

  // Down: the frame turned back lies in a buffer of its own, beside the
  // inputs, which stay the caller's pictures as they are; setShape made new
  // views, and frames after it take no memory. Rows 0 and 19 of a picture
  // 20 high lie 10 from the centre row, past the soft edge.
  const tall = [solid(4, 20, [10, 20, 30, 40]), solid(4, 20, [50, 60, 70, 80])];
  curtain.setPictures(tall[0], tall[1]);
  const across = curtain.output;
  curtain.setShape({ down: true });
  const output = curtain.output;
  assert.notEqual(output, across);
  assert.equal(output.data.buffer, curtain.library.heap.buffer);
  assert.deepEqual([output.width, output.height], [4, 20]);
  // Pictures copied in are transposed for the first frame, and again once
  // one changes.
  assert.deepEqual([...curtain.frameInto(output, 0).data.subarray(0, 4)], [10, 20, 30, 80]);
  curtain.setPicture(0, solid(4, 20, [12, 22, 32, 42]));
  assert.deepEqual([...curtain.frameInto(output, 0).data.subarray(0, 4)], [12, 22, 32, 80]);
  curtain.setPictures(solid(4, 20, [13, 23, 33, 43]), tall[1]);
  assert.deepEqual([...curtain.frameInto(output, 0.2).data.subarray(0, 4)], [13, 23, 33, 80]);
  curtain.setPicture(0, tall[0]);
  const [curtains] = curtain.inputs;
  assert.deepEqual([...curtains.subarray(0, 4)], [10, 20, 30, 40]);
  const before = curtain.library.heap.buffer;
  for (let i = 0; i < 50; ++i) curtain.frameInto(output, i / 50);
  assert.equal(curtain.library.heap.buffer, before);
  assert.deepEqual([...curtain.frameInto(output, 0).data.subarray(0, 4)], [10, 20, 30, 80]);
  assert.deepEqual([...curtain.frameInto(output, 1).data], [...tall[1].data]);
  // Half open, the rows at the top and bottom are still the curtains', the
  // centre rows the stage's.
  const half = curtain.frameInto(output, 0.5).data;
  assert.deepEqual([...half.subarray(0, 4)], [10, 20, 30, 80]);
  assert.deepEqual([...half.subarray(10 * 16, 10 * 16 + 4)], [50, 60, 70, 80]);
  curtains[0] = 11;  // written in place: the next frame down sees it
  assert.equal(curtain.frameInto(output, 0).data[0], 11);
  curtain.setShape({ down: false });
  assert.equal(curtain.inputs[0][0], 11);
  plain.release();
  curtain.release();
  assert.throws(() => curtain.setShape({ down: true }), LorvantessimaError);
});
