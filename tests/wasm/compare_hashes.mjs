// Frame hashes of one build against the native library's, line for line.
// Prints each frame that differs and a closing count; true when all agree.
export function compareHashes(what, lines, native) {
  let failed = 0;
  if (lines.length !== native.length) {
    console.error(`${what}: ${lines.length} frames, the native library ${native.length}`);
    failed = Math.max(1, Math.abs(lines.length - native.length));
  }
  const count = Math.min(lines.length, native.length);
  for (let i = 0; i < count; ++i) {
    if (lines[i] !== native[i]) {
      console.error(`${what}: "${lines[i]}", native "${native[i]}"`);
      ++failed;
    }
  }
  console.log(`${what}: ${count - Math.min(failed, count)} passed, ${failed} failed`);
  return failed === 0;
}
