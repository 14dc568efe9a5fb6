// The queries through the glue answer what the native library answers (cells,
// cameras, ranges, outlines, sub-views, aiming: every record the glue reads
// out of the module's memory), a lens comes back as it was set, the ONVIF
// lens is the one docs/lenses.md works out by hand, and the circle search
// finds the synthetic room's circle where it was drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createDewarper, positions, views } from '../index.js';
import { syntheticRoom } from '../demo/room.js';

const ref = process.env.DEWARPING_WEB_REF;
const CELL_KINDS = ['perspective', 'panorama', 'overview'];
const f32 = (s) => Math.fround(Number(s));

test('display and layout queries: the native library\'s answers', { skip: !ref && 'DEWARPING_WEB_REF unset' }, async () => {
    const IN_W = 640, IN_H = 480, OUT_W = 480, OUT_H = 360;
    const configs = [['ceiling', '360-3rect'], ['floor', 'quad'], ['ceiling', 'double-panorama'],
        ['wall', 'panorama-3rect'], ['ceiling', '360-8rect']];
    let lastBit = 0, aimsAll = 0;
    for (const [position, view] of configs) {
        const what = `${position} ${view}`;
        const lines = execFileSync(ref, ['--queries', String(positions.indexOf(position)), String(views.indexOf(view)),
            String(IN_W), String(IN_H), String(OUT_W), String(OUT_H)], { encoding: 'utf8' }).trim().split('\n').map((l) => l.split(' '));
        const d = await createDewarper({ position, view, output: { width: OUT_W, height: OUT_H, format: 'rgba' } });
        d.render({ data: new Uint8Array(IN_W * IN_H * 4), width: IN_W, height: IN_H });
        const cells = lines.filter((l) => l[0] === 'cell').map((l) => l.slice(1).map(Number)).map(
            ([x, y, width, height, kind, camera, px, py, pw, ph]) => ({
                x, y, width, height, kind: CELL_KINDS[kind], camera, picture: { x: px, y: py, width: pw, height: ph },
            }));
        assert.deepEqual(d.viewCells(), cells, `${what}: cells`);
        let borders = 0, aims = 0;
        for (const l of lines) {
            const i = Number(l[1]);
            if (l[0] === 'ptz') {
                assert.deepEqual(d.getPtz(i), { pan: Number(l[2]), tilt: Number(l[3]), zoom: Number(l[4]) }, `${what}: camera ${i}`);
            } else if (l[0] === 'ranges') {
                const [panRadians, tiltRadians, focalPixels, minZoom, maxZoom] = l.slice(2).map(Number);
                assert.deepEqual(d.cameraRanges(i, 1.5), { panRadians, tiltRadians, focalPixels, minZoom, maxZoom }, `${what}: ranges ${i}`);
            } else if (l[0] === 'border') {
                const n = Number(l[2]);
                const pts = Array.from({ length: n }, (_, k) => ({ x: f32(l[3 + 2 * k]), y: f32(l[4 + 2 * k]) }));
                assert.ok(n > 8, `${what}: an outline of ${n} points`);
                assert.deepEqual(d.borderPoints(i), pts, `${what}: outline ${i}`);
                ++borders;
            } else if (l[0] === 'subview') {
                assert.equal(d.subViewAt(Number(l[1]), Number(l[2])), Math.max(-1, Number(l[3])), `${what}: sub-view at ${l[1]},${l[2]}`);
            } else if (l[0] === 'pantilt') {
                // The aim goes through the C library's inverse trigonometry,
                // which differs from glibc's in the last bit now and then
                // (seen: 0.901631910399191 here, 0.9016319103991909 on x86-64).
                const aim = d.panTiltAt(Number(l[1]), Number(l[2]), { zoom: Number(l[3]) });
                const pan = Number(l[4]), tilt = Number(l[5]);
                if (aim.pan !== pan || aim.tilt !== tilt) ++lastBit;
                assert.ok(Math.abs(aim.pan - pan) <= 1e-15 && Math.abs(aim.tilt - tilt) <= 1e-15,
                    `${what}: aim at ${l[1]},${l[2]}: ${JSON.stringify(aim)}, native ${pan}, ${tilt}`);
                ++aims;
            }
        }
        assert.equal(borders, cells.filter((c) => c.kind === 'perspective').length, `${what}: an outline per rectangle`);
        aimsAll += aims;
        d.destroy();
    }
    if (lastBit) console.log(`# ${lastBit} of ${aimsAll} aims differ from x86-64 in the last bit`);
});

