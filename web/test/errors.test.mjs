// Refusals come back as DewarpingError with the library's result code and
// the library's own text for it (the native library's, asked through
// web/test/native/ref.c --texts); lens refusals add the library's detail.
// Out of memory is a code too, and the module goes on working after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createDewarper, DewarpingError, loadModule, Result } from '../index.js';

const rgba = (w, h) => ({ data: new Uint8Array(w * h * 4), width: w, height: h });

// [what, expected code, call on a fresh ceiling/quad dewarper, detail expected]
const CASES = [
    ['input wider than INPUT_MAX_SIDE', Result.INVALID_IMAGE_RANGE, (d) => d.render(rgba(8193, 16))],
    ['input under FRAME_MIN_SIDE', Result.INVALID_IMAGE_RANGE, (d) => d.render(rgba(16, 15))],
    ['output wider than OUTPUT_MAX_SIDE', Result.INVALID_IMAGE_RANGE, (d) => { d.setOutput({ width: 8193, height: 16 }); d.render(rgba(64, 64)); }],
    ['output past OUTPUT_MAX_PIXELS', Result.INVALID_IMAGE_RANGE, (d) => { d.setOutput({ width: 7681, height: 4320 }); d.render(rgba(64, 64)); }],
    ['NV12 of odd width', Result.INVALID_IMAGE_RANGE, (d) => d.render({ data: new Uint8Array(2000), width: 33, height: 16, format: 'nv12' })],
    ['data shorter than the frame', Result.INVALID_INPUT, (d) => d.render({ data: new Uint8Array(10), width: 64, height: 64 }), true],
    ['a view the mounting cannot show', Result.INVALID_VIEW_TYPE, (d) => d.setView('panorama', 'ceiling')],
    ['a camera the view does not have', Result.INVALID_DISPLAY_INDEX, (d) => d.setPtz(4, { pan: 0.5 })],
    ['zoom limit past ZOOM_LIMIT_MAX', Result.INVALID_INPUT, (d) => d.setZoomLimits(1, 21)],
    ['mount correction past 90 degrees', Result.INVALID_INPUT, (d) => d.setMountCorrection(95, 0), true],
    ['circle search under CIRCLE_MIN_SIDE', Result.INVALID_IMAGE_RANGE, (d) => d.findCircle(rgba(31, 32))],
    ['no circle in a black frame', Result.CIRCLE_NOT_FOUND, (d) => d.findCircle(rgba(64, 64))],
    ['lens: field of view past 360', Result.INVALID_LENS, (d) => d.setLens({ projection: 'equisolid', centerX: 320, centerY: 240, radius: 240, fieldOfView: 400 }), true],
    ['lens: pixel factor past 16', Result.INVALID_LENS, (d) => d.setLens({ projection: 'equidistant', centerX: 1, centerY: 1, radius: 10, fieldOfView: 180, pixelFactor: 17 }), true],
    ['lens: orthographic past 180', Result.INVALID_LENS, (d) => d.setLens({ projection: 'orthographic', centerX: 1, centerY: 1, radius: 10, fieldOfView: 200 }), true],
    ['lens: a table of one sample', Result.INVALID_LENS, (d) => d.setLens({ projection: 'table', centerX: 1, centerY: 1, radius: 10, fieldOfView: 180, table: [{ angle: 10, radius: 1 }] }), true],
    ['ONVIF description without points', Result.INVALID_LENS, (d) => d.lensFromOnvif({ points: [], xFactor: 1, width: 640, height: 480 }), true],
];

function nativeTexts(codes) {
    const ref = process.env.DEWARPING_WEB_REF;
    if (!ref) return null;
    const lines = execFileSync(ref, ['--texts', ...codes.map(String)], { encoding: 'utf8' }).trim().split('\n');
    return new Map(lines.map((l) => { const [c, t] = l.split('\t'); return [Number(c), t]; }));
}

test('refusals throw DewarpingError with the library code and text', async () => {
    const texts = nativeTexts([...new Set(CASES.map((c) => c[1]))]);
    for (const [what, code, call, detail] of CASES) {
        const d = await createDewarper({ position: 'ceiling', view: 'quad' });
        try {
            assert.throws(() => call(d), (e) => {
                assert.ok(e instanceof DewarpingError, `${what}: ${e}`);
                assert.equal(e.code, code, `${what}: code ${e.code} (${e.message})`);
                if (texts) assert.equal(e.text, texts.get(code), `${what}: the library's text`);
                assert.equal(e.detail !== '', !!detail, `${what}: detail "${e.detail}"`);
                assert.equal(e.message, detail ? `${e.text}: ${e.detail}` : e.text);
                return true;
            }, what);
            // Nothing refused changed the dewarper: it still renders.
            d.setOutput(null);
            assert.equal(d.render(rgba(64, 48)).width, 64, `${what}: renders afterwards`);
        } finally {
            d.destroy();
        }
    }
});

test('out of memory is RESULT_OUT_OF_MEMORY, and the module lives on', async () => {
    const M = await loadModule();
    const d = await createDewarper({ position: 'ceiling', view: 'quad', output: { width: 4096, height: 2160 } });
    const chunks = [];
    try {
        // Take the whole heap (up to its 2 GiB ceiling) in 1 MiB blocks ...
        for (let p; (p = M._malloc(1 << 20)) !== 0;) chunks.push(p);
        assert.ok(chunks.length > 1500, `only ${chunks.length} MiB could be had`);
        // ... then give back 48 MiB in one run: room for the frames (35 MiB)
        // but not for the library's tables (8 bytes a pixel, 71 MiB).
        for (const p of chunks.splice(chunks.length - 48)) M._free(p);
        assert.throws(() => d.render(rgba(320, 240)), (e) => {
            assert.ok(e instanceof DewarpingError);
            assert.equal(e.code, Result.OUT_OF_MEMORY, e.message);
            assert.equal(e.detail, '', 'the library answered it, not the glue');
            return true;
        });
    } finally {
        for (const p of chunks) M._free(p);
    }
    const out = d.render(rgba(320, 240));
    assert.equal(out.width, 4096);
    d.destroy();
});
