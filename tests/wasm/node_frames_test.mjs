// The WebAssembly package's frames under node against the native library's,
// frame for frame over frame_cases.txt, each way the package composes them.
//   node node_frames_test.mjs PACKAGE_DIR frame_cases.txt NATIVE_HASHES
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { parseCases, composeCases, WAYS } from './frame_cases.mjs';
import { compareHashes } from './compare_hashes.mjs';

const [packageDir, casesPath, nativePath] = process.argv.slice(2);
if (!nativePath) {
  console.error('usage: node node_frames_test.mjs PACKAGE_DIR frame_cases.txt NATIVE_HASHES');
  process.exit(2);
}
const { Curtain, loadLibrary } = await import(pathToFileURL(`${packageDir}/index.js`));
const cases = parseCases(await readFile(casesPath, 'utf8'));
const library = await loadLibrary();
const native = (await readFile(nativePath, 'utf8')).trim().split('\n');
let allEqual = true;
for (const way of WAYS)
  allEqual = compareHashes(`node, ${way}, ${packageDir}`, composeCases(Curtain, library, cases, way), native) && allEqual;
process.exit(allEqual ? 0 : 1);
