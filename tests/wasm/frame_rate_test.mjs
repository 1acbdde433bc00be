// The page's frame rate from a clip's frame times (web/media_source.js), on
// the times Chromium reports while a clip plays: each callback's media time
// and frames presented, some frames passed over between callbacks (the
// page's rate below the clip's, or a frame dropped), WebM's times in whole
// milliseconds, MP4's exact.
//   node --test frame_rate_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { nearestCommonRate, rateFromFrameTimes } from '../../web/media_source.js';

// The samples of frames `shown` (indices) of a clip at `rate`, the frame
// times rounded to `quantum` seconds; `presented` counts every frame up to
// each shown one unless it was dropped (in `dropped`).
function samples(rate, shown, { quantum = 0, dropped = [] } = {}) {
  return shown.map((k) => {
    const exact = k / rate;
    const mediaTime = quantum ? Math.round(exact / quantum) * quantum : exact;
    return { mediaTime, presentedFrames: k + 1 - dropped.filter((d) => d <= k).length };
  });
}
const range = (from, to, step = 1) => Array.from({ length: Math.floor((to - from) / step) + 1 }, (_, i) => from + i * step);

test('a clip\'s rate is the nearest common one, whatever frames the callbacks passed over', () => {
  const ms = 1e-3;
  const cases = [
    ['24 fps MP4, every frame', 24, samples(24, range(1, 16))],
    ['24000/1001 MP4', 24000 / 1001, samples(24000 / 1001, range(1, 16))],
    ['25 fps WebM', 25, samples(25, range(1, 16), { quantum: ms })],
    ['30 fps MP4', 30, samples(30, range(1, 16))],
    ['30000/1001 MP4', 30000 / 1001, samples(30000 / 1001, range(1, 16))],
    ['30 fps WebM: 33 and 34 ms steps', 30, samples(30, range(1, 16), { quantum: ms })],
    ['50 fps WebM, every other callback', 50, samples(50, range(1, 31, 2), { quantum: ms })],
    ['60 fps WebM, every other callback (a page at 30 Hz)', 60, samples(60, range(2, 32, 2), { quantum: ms })],
    ['60 fps WebM, uneven callbacks', 60, samples(60, [1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15], { quantum: ms })],
    ['60 fps MP4, two frames dropped unseen', 60, samples(60, [1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14], { dropped: [4, 10] })],
    ['60000/1001 MP4', 60000 / 1001, samples(60000 / 1001, range(1, 16))],
  ];
  for (const [what, want, times] of cases) {
    const { rate, uncertainty } = rateFromFrameTimes(times);
    assert.equal(nearestCommonRate(rate, uncertainty), want, `${what}: measured ${rate}`);
  }
});

test('rates far from every common one are kept as measured; too few frames say nothing', () => {
  assert.equal(nearestCommonRate(17.3), 17.3);
  assert.equal(nearestCommonRate(24.2), 24);
  assert.equal(rateFromFrameTimes([{ mediaTime: 0.5, presentedFrames: 3 }]), null);
  assert.equal(rateFromFrameTimes([]), null);
});
