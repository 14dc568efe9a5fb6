// Time of the CPU renderer in node: a 1920x1080 RGBA frame into a 1920x1080
// RGBA quad view, copies in and out included, beside the same render of the
// native library on one thread (web/test/native/ref.c --bench, when its path
// is given). Speed lives here, not in the tests.
//   node web/bench/render-bench.mjs [path/to/web-ref] [frames]
import { execFileSync } from 'node:child_process';
import { createDewarper } from '../index.js';

const [ref, n = '60'] = process.argv.slice(2);
const frames = Number(n);
const W = 1920, H = 1080;
const data = new Uint8Array(W * H * 4);
for (let i = 0; i < data.length; ++i) data[i] = (Math.imul(i, 2654435761) >>> 24);
const d = await createDewarper({ position: 'ceiling', view: 'quad', output: { width: W, height: H } });
const frame = { data, width: W, height: H, format: 'rgba' };
let t0 = performance.now();
d.render(frame);
const first = performance.now() - t0;
const times = [];
for (let i = 0; i < frames; ++i) {
    t0 = performance.now();
    d.render(frame);
    times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const mean = times.reduce((a, b) => a + b, 0) / times.length;
console.log(`wasm in node ${process.version}: ${W}x${H} rgba -> ${W}x${H} rgba quad: first ${first.toFixed(1)} ms (tables), then ${mean.toFixed(2)} ms mean, ${times[0].toFixed(2)} ms best, ${times[times.length >> 1].toFixed(2)} ms median of ${frames} (copies in and out included)`);
const into = { data: new Uint8ClampedArray(W * H * 4) };
const reused = [];
for (let i = 0; i < frames; ++i) {
    t0 = performance.now();
    d.render(frame, into);
    reused.push(performance.now() - t0);
}
reused.sort((a, b) => a - b);
console.log(`    into a frame of the caller's: ${(reused.reduce((a, b) => a + b, 0) / frames).toFixed(2)} ms mean, ${reused[0].toFixed(2)} ms best`);
d.destroy();
if (ref) process.stdout.write(execFileSync(ref, ['--bench', String(W), String(H), String(W), String(H), String(frames)], { encoding: 'utf8' }));