test('lenses: set and read back; ONVIF as docs/lenses.md works it out', async () => {
    const d = await createDewarper({ position: 'wall', view: 'panorama' });
    try {
        const lenses = [
            { projection: 'polynomial', centerX: 961.25, centerY: 540.5, radius: 530, fieldOfView: 200, pixelFactor: 1.125, k: [-0.01, 0.002, 0, 0] },
            { projection: 'table', centerX: 640, centerY: 480, radius: 470, fieldOfView: 190, pixelFactor: 1,
                table: [{ angle: 30, radius: 0.3 }, { angle: 60, radius: 0.58 }, { angle: 95, radius: 0.9 }] },
            { projection: 'stereographic', centerX: -3, centerY: 7, radius: 1e6, fieldOfView: 359, pixelFactor: 1 / 16 },
        ];
        for (const lens of lenses) {
            d.setLens(lens);
            assert.deepEqual(d.getLens(), lens, lens.projection);
        }
        d.setLens(null);
        assert.equal(d.getLens(), null);

        // tagLensPoint curve[] = {{45, 0.5}, {90, 0.9}, {105, 1.0}};
        // LensFromOnvif(0.05, -0.1, curve, 3, 1.6, 1920, 1080, &lens)
        const lens = d.lensFromOnvif({ offsetX: 0.05, offsetY: -0.1, xFactor: 1.6, width: 1920, height: 1080,
            points: [{ angle: 45, radius: 0.5 }, { angle: 90, radius: 0.9 }, { angle: 105, radius: 1.0 }] });
        assert.equal(lens.projection, 'table');
        const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a}, by hand ${b}`);
        close(lens.centerX, (0.05 + 1) * 1920 / 2 - 0.5, 'centre x');
        close(lens.centerY, (1 + 0.1) * 1080 / 2 - 0.5, 'centre y');
        close(lens.radius, 1.0 * 1080 / 2, 'radius');
        close(lens.fieldOfView, 2 * 105, 'field of view');
        close(lens.pixelFactor, 1920 / (1080 * 1.6), 'pixel factor');
        const samples = lens.table.filter((p) => p.angle > 0);
        assert.deepEqual(samples.map((p) => p.angle), [45, 90, 105]);
        samples.forEach((p, k) => close(p.radius / samples[2].radius, [0.5, 0.9, 1.0][k], `sample ${k}`));
        d.setLens(lens);
        assert.deepEqual(d.getLens(), lens, 'the ONVIF lens is accepted as it is');
    } finally {
        d.destroy();
    }
});

test('findCircle: the synthetic room\'s circle where it was drawn', async () => {
    const d = await createDewarper({});
    try {
        for (const [w, h] of [[1280, 960], [800, 800]]) {
            const room = syntheticRoom(w, h, 'ceiling');
            const c = d.findCircle(room.image);
            assert.ok(Math.abs(c.centerX - room.lens.centerX) < 2 && Math.abs(c.centerY - room.lens.centerY) < 2,
                `${w}x${h}: centre (${c.centerX}, ${c.centerY}), drawn at (${room.lens.centerX}, ${room.lens.centerY})`);
            assert.ok(Math.abs(c.radius - room.lens.radius) < 3, `${w}x${h}: radius ${c.radius}, drawn ${room.lens.radius}`);
            assert.ok(c.confidence > 0.5 && c.confidence <= 1, `confidence ${c.confidence}`);
        }
    } finally {
        d.destroy();
    }
});
