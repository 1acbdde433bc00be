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
