// The WebAssembly build in Chromium: the frame table through both packages
// (SIMD128 and scalar) against the native library's hashes, and the page
// driven as a person would: pictures chosen, the slider moved, the canvas
// read back and compared with the library's frames, the PNG frames saved,
// pictures of another size fitted, a clip's rate found and its transition
// composed, a file that is no picture refused, and a
// 1920x1080 transition played through (its rate printed, not judged).
// The shape table (easing, closing, down) the same way, and the page's
// shape controls against the native frames of their shapes.
//   node browser_test.mjs SITE_DIR SCALAR_PACKAGE_DIR NATIVE_HASHES NATIVE_SHAPE_HASHES
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { compareHashes } from './compare_hashes.mjs';
import { frameHash } from './frame_cases.mjs';
import { parseShapeCases, splitNative } from './shape_cases.mjs';
import { startServer } from './static_server.mjs';
import { decodeOwnPng, opaqueNoisePicture } from './test_pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [siteDir, scalarDir, nativePath, nativeShapePath] = process.argv.slice(2);
if (!nativeShapePath) {
  console.error('usage: node browser_test.mjs SITE_DIR SCALAR_PACKAGE_DIR NATIVE_HASHES NATIVE_SHAPE_HASHES');
  process.exit(2);
}

let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) ++passed; else ++failed;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
}

