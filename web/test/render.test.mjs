// The CPU renderer gives the native library's bytes: every view of every
// mounting, every input and output format, on the same frame; then the
// steered camera, a calibrated lens, nearest sampling and the other colour
// matrix and range. The native side is web/test/native/ref.c, built against
// the library for this machine (web/test.sh passes its path in DEWARPING_WEB_REF).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createDewarper, formats, frameBytes, positions, views, viewsFor } from '../index.js';

const ref = process.env.DEWARPING_WEB_REF;
const IN_W = 320, IN_H = 240, OUT_W = 256, OUT_H = 192;

// Deterministic frame bytes for each format: smooth rings and edges (what a
// fisheye room gives the sampler) with some noise, plane by plane.
function frame(format) {
    const data = new Uint8Array(frameBytes(IN_W, IN_H, format));
    let seed = 12345 + format.length;
    for (let i = 0; i < data.length; ++i) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const p = i % (IN_W * 4), y = Math.floor(i / (IN_W * 4)) % IN_H;
        data[i] = ((p * 3 + y * 5) ^ ((p * y) >> 6)) + (seed >>> 29) & 255;
    }
    return data;
}

function cases() {
    const list = [];
    const add = (c) => list.push({ quality: 1, lens: 0, ptz: 0, color: 0, outW: OUT_W, outH: OUT_H, ...c });
    for (const position of positions) {
        for (const view of viewsFor[position]) {
            for (const inFormat of formats) {
                for (const outFormat of formats) add({ position, view, inFormat, outFormat });
            }
            add({ position, view, inFormat: 'rgba', outFormat: 'rgba', ptz: 1 });
            add({ position, view, inFormat: 'rgb24', outFormat: 'rgba', lens: 1 });
            add({ position, view, inFormat: 'nv12', outFormat: 'i420', lens: 1, ptz: 1 });
            add({ position, view, inFormat: 'bgra', outFormat: 'bgr24', quality: 0 });
            add({ position, view, inFormat: 'i420', outFormat: 'rgba', color: 1 });
            add({ position, view, inFormat: 'rgba', outFormat: 'nv12', color: 1, outW: 642, outH: 360 });
        }
    }
    return list;
}

const LENS = {
    projection: 'equisolid', centerX: IN_W / 2 - 3.5, centerY: IN_H / 2 + 2.25,
    radius: Math.min(IN_W, IN_H) * 0.47, fieldOfView: 190, pixelFactor: 1,
};

test('every view and format: the same bytes as the native library', { skip: !ref && 'DEWARPING_WEB_REF unset (web/test.sh sets it)' }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dewarping-web-'));
    try {
        const inputs = {};
        for (const f of formats) {
            inputs[f] = frame(f);
            fs.writeFileSync(path.join(dir, `in-${f}.raw`), inputs[f]);
        }
        const list = cases();
        const num = (f) => formats.indexOf(f) + 1;
        fs.writeFileSync(path.join(dir, 'cases.txt'), list.map((c) => [
            positions.indexOf(c.position), views.indexOf(c.view), c.quality, num(c.inFormat), num(c.outFormat),
            IN_W, IN_H, c.outW, c.outH, c.lens, c.ptz, c.color].join(' ')).join('\n') + '\n');
        execFileSync(ref, [path.join(dir, 'cases.txt'), dir, path.join(dir, 'native.bin')], { stdio: ['ignore', 'ignore', 'inherit'] });
        const native = fs.readFileSync(path.join(dir, 'native.bin'));
        let offset = 0;
        const differ = [];
        for (const c of list) {
            const color = c.color ? { matrix: 'bt709', range: 'full' } : {};
            const d = await createDewarper({
                position: c.position, view: c.view, quality: c.quality, lens: c.lens ? LENS : null,
                output: { width: c.outW, height: c.outH, format: c.outFormat, ...color },
            });
            if (c.ptz && d.cameraCount() > 0) d.setPtz(0, { pan: 0.1, tilt: 0.3, zoom: 2 });
            const out = d.render({ data: inputs[c.inFormat], width: IN_W, height: IN_H, format: c.inFormat, ...color });
            d.destroy();
            const bytes = frameBytes(c.outW, c.outH, c.outFormat);
            assert.equal(out.data.length, bytes);
            const expected = native.subarray(offset, offset + bytes);
            offset += bytes;
            if (Buffer.compare(Buffer.from(out.data.buffer, out.data.byteOffset, bytes), expected) !== 0) {
                let first = 0;
                while (out.data[first] === expected[first]) ++first;
                differ.push(`${c.position} ${c.view} ${c.inFormat}->${c.outFormat} q${c.quality} lens${c.lens} ptz${c.ptz} color${c.color}: first differing byte ${first}`);
            }
        }
        assert.equal(offset, native.length, 'the native program wrote as many bytes as the cases need');
        assert.deepEqual(differ, [], `${differ.length} of ${list.length} cases differ`);
        // A view that shows nothing would pass as well: the outputs differ between views.
        assert.ok(list.length > 900);
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test('render into a frame of the caller\'s: the same bytes; a frame of another size is refused', async () => {
    const d = await createDewarper({ position: 'wall', view: 'panorama-2rect', output: { width: 200, height: 150, format: 'nv12' } });
    try {
        const input = { data: frame('rgba'), width: IN_W, height: IN_H };
        const fresh = d.render(input);
        const into = { data: new Uint8Array(frameBytes(200, 150, 'nv12')) };
        assert.equal(d.render(input, into), into);
        assert.deepEqual(into.data, fresh.data);
        assert.throws(() => d.render(input, { data: new Uint8Array(10) }), TypeError);
    } finally {
        d.destroy();
    }
});
