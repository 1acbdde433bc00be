// The WebAssembly package's shapes under node against the native
// library's and lorvantessima_shape.h's: the curves' doubles, and every
// frame of shape_cases.txt, each way the package composes them.
//   node node_shapes_test.mjs PACKAGE_DIR shape_cases.txt NATIVE_SHAPE_HASHES
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { compareHashes } from './compare_hashes.mjs';
import { composeShapeCases, curveLines, parseShapeCases, splitNative, WAYS } from './shape_cases.mjs';

const [packageDir, casesPath, nativePath] = process.argv.slice(2);
if (!nativePath) {
  console.error('usage: node node_shapes_test.mjs PACKAGE_DIR shape_cases.txt NATIVE_SHAPE_HASHES');
  process.exit(2);
}
const { Curtain, loadLibrary } = await import(pathToFileURL(`${packageDir}/index.js`));
const shapes = await import(pathToFileURL(`${packageDir}/shape.js`));
const { progress, cases } = parseShapeCases(await readFile(casesPath, 'utf8'));
const native = splitNative(await readFile(nativePath, 'utf8'));
const library = await loadLibrary();
let allEqual = compareHashes(`node, the curves, ${packageDir}`, curveLines(shapes, progress), native.curves);
for (const way of WAYS)
  allEqual = compareHashes(`node, shaped frames, ${way}, ${packageDir}`,
    composeShapeCases(Curtain, library, cases, way), native.frames) && allEqual;
process.exit(allEqual ? 0 : 1);