const native = (await readFile(nativePath, 'utf8')).trim().split('\n');
const nativeShapes = splitNative(await readFile(nativeShapePath, 'utf8'));
const shapeTable = parseShapeCases(await readFile(path.join(here, 'shape_cases.txt'), 'utf8'));
const server = await startServer({ '/': siteDir, '/scalar/': scalarDir, '/tests/': here });
const chromium = await launchChromium();
const scratch = await mkdtemp(path.join(os.tmpdir(), 'lorvantessima-page-'));
try {
  const page = await chromium.browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  await page.goto(server.url, { waitUntil: 'load' });
  await page.evaluate(() => window.curtainPage.ready);

  // 1. The frame table in the browser, both builds.
  for (const [what, pkg] of [['SIMD128', 'lorvantessima/index.js'], ['scalar', 'scalar/index.js'],
    ['SIMD128 single file', 'lorvantessima/lorvantessima-single-file.mjs']]) {
    const ways = await page.evaluate(async (pkgUrl) => {
      const { Curtain, loadLibrary } = await import(pkgUrl);
      const cases = await import('/tests/frame_cases.mjs');
      const table = cases.parseCases(await (await fetch('/tests/frame_cases.txt')).text());
      const library = await loadLibrary();
      return cases.WAYS.map((way) => [way, cases.composeCases(Curtain, library, table, way)]);
    }, '/' + pkg);
    for (const [way, lines] of ways)
      check(`Chromium, ${what} build, ${way}: every frame of the table equals the native library's`,
        compareHashes(`Chromium, ${what}, ${way}`, lines, native));
  }

  // 1a. The shape table in the browser: the curves of the module's own
  // code, and the shaped frames of both builds and the single file, each
  // way, and through CurtainWorker.
  const shaped = await page.evaluate(async () => {
    const { parseShapeCases, composeShapeCases, composeShapeCasesInWorker, curveLines, WAYS } = await import('/tests/shape_cases.mjs');
    const { progress, cases } = parseShapeCases(await (await fetch('/tests/shape_cases.txt')).text());
    const results = [['the curves', curveLines(await import('/lorvantessima/shape.js'), progress)]];
    for (const [what, pkg] of [['SIMD128', '/lorvantessima/index.js'], ['scalar', '/scalar/index.js'],
      ['SIMD128 single file', '/lorvantessima/lorvantessima-single-file.mjs']]) {
      const { Curtain, loadLibrary } = await import(pkg);
      const library = await loadLibrary();
      for (const way of WAYS) results.push([`${what} build, ${way}`, composeShapeCases(Curtain, library, cases, way)]);
    }
    const { CurtainWorker } = await import('/lorvantessima/index.js');
    results.push(['CurtainWorker', await composeShapeCasesInWorker(CurtainWorker, cases)]);
    // The worker's refusals: before a worker starts, and before a shape
    // is sent; the shape it keeps is the last one taken.
    const kind = (promise) => promise.then(() => 'accepted', (e) => e.name);
    const worker = await CurtainWorker.create({ down: true });
    const refused = {
      'create({ easing: "bounce" })': await kind(CurtainWorker.create({ easing: 'bounce' })),
      'create({ closing: "yes" })': await kind(CurtainWorker.create({ closing: 'yes' })),
      'setShape({ easing: "ease" })': await kind(worker.setShape({ easing: 'ease' })),
      'setShape({ down: 1 })': await kind(worker.setShape({ down: 1 })),
      'setShape({ across: true })': await kind(worker.setShape({ across: true })),
      'setShape(null)': await kind(worker.setShape(null)),
    };
    await worker.setShape({ easing: 'ease-in' });
    const kept = worker.shape;
    worker.release();
    return { results, refused, kept };
  });
  check('Chromium: CurtainWorker refuses a shape as Curtain does, each option as its kind, and keeps the last one taken',
    JSON.stringify(shaped.refused) === JSON.stringify({ 'create({ easing: "bounce" })': 'RangeError',
      'create({ closing: "yes" })': 'TypeError', 'setShape({ easing: "ease" })': 'RangeError', 'setShape({ down: 1 })': 'TypeError',
      'setShape({ across: true })': 'TypeError', 'setShape(null)': 'TypeError' }) &&
    JSON.stringify(shaped.kept) === JSON.stringify({ easing: 'ease-in', closing: false, down: true }),
    JSON.stringify([shaped.refused, shaped.kept]));
  for (const [what, lines] of shaped.results)
    check(`Chromium, shapes, ${what}: equal to the native library's and lorvantessima_shape.h's`,
      compareHashes(`Chromium, shapes, ${what}`, lines, what === 'the curves' ? nativeShapes.curves : nativeShapes.frames));

  // 1b. The same table off the page's thread (CurtainWorker) and through
  // WebCodecs (VideoFrames in and out), the SIMD128 build.
  const offThread = await page.evaluate(async () => {
    const { Curtain, CurtainWorker, loadLibrary } = await import('/lorvantessima/index.js');
    const cases = await import('/tests/frame_cases.mjs');
    const { composeCasesInWorker, composeCasesThroughVideoFrames } = await import('/tests/worker_cases.mjs');
    const table = cases.parseCases(await (await fetch('/tests/frame_cases.txt')).text());
    const library = await loadLibrary();
    return [['CurtainWorker', await composeCasesInWorker(CurtainWorker, Curtain, library, table)],
      ['VideoFrame in and out', await composeCasesThroughVideoFrames(Curtain, library, table)]];
  });
  for (const [way, lines] of offThread)
    check(`Chromium, ${way}: every frame of the table equals the native library's`,
      compareHashes(`Chromium, ${way}`, lines, native));

  // 1c. The worker's and WebCodecs' other ways: an ImageBitmap and a canvas
  // as inputs, the worker drawing on a transferred canvas, its refusals as
  // the kinds they are, and frames out encoded by a VideoEncoder.
  const more = await page.evaluate(async () => {
    const { Curtain, CurtainWorker, LorvantessimaError } = await import('/lorvantessima/index.js');
    const { frameHash, noise } = await import('/tests/frame_cases.mjs');
    const width = 96, height = 54, bytes = width * height * 4;
    const opaque = (seed) => { const d = noise(bytes, seed); for (let i = 3; i < bytes; i += 4) d[i] = 255; return new ImageData(new Uint8ClampedArray(d.buffer), width, height); };
    const [a, b] = [opaque(7), opaque(8)];
    const reference = await Curtain.create();
    reference.setPictures(a, b);
    const want = [0, 0.3, 0.5, 1].map((t) => frameHash(reference.frame(t).data));
    const result = {};

    // ImageBitmap and canvas sources, on the page.
    const curtain = await Curtain.create();
    const canvas = document.createElement('canvas');
    canvas.width = width; canvas.height = height;
    canvas.getContext('2d').putImageData(b, 0, 0);
    await curtain.setSources(await createImageBitmap(a, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' }), canvas);
    result.bitmapAndCanvas = [0, 0.3, 0.5, 1].map((t) => frameHash(curtain.frameInto(curtain.output, t).data)).join() === want.join();
    result.sourceRefused = await curtain.setSources({}, canvas).then(() => 'accepted', (e) => e.name);

    // A VideoFrame whose coded picture is larger than what it shows (as a
    // decoder's 1920x1090 for 1080p): the visible rectangle is the input,
    // copied by WebCodecs with its alpha as it is (a canvas would
    // premultiply it).
    const translucent = new ImageData(new Uint8ClampedArray(noise(bytes, 9).buffer), width, height);
    reference.setPictures(translucent, b);
    const wantTranslucent = [0, 0.3, 0.5, 1].map((t) => frameHash(reference.frame(t).data)).join();
    const coded = new Uint8Array((width + 10) * (height + 6) * 4);
    for (let y = 0; y < height; ++y)
      coded.set(translucent.data.subarray(y * width * 4, (y + 1) * width * 4), ((y + 4) * (width + 10) + 6) * 4);
    const padded = new VideoFrame(coded, { format: 'RGBA', codedWidth: width + 10, codedHeight: height + 6,
      visibleRect: { x: 6, y: 4, width, height }, timestamp: 0 });
    const bFrame = new VideoFrame(b.data, { format: 'RGBA', codedWidth: width, codedHeight: height, timestamp: 0 });
    await curtain.setSources(padded, bFrame);
    padded.close(); bFrame.close();
    result.visibleRect = [0, 0.3, 0.5, 1].map((t) => frameHash(curtain.frameInto(curtain.output, t).data)).join() === wantTranslucent;

    // The worker drawing on a canvas the page handed over: what the page's
    // canvas then shows, read back through another canvas.
    const worker = await CurtainWorker.create();
    await worker.setPictures(a, b);
    const shown = document.createElement('canvas');
    shown.width = width; shown.height = height;
    await worker.attachCanvas(shown.transferControlToOffscreen());
    await worker.draw(0.3);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const copy = new OffscreenCanvas(width, height).getContext('2d');
    copy.drawImage(shown, 0, 0);
    result.drawn = frameHash(copy.getImageData(0, 0, width, height).data) === want[1];

    // Sources moved to the worker: a VideoFrame and an ImageBitmap.
    await worker.setSources(new VideoFrame(a.data, { format: 'RGBA', codedWidth: width, codedHeight: height, timestamp: 0 }),
      await createImageBitmap(b, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' }));
    result.workerSources = frameHash((await worker.frame(0.5)).data) === want[2];

    // Refusals, as the kinds they are, from both sides of the thread.
    const kind = (promise) => promise.then(() => 'accepted', (e) => `${e.name}${e instanceof LorvantessimaError ? ' (' + e.entryPoint + ')' : ''}`);
    result.refused = {
      'frame("abc")': await kind(worker.frame('abc')),
      'setDuration(Infinity)': await kind(worker.setDuration(Infinity)),
      'setPictures(8x4 and 9x4)': await kind(worker.setPictures({ data: new Uint8Array(128), width: 8, height: 4 }, { data: new Uint8Array(144), width: 9, height: 4 })),
      'frame after that': await kind(worker.frame(0.5)),
    };
    worker.release();
    result.released = await kind(worker.frame(0));

    // Frames out to a VideoEncoder (VP8): every frame is encoded.
    const chunks = [];
    const encoder = new VideoEncoder({ output: (chunk) => chunks.push(chunk.type), error: (e) => { result.encodeError = e.message; } });
    encoder.configure({ codec: 'vp8', width, height, bitrate: 1e6, framerate: 25 });
    for (let k = 0; k <= 25; ++k) {
      const frame = curtain.videoFrame(k / 25, { timestamp: k * 40000, duration: 40000 });
      encoder.encode(frame, { keyFrame: k === 0 });
      frame.close();
    }
    await encoder.flush();
    encoder.close();
    result.encoded = chunks.length;

    // Decoded, curtained and encoded with no canvas between: a VideoDecoder's
    // frames (I420) as the inputs, in the worker and on the page alike, and
    // the frames out to a VideoEncoder again.
    const encodedPictures = [];
    const pictureEncoder = new VideoEncoder({ output: (chunk) => encodedPictures.push(chunk), error: (e) => { result.decodeError = e.message; } });
    pictureEncoder.configure({ codec: 'vp8', width, height, bitrate: 2e6 });
    for (const [i, picture] of [a, b].entries()) {
      const frame = new VideoFrame(picture.data, { format: 'RGBA', codedWidth: width, codedHeight: height, timestamp: i * 40000 });
      pictureEncoder.encode(frame, { keyFrame: true });
      frame.close();
    }
    await pictureEncoder.flush();
    pictureEncoder.close();
    const decoded = [];
    const decoder = new VideoDecoder({ output: (frame) => decoded.push(frame), error: (e) => { result.decodeError = e.message; } });
    decoder.configure({ codec: 'vp8', codedWidth: width, codedHeight: height });
    for (const chunk of encodedPictures) decoder.decode(chunk);
    await decoder.flush();
    decoder.close();
    result.decodedFormat = decoded[0]?.format;
    const onPage = await Curtain.create();
    await onPage.setSources(decoded[0], decoded[1]);
    const pageHashes = [0, 0.5, 1].map((t) => frameHash(onPage.frameInto(onPage.output, t).data));
    const inWorker = await CurtainWorker.create();
    await inWorker.setSources(decoded[0].clone(), decoded[1].clone());
    const workerHashes = [];
    for (const t of [0, 0.5, 1]) workerHashes.push(frameHash((await inWorker.frame(t)).data));
    inWorker.release();
    const reencoded = [];
    const again = new VideoEncoder({ output: (chunk) => reencoded.push(chunk.type), error: (e) => { result.decodeError = e.message; } });
    again.configure({ codec: 'vp8', width, height, bitrate: 2e6 });
    for (let k = 0; k < 3; ++k) {
      const frame = onPage.videoFrame(k / 2, { timestamp: k * 40000 });
      again.encode(frame, { keyFrame: k === 0 });
      frame.close();
    }
    await again.flush();
    again.close();
    decoded.forEach((frame) => frame.close());
    onPage.release();
    result.chain = { sameInWorker: pageHashes.join() === workerHashes.join(), distinct: new Set(pageHashes).size === 3,
      reencoded: reencoded.length };
    curtain.release();
    reference.release();
    return result;
  });
  check('Chromium: an ImageBitmap and a canvas as inputs give the frames of their pixels', more.bitmapAndCanvas);
  check('Chromium: a source that is none is a TypeError', more.sourceRefused === 'TypeError', more.sourceRefused);
  check('Chromium: a VideoFrame larger than what it shows gives the frames of its visible rectangle', more.visibleRect);
  check('Chromium: the worker draws the library\'s frame on a canvas handed to it', more.drawn);
  check('Chromium: a VideoFrame and an ImageBitmap moved to the worker give the frames of their pixels', more.workerSources);
  check('Chromium: the worker refuses as the page does (TypeError, RangeError, the library\'s LorvantessimaError), and after release',
    JSON.stringify(more.refused) === JSON.stringify({ 'frame("abc")': 'TypeError', 'setDuration(Infinity)': 'RangeError',
      'setPictures(8x4 and 9x4)': 'LorvantessimaError (mfilter_setInputImage)', 'frame after that': 'LorvantessimaError (mfilter_beginReadFrame)' }) &&
    more.released === 'LorvantessimaError (frame)', JSON.stringify(more));
  check('Chromium: 26 frames out as VideoFrames are encoded by a VideoEncoder', more.encoded === 26 && !more.encodeError,
    `${more.encoded} chunks ${more.encodeError ?? ''}`);
  check('Chromium: a VideoDecoder\'s frames curtained (the same frames in the worker as on the page) and encoded again',
    more.chain?.sameInWorker && more.chain.distinct && more.chain.reencoded === 3 && !more.decodeError,
    `${more.decodedFormat} ${JSON.stringify(more.chain)} ${more.decodeError ?? ''}`);

  // The expected frames: the package under node, on the same pixels.
  const { Curtain } = await import(pathToFileURL(path.join(siteDir, 'lorvantessima/index.js')));
  const nodeCurtain = await Curtain.create();
  const expectedHash = (a, b, time, duration) => {
    nodeCurtain.setDuration(duration);
    return frameHash(nodeCurtain.compose(a, b, time).data);
  };
  const writePicture = async (name, picture) => {
    const file = path.join(scratch, name);
    await writeFile(file, picture.png);
    return file;
  };
  const choose = async (index, file) => {
    const before = await page.$eval(`#name${index}`, (e) => e.textContent);
    await (await page.$(`#file${index}`)).uploadFile(file);
    await page.waitForFunction((i, was) => document.getElementById(`name${i}`).textContent !== was ||
      document.getElementById('message').textContent !== '', {}, index, before);
    await page.evaluate(async () => { await window.curtainPage.idle(); await window.curtainPage.idle(); });
  };
  const canvasHash = () => page.evaluate(async () => {
    const { frameHash } = await import('/tests/frame_cases.mjs');
    const canvas = document.getElementById('canvas');
    return frameHash(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  const moveSlider = async (k) => {
    await page.evaluate((value) => {
      const slider = document.getElementById('progress');
      slider.value = String(value);
      slider.dispatchEvent(new Event('input'));
    }, k);
    await page.evaluate(async () => { await window.curtainPage.idle(); });
  };

  check('page: the page composes in a worker (CurtainWorker)', await page.evaluate(() => window.curtainPage.where()) === 'worker');

  // 2. Two pictures of one size: the slider's frames are the library's.
  const a = opaqueNoisePicture(320, 180, 101), b = opaqueNoisePicture(320, 180, 102);
  await choose(0, await writePicture('curtain.png', a));
  await choose(1, await writePicture('stage.png', b));
  const timing = await page.evaluate(() => { const t = window.curtainPage.timing(); return { frames: t.frames, fps: 25 }; });
  check('page: 1 s at 25 fps is 26 frames', timing.frames === 26, `${timing.frames}`);
  for (const k of [0, 1, 7, 13, 24, 25]) {
    await moveSlider(k);
    const time = k === 25 ? 1 : k / 25;
    const [got, want] = [await canvasHash(), expectedHash(a, b, time, 1)];
    check(`page: slider at frame ${k} shows the library's frame`, got === want, `${got} against ${want}`);
  }

  // A small input is shown scaled up to the player's width, in its shape.
  const shown = await page.$eval('#canvas', (e) => ({ width: e.clientWidth, height: e.clientHeight,
    player: e.parentElement.clientWidth }));
  check('page: a 320x180 input fills the player\'s width, 16:9', shown.width === shown.player && shown.width > 320 &&
    Math.abs(shown.width / shown.height - 16 / 9) < 0.02, JSON.stringify(shown));

  // 3. The PNG frames saved: every frame, exactly the library's bytes;
  // while they are made the page says so, frame by frame.
  const zipBase64 = await page.evaluate(async () => {
    const said = [];
    const status = document.getElementById('status');
    new MutationObserver(() => said.push(status.textContent)).observe(status, { childList: true, characterData: true, subtree: true });
    const blob = await window.curtainPage.pngFrames();
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.savingSaid = said;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const said = await page.evaluate(() => window.savingSaid);
  check('page: saving frames says "saving frame k of 26" as it goes, nothing after',
    said.includes('saving frame 1 of 26…') && said.includes('saving frame 26 of 26…') && said.at(-1) === '',
    JSON.stringify(said.slice(0, 3)));
  const zip = Buffer.from(zipBase64, 'base64');
  const entries = [];
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50;) {
    const size = zip.readUInt32LE(at + 18), nameLength = zip.readUInt16LE(at + 26);
    entries.push({ name: zip.toString('utf8', at + 30, at + 30 + nameLength),
                   bytes: zip.subarray(at + 30 + nameLength, at + 30 + nameLength + size) });
    at += 30 + nameLength + size;
  }
  let framesEqual = entries.length === 26;
  for (let k = 0; k < entries.length && framesEqual; ++k) {
    const frame = await decodeOwnPng(entries[k].bytes);
    framesEqual = entries[k].name === `frame-${String(k).padStart(4, '0')}.png` &&
      frameHash(frame.data) === expectedHash(a, b, k === 25 ? 1 : k / 25, 1);
  }
  check('page: the saved PNG frames are the library\'s 26 frames, byte for byte', framesEqual,
    `${entries.length} files`);

  // 3b. The shape controls: the slider's frames with each option alone,
  // and the saved PNG frames with all three, are the native library's
  // frames of that shape (shape_cases.txt's page_ cases).
  const nativeShapeHash = new Map(nativeShapes.frames.map((line) => {
    const [name, time, hash] = line.split(' ');
    return [`${name} ${time}`, hash];
  }));
  const setControls = (values) => page.evaluate(async (v) => {
    for (const [id, value] of Object.entries(v)) {
      const control = document.getElementById(id);
      if (control.value === value) continue;
      control.value = value;
      control.dispatchEvent(new Event('change'));
    }
    await window.curtainPage.idle();
    await window.curtainPage.idle();
  }, values);
  const plainControls = { easing: 'linear', motion: 'opening', split: 'across' };
  const pageTimes = shapeTable.cases.find((c) => c.name === 'page_ease_in_out').times;
  for (const [name, controls] of [['page_ease_in_out', { easing: 'ease-in-out' }], ['page_closing', { motion: 'closing' }],
    ['page_down', { split: 'down' }]]) {
    await setControls({ ...plainControls, ...controls });
    const wrong = [];
    for (const [k, time] of [0, 1, 7, 13, 24, 25].map((k, i) => [k, pageTimes[i]])) {
      await moveSlider(k);
      const [got, want] = [await canvasHash(), nativeShapeHash.get(`${name} ${time}`)];
      if (got !== want || !want) wrong.push(`frame ${k}: ${got} against ${want}`);
    }
    check(`page: with ${JSON.stringify(controls)} the slider's frames 0, 1, 7, 13, 24 and 25 are the native library's of that shape`,
      wrong.length === 0, wrong.join('; '));
  }
  await setControls({ easing: 'ease-out', motion: 'closing', split: 'down' });
  const shapedZip = Buffer.from(await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await window.curtainPage.pngFrames()).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64');
  const allTimes = shapeTable.cases.find((c) => c.name === 'page_ease_out_closing_down').times;
  const shapedWrong = [];
  let shapedCount = 0;
  for (let at = 0; shapedZip.readUInt32LE(at) === 0x04034b50; ++shapedCount) {
    const size = shapedZip.readUInt32LE(at + 18), nameLength = shapedZip.readUInt16LE(at + 26);
    const frame = await decodeOwnPng(shapedZip.subarray(at + 30 + nameLength, at + 30 + nameLength + size));
    const want = nativeShapeHash.get(`page_ease_out_closing_down ${allTimes[shapedCount]}`);
    if (frameHash(frame.data) !== want) shapedWrong.push(shapedCount);
    at += 30 + nameLength + size;
  }
  check('page: eased, closing and down, the saved PNG frames are the native library\'s 26 frames of that shape',
    shapedCount === 26 && shapedWrong.length === 0, `${shapedCount} files, frames ${shapedWrong.join(', ') || 'none'} differ`);
  await setControls(plainControls);
  await moveSlider(7);
  check('page: back to linear, opening, across, the slider\'s frame is the plain curtain\'s again',
    await canvasHash() === expectedHash(a, b, 7 / 25, 1));

  // The video saved: a WebM that the ffmpeg CLI decodes, of about the
  // transition's length (MediaRecorder takes the canvas as it plays).
  const webmBase64 = await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await window.curtainPage.recordVideo()).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const webm = path.join(scratch, 'curtain.webm');
  await writeFile(webm, Buffer.from(webmBase64, 'base64'));
  let decoded = '';
  try {
    decoded = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
      'stream=codec_name,width,height,nb_read_frames', '-of', 'csv=p=0', webm], { encoding: 'utf8' }).trim();
  } catch (error) {
    decoded = `ffprobe failed: ${error.message.split('\n')[0]}`;
  }
  const [codec, videoWidth, videoHeight, videoFrames] = decoded.split(',');
  const videoWay = await page.evaluate(() => window.curtainPage.videoWay());
  check('page: the saved video is a WebM of the frame\'s size that decodes',
    /^vp[89]$/.test(codec) && videoWidth === '320' && videoHeight === '180' && Number(videoFrames) >= 10, decoded);
  // Encoded by WebCodecs (where Chromium has it): every frame, at its time.
  let frameTimes = '';
  if (videoWay === 'WebCodecs') {
    frameTimes = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=pts_time',
      '-of', 'csv=p=0', webm], { encoding: 'utf8' }).trim().split('\n').map(Number).join();
  }
  const wantTimes = Array.from({ length: 26 }, (_, k) => Math.round(k * 40) / 1000).join();
  // Its pictures are the transition's, in order: each decoded frame lies
  // nearer the library's frame of its time than any other of the 26.
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', webm, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 26 });
  const frameBytes = 320 * 180 * 4;
  const library = Array.from({ length: 26 }, (_, k) => {
    nodeCurtain.setDuration(1);
    return nodeCurtain.compose(a, b, k === 25 ? 1 : k / 25).data;
  });
  const distance = (x, y) => { let sum = 0; for (let i = 0; i < x.length; i += 4) sum += Math.abs(x[i] - y[i]) + Math.abs(x[i + 1] - y[i + 1]) + Math.abs(x[i + 2] - y[i + 2]); return sum; };
  let inOrder = raw.length === 26 * frameBytes;
  for (let k = 0; k < 26 && inOrder; k += 5) {
    const got = raw.subarray(k * frameBytes, (k + 1) * frameBytes);
    const distances = library.map((frame) => distance(got, frame));
    inOrder = distances.indexOf(Math.min(...distances)) === k;
  }
  check('page: the video\'s frames are the library\'s frames, in order', inOrder, `${raw.length / frameBytes} frames decoded`);
  check('page: the video is encoded by WebCodecs, all 26 frames at k / 25 s',
    videoWay === 'WebCodecs' && Number(videoFrames) === 26 && frameTimes === wantTimes, `${videoWay}: ${decoded}; ${frameTimes}`);

  // The video with a shape set: its pictures are that shape's frames, in
  // order, each nearer its own frame than the plain curtain's of its time
  // wherever the two differ. (Not the last frames: eased out, they lie
  // under a row apart, closer than the encoder keeps noise.)
  const videoShape = { easing: 'ease-out', closing: true, down: true };
  await setControls({ easing: 'ease-out', motion: 'closing', split: 'down' });
  const shapedWebm = path.join(scratch, 'curtain-shaped.webm');
  await writeFile(shapedWebm, Buffer.from(await page.evaluate(async () => {
    const bytes = new Uint8Array(await (await window.curtainPage.recordVideo()).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }), 'base64'));
  await setControls(plainControls);
  const shapedRaw = execFileSync('ffmpeg', ['-v', 'error', '-i', shapedWebm, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 26 });
  nodeCurtain.setShape(videoShape);
  const shapedFrames = Array.from({ length: 26 }, (_, k) => nodeCurtain.compose(a, b, k === 25 ? 1 : k / 25).data);
  nodeCurtain.setShape({ easing: 'linear', closing: false, down: false });
  let shapedInOrder = shapedRaw.length === 26 * frameBytes;
  const shapedDetail = [];
  for (let k = 0; k <= 20 && shapedInOrder; k += 5) {
    const got = shapedRaw.subarray(k * frameBytes, (k + 1) * frameBytes);
    const distances = shapedFrames.map((frame) => distance(got, frame));
    const plainDistance = distance(got, library[k]), apart = distance(shapedFrames[k], library[k]);
    shapedInOrder = distances.indexOf(Math.min(...distances)) === k && (apart === 0 || distances[k] < plainDistance);
    shapedDetail.push(`${k}: nearest ${distances.indexOf(Math.min(...distances))}, ${distances[k]} against plain ${plainDistance}`);
  }
  check('page: eased, closing and down, the video\'s frames are that shape\'s frames, in order', shapedInOrder,
    `${shapedRaw.length / frameBytes} frames decoded; ${shapedDetail.join(', ')}`);

  // 4. A second picture of another shape, fitted to the first: at the last
  // frame (input 1 whole) pad shows bars, crop and stretch fill the frame.
  await choose(1, await writePicture('square.png', opaqueNoisePicture(200, 200, 103)));
  const columns = async () => page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const black = [];
    for (let x = 0; x < width; ++x) {
      let all = true;
      for (let y = 0; y < height && all; ++y) {
        const i = (y * width + x) * 4;
        all = data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0 && data[i + 3] === 255;
      }
      black.push(all);
    }
    return black;
  });
  const runs = (black) => {
    const first = black.indexOf(false), last = black.lastIndexOf(false);
    return { left: first, right: black.length - 1 - last, inside: black.slice(first, last + 1).every((v) => !v) };
  };
  const setFit = (fit) => page.evaluate(async (value) => {
    const select = document.getElementById('fit');
    select.value = value;
    select.dispatchEvent(new Event('change'));
    await window.curtainPage.idle();
  }, fit);
  await moveSlider(25);
  const pad = runs(await columns());
  // 200x200 into 320x180: scaled by 0.9 to 180x180, at x = (320 - 180) / 2.
  check('page: pad fits a square picture with black bars of 70 columns each side',
    pad.left === 70 && pad.right === 70 && pad.inside, JSON.stringify(pad));
  for (const fit of ['crop', 'stretch']) {
    await setFit(fit);
    const filled = runs(await columns());
    check(`page: ${fit} fills the frame`, filled.left === 0 && filled.right === 0 && filled.inside, JSON.stringify(filled));
  }
  await setFit('pad');

  // 5. A clip (VP9 in WebM, 25 fps, made by the ffmpeg CLI) as input 0:
  // its rate is found, and the last frame is input 1 whole.
  const clip = path.join(scratch, 'clip.webm');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25', '-t', '2',
    '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p', '-b:v', '1M', clip]);
  await choose(1, await writePicture('stage.png', b));
  await choose(0, clip);
  const clipState = await page.evaluate(() => ({
    fps: document.getElementById('fps').value, frames: window.curtainPage.timing().frames,
    name: document.getElementById('name0').textContent }));
  check('page: a 25 fps clip sets the rate to 25', clipState.fps === '25' && clipState.frames === 26,
    JSON.stringify(clipState));
  await moveSlider(25);
  check('page: the clip\'s transition ends on input 1 whole', await canvasHash() === frameHash(b.data));
  // Closing and down on the clip: at the end the second picture has closed
  // over it as curtains from the top and the bottom, so every row away from
  // the centre row is the picture's own, and the rows at the centre are
  // still blended with the clip's frame (opening would show the picture
  // whole there; across, the centre columns of every row would be blended).
  await setControls({ easing: 'ease-in', motion: 'closing', split: 'down' });
  await moveSlider(25);
  const closedRows = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return Array.from(data);
  });
  const rowBytes = 320 * 4;
  const sameRows = (from, to) => closedRows.slice(from * rowBytes, to * rowBytes).every((v, i) => v === b.data[from * rowBytes + i]);
  check('page: a clip closed over by a picture, split down: the rows away from the centre are the picture\'s, the centre ones blended with the clip',
    sameRows(0, 80) && sameRows(100, 180) && !sameRows(89, 91));
  await setControls(plainControls);
  await moveSlider(5);
  const early = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) lit += data[i] + data[i + 1] + data[i + 2] > 0 ? 1 : 0;
    return lit / (data.length / 4);
  });
  check('page: early in the transition the clip\'s frame is on show', early > 0.5, `${(early * 100).toFixed(0)}% lit`);

  // The slider is the user's: twelve ArrowRight presses 20 ms apart, each
  // composing a clip's frame slower than the keys come (1920x1080, one key
  // frame: a seek decodes from the start), end on frame 12, every press
  // counted, and the canvas shows frame 12.
  const slowClip = path.join(scratch, 'slow.webm');
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=1920x1080:rate=25', '-t', '2',
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-g', '100', '-pix_fmt', 'yuv420p', '-b:v', '2M', slowClip]);
  await choose(0, slowClip);
  await moveSlider(0);
  await page.focus('#progress');
  const values = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('ArrowRight');
    values.push(await page.$eval('#progress', (e) => Number(e.value)));
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await page.evaluate(async () => { await window.curtainPage.idle(); await window.curtainPage.idle(); });
  const afterKeys = await page.evaluate(() => ({ value: document.getElementById('progress').value,
    shown: window.curtainPage.shown?.() ?? null, label: document.getElementById('frameLabel').textContent }));
  check('page: twelve fast ArrowRight presses on a clip move the slider 1, 2, ... 12 and show frame 12',
    values.join() === '1,2,3,4,5,6,7,8,9,10,11,12' && afterKeys.value === '12' && afterKeys.shown === 12 &&
    afterKeys.label === 'frame 12 of 25', `${values.join()} ${JSON.stringify(afterKeys)}`);
  const keysHash = await canvasHash();
  await page.evaluate(() => window.curtainPage.show(11));
  await page.evaluate(() => window.curtainPage.show(12));
  check('page: the canvas after the keys is frame 12 as composed on its own', keysHash === await canvasHash());
  check('page: composing never moved the slider', await page.$eval('#progress', (e) => e.value) === '12');

  // 5b. Rates: clips at 24, 25, 30, 50 and 60 fps (and 29.97 in MP4) made
  // by the ffmpeg CLI, in MP4 (H.264, which this Chromium plays; VP9 in MP4
  // where it does not) and in WebM (VP9, with millisecond timestamps). The
  // rate is measured from the frames' media times and taken for the
  // nearest common one: the fps field and the clip's line say it, and the
  // transition has 1 s x rate + 1 frames. While a clip is measured the
  // page says it is working.
  const h264 = await page.evaluate(() => document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E"'));
  console.log(`note: this Chromium ${h264 ? 'plays' : 'does not play'} H.264 in MP4`);
  const rateCases = [];
  for (const rate of ['24', '25', '30', '50', '60', '30000/1001'])
    for (const container of rate.includes('/') ? ['mp4'] : ['mp4', 'webm']) rateCases.push({ rate, container });
  for (const { rate, container } of rateCases) {
    const file = path.join(scratch, `rate-${rate.replace('/', '-')}.${container}`);
    const codec = container === 'webm' || !h264 ? ['-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8']
      : ['-c:v', 'libx264', '-preset', 'ultrafast'];
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc=size=160x90:rate=${rate}`, '-t', '2',
      ...codec, '-pix_fmt', 'yuv420p', '-b:v', '300k', file]);
    const before = await page.$eval('#name0', (e) => e.textContent);
    await (await page.$('#file0')).uploadFile(file);
    const busy = await page.waitForFunction(() => /measuring its frame rate/.test(document.getElementById('status').textContent) &&
      document.body.dataset.busy === 'true', { timeout: 20000 }).then(() => true, () => false);
    await page.waitForFunction((was) => document.getElementById('name0').textContent !== was, {}, before);
    await page.evaluate(async () => { await window.curtainPage.idle(); await window.curtainPage.idle(); });
    const got = await page.evaluate(() => ({ fps: document.getElementById('fps').value,
      frames: window.curtainPage.timing().frames, name: document.getElementById('name0').textContent,
      status: document.getElementById('status').textContent, busy: document.body.dataset.busy ?? null }));
    const [n, d = '1'] = rate.split('/');
    const want = Number(n) / Number(d);
    const label = `${+want.toFixed(3)} fps`;
    check(`page: a ${rate} fps ${container.toUpperCase()} clip is taken at ${+want.toFixed(3)} fps, "working" while measured`,
      Number(got.fps) === +want.toFixed(6) && got.frames === Math.round(want) + 1 && got.name.endsWith(label) &&
      busy && got.status === '' && got.busy === null, JSON.stringify(got));
  }

  // 6. A file that is neither a picture nor a clip: one line on the page,
  // nothing in the console.
  const notes = path.join(scratch, 'notes.txt');
  await writeFile(notes, 'not a picture\n');
  await choose(0, notes);
  const message = await page.$eval('#message', (e) => e.textContent);
  check('page: a text file is refused in one line naming it',
    message.startsWith('notes.txt: ') && !message.includes('\n'), JSON.stringify(message));
  check('page: nothing went to the console', problems.length === 0, problems.join('; '));

  // 7. 1920x1080 played through at 25 fps, and as fast as it goes.
  const hdA = opaqueNoisePicture(1920, 1080, 104), hdB = opaqueNoisePicture(1920, 1080, 105);
  await choose(0, await writePicture('hd0.png', hdA));
  await choose(1, await writePicture('hd1.png', hdB));
  await moveSlider(13);
  const hdHash = await canvasHash();
  check('page: a 1920x1080 frame on the canvas is the library\'s', hdHash === expectedHash(hdA, hdB, 13 / 25, 1));
  const played = await page.evaluate(() => window.curtainPage.playThrough());
  check('page: playing 1920x1080 shows all 26 frames', played.frames === 26, JSON.stringify(played));
  const flat = await page.evaluate(() => window.curtainPage.composeAndDrawAll(4));
  console.log(`figure: 1920x1080 played at 25 fps: ${played.fps.toFixed(1)} fps, ` +
    `${played.msPerFrame.toFixed(2)} ms a frame to compose and draw; unpaced: ${flat.fps.toFixed(1)} fps ` +
    `(${flat.frames} frames in ${flat.seconds.toFixed(2)} s)`);
  const rateLine = async () => page.$eval('#rate', (e) => e.textContent);
  const playedLine = await rateLine();
  await page.evaluate(async () => {
    const duration = document.getElementById('duration');
    duration.value = '2';
    duration.dispatchEvent(new Event('change'));
    await window.curtainPage.idle();
  });
  check('page: the play\'s rate line is shown, and cleared when the duration changes',
    /^26 frames at/.test(playedLine) && await rateLine() === '', JSON.stringify(playedLine));
  nodeCurtain.release();
} finally {
  await chromium.close();
  await server.close();
  await rm(scratch, { recursive: true, force: true });
}
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
