// The demo page in headless Chromium (puppeteer-core, Debian's chromium): it
// loads from the local server and renders with no error; a drag across one
// rectangle of the quad view changes that rectangle's pixels and leaves the
// other three as they were; the wheel zooms only the rectangle under it; a
// click on the overview aims one camera; a module worker renders the same
// bytes as the page; an uploaded picture gets its circle found.
// Saves a screenshot to docs/images/web-demo.png.
//   node web/test/browser.mjs [--shot FILE]     (CHROMIUM=path overrides /usr/bin/chromium)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../demo/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const shotArg = process.argv.indexOf('--shot');
const shot = shotArg > 0 ? process.argv[shotArg + 1] : path.resolve(here, '../../docs/images/web-demo.png');

const { server, url } = await serve(0);
const args = ['--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
    defaultViewport: { width: 1360, height: 860 },
});
let failed = false;
try {
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request: ${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`response: ${r.url()} ${r.status()}`); });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.demo && (window.demo.ready || window.demo.errors.length), { timeout: 30000 });

    // Each cell's pixels as one string of hashes, read from the canvas.
    const hashes = () => page.evaluate(() => {
        const c = document.getElementById('output');
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return window.demo.cells.map((cell) => {
            let h = 2166136261;
            for (let y = cell.y; y < cell.y + cell.height; ++y) {
                for (let x = cell.x; x < cell.x + cell.width; ++x) {
                    const o = 4 * (y * c.width + x);
                    h = Math.imul(h ^ (px[o] | px[o + 1] << 8 | px[o + 2] << 16), 16777619);
                }
            }
            return h >>> 0;
        });
    });
    const waitRender = (n) => page.waitForFunction((k) => window.demo.renders > k, { timeout: 10000 }, n);
    const info = await page.evaluate(() => ({
        errors: window.demo.errors, renders: window.demo.renders, cells: window.demo.cells,
        view: window.demo.dewarper.view, width: document.getElementById('output').width,
    }));
    assert.deepEqual(info.errors, [], 'the page reported errors');
    assert.ok(info.renders > 0, 'the page rendered');
    assert.equal(info.view, 'quad');
    assert.equal(info.cells.length, 4);
    const before = await hashes();
    assert.equal(new Set(before).size, 4, 'the four rectangles show different pictures');

    // Drag across rectangle 0 (the output canvas is shown at its own size).
    const box = await (await page.$('#output')).boundingBox();
    const scale = box.width / info.width;
    const cell0 = info.cells.find((c) => c.camera === 0);
    const x0 = box.x + (cell0.x + cell0.width / 2) * scale, y0 = box.y + (cell0.y + cell0.height / 2) * scale;
    let renders = await page.evaluate(() => window.demo.renders);
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    for (let k = 1; k <= 6; ++k) await page.mouse.move(x0 + 12 * k, y0 + 5 * k);
    await page.mouse.up();
    await waitRender(renders);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const afterDrag = await hashes();
    info.cells.forEach((c, i) => {
        if (c.camera === 0) assert.notEqual(afterDrag[i], before[i], 'the dragged rectangle changed');
        else assert.equal(afterDrag[i], before[i], `rectangle ${c.camera} did not change`);
    });
    const ptz = await page.evaluate(() => window.demo.dewarper.getPtz(0));
    assert.notDeepEqual(ptz, { pan: 0, tilt: 0.498, zoom: 1.66 }, 'camera 0 moved');

    // The wheel zooms the rectangle under the pointer, only that one.
    const cell2 = info.cells.find((c) => c.camera === 2);
    renders = await page.evaluate(() => window.demo.renders);
    await page.mouse.move(box.x + (cell2.x + cell2.width / 2) * scale, box.y + (cell2.y + cell2.height / 2) * scale);
    await page.mouse.wheel({ deltaY: -240 });
    await waitRender(renders);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const afterWheel = await hashes();
    info.cells.forEach((c, i) => {
        if (c.camera === 2) assert.notEqual(afterWheel[i], afterDrag[i], 'the zoomed rectangle changed');
        else assert.equal(afterWheel[i], afterDrag[i], `rectangle ${c.camera} did not change on the wheel`);
    });

    // A click on the overview of 360-3rect aims a camera there.
    await page.select('#view', '360-3rect');
    await page.waitForFunction(() => window.demo.cells.some((c) => c.kind === 'overview'));
    const overview = (await page.evaluate(() => window.demo.cells)).find((c) => c.kind === 'overview');
    const aimedBefore = await page.evaluate(() => [0, 1, 2].map((i) => window.demo.dewarper.getPtz(i)));
    await page.mouse.click(box.x + (overview.x + overview.width * 0.7) * scale, box.y + (overview.y + overview.height * 0.35) * scale);
    const aimedAfter = await page.evaluate(() => [0, 1, 2].map((i) => window.demo.dewarper.getPtz(i)));
    assert.equal(aimedAfter.filter((p, i) => p.pan !== aimedBefore[i].pan || p.tilt !== aimedBefore[i].tilt).length, 1,
        'a click on the overview aimed one camera');
    await page.select('#view', 'quad');
    await page.waitForFunction(() => window.demo.cells.length === 4 && window.demo.cells.every((c) => c.kind === 'perspective'));

    // In a module worker the package gives the bytes it gives on the page.
    const same = await page.evaluate(async () => {
        const job = { position: 'wall', view: 'panorama-2rect', width: 480, height: 360 };
        const worker = new Worker(new URL('../test/worker.js', location.href), { type: 'module' });
        const fromWorker = await new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); worker.postMessage(job); });
        worker.terminate();
        if (!fromWorker.ok) return fromWorker.error;
        const { createDewarper } = await import('../index.js');
        const { syntheticRoom } = await import('./room.js');
        const room = syntheticRoom(640, 480, job.position);
        const d = await createDewarper({ position: job.position, view: job.view, lens: room.lens, output: { width: job.width, height: job.height } });
        const here = d.render(room.image).data;
        d.destroy();
        if (!fromWorker.isImageData) return 'the worker got no ImageData';
        if (here.length !== fromWorker.data.length) return 'sizes differ';
        for (let i = 0; i < here.length; ++i) if (here[i] !== fromWorker.data[i]) return `byte ${i} differs`;
        return true;
    });
    assert.equal(same, true, 'worker and page render the same bytes');

    // The lens as dewarp options.
    await page.click('#copy');
    const options = await page.$eval('#options', (e) => e.value);
    assert.match(options, /^--lens equidistant,639\.5,479\.5,470\.4,180$/);

    // WebGL 2: the library's GL executor on the page's canvas draws the CPU renderer's bytes.
    const webgl = await page.evaluate(async () => {
        const { createDewarper } = await import('../index.js');
        const { syntheticRoom } = await import('./room.js');
        const room = syntheticRoom(640, 480, 'ceiling');
        const results = [];
        const cases = [
            { view: 'quad', width: 480, height: 360, source: 'ImageData' },
            { view: 'double-panorama', width: 512, height: 384, source: 'ImageBitmap' },
            { view: '360-3rect', width: 400, height: 300, source: 'bytes' },
        ];
        for (const c of cases) {
            const d = await createDewarper({ position: 'ceiling', view: c.view, lens: room.lens, output: { width: c.width, height: c.height } });
            const cpu = d.render(room.image).data;
            const canvas = document.createElement('canvas');
            canvas.width = c.width;
            canvas.height = c.height;
            const gl = d.attach(canvas);
            const image = new ImageData(new Uint8ClampedArray(room.image.data), room.image.width, room.image.height);
            const source = c.source === 'ImageData' ? image
                : c.source === 'ImageBitmap' ? await createImageBitmap(image, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' })
                    : room.image;
            d.draw(source);
            const px = new Uint8Array(c.width * c.height * 4);
            gl.readPixels(0, 0, c.width, c.height, gl.RGBA, gl.UNSIGNED_BYTE, px);
            const row = 4 * c.width;
            let differ = 0, most = 0, first = -1;
            for (let y = 0; y < c.height; ++y) {
                const up = (c.height - 1 - y) * row;  // readPixels starts at the bottom row
                for (let x = 0; x < row; ++x) {
                    const e = Math.abs(px[up + x] - cpu[y * row + x]);
                    if (e) { ++differ; most = Math.max(most, e); if (first < 0) first = y * row + x; }
                }
            }
            results.push({ ...c, differ, most, first, error: gl.getError() });
            d.destroy();
        }
        // Main-thread time of draw() for a 1080p quad from a 1080p picture.
        const big = syntheticRoom(1920, 1080, 'ceiling');
        const d = await createDewarper({ position: 'ceiling', view: 'quad', lens: big.lens });
        const canvas = document.createElement('canvas');
        canvas.width = 1920;
        canvas.height = 1080;
        const gl = d.attach(canvas);
        const bitmap = await createImageBitmap(new ImageData(big.image.data, 1920, 1080));
        for (let k = 0; k < 5; ++k) d.draw(bitmap);
        gl.finish();
        const times = [];
        for (let k = 0; k < 30; ++k) {
            const t0 = performance.now();
            d.draw(bitmap);
            times.push(performance.now() - t0);
            await new Promise((r) => requestAnimationFrame(r));
        }
        // Of which the browser's upload of the picture into a texture alone.
        const spare = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, spare);
        gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, 1920, 1080);
        const uploads = [];
        for (let k = 0; k < 30; ++k) {
            const t0 = performance.now();
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
            uploads.push(performance.now() - t0);
            await new Promise((r) => requestAnimationFrame(r));
        }
        gl.deleteTexture(spare);
        d.destroy();
        times.sort((a, b) => a - b);
        uploads.sort((a, b) => a - b);
        return { results, renderer: gl.getParameter(gl.RENDERER), median: times[15], min: times[0], upload: uploads[15] };
    });
    for (const r of webgl.results) {
        assert.equal(r.error, 0, `${r.view}: a GL error`);
        assert.equal(r.differ, 0, `${r.view} from ${r.source}: ${r.differ} bytes differ from the CPU's (most ${r.most}, first at ${r.first})`);
    }
    console.log(`WebGL 2 (${webgl.renderer}): ${webgl.results.map((r) => r.view).join(', ')} equal to the CPU's bytes; ` +
        `draw() of a 1080p quad ${webgl.median.toFixed(3)} ms median on the main thread (min ${webgl.min.toFixed(3)}), ` +
        `the texture upload alone ${webgl.upload.toFixed(3)} ms`);

    // A <video> plays through draw(): a one-second clip of a fisheye picture.
    const clipDir = fs.mkdtempSync(path.join(os.tmpdir(), 'dewarping-web-clip.'));
    try {
        const clip = path.join(clipDir, 'clip.webm');
        const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-loop', '1', '-i',
            path.resolve(here, '../../docs/images/fisheye-ceiling.png'), '-t', '1', '-r', '25', '-c:v', 'libvpx-vp9',
            '-b:v', '400k', '-pix_fmt', 'yuv420p', '-an', clip], { stdio: 'inherit' });
        assert.equal(made.status, 0, 'ffmpeg made the clip');
        const played = await page.evaluate(async (b64) => {
            const { createDewarper } = await import('../index.js');
            const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
            const video = document.createElement('video');
            video.muted = true;
            video.playsInline = true;
            video.src = URL.createObjectURL(new Blob([bytes], { type: 'video/webm' }));
            const d = await createDewarper({ position: 'ceiling', view: 'quad', lens: { projection: 'equidistant', centerX: 319.5, centerY: 239.5, radius: 235.2, fieldOfView: 180 } });
            const canvas = document.createElement('canvas');
            canvas.width = 640;
            canvas.height = 480;
            const gl = d.attach(canvas, { preserveDrawingBuffer: true });
            let draws = 0, failure = null;
            const times = [];
            const ended = new Promise((resolve) => { video.onended = resolve; video.onerror = () => resolve(failure = `video: ${video.error?.message}`); });
            const frame = () => {
                const t0 = performance.now();
                try { d.draw(video); ++draws; } catch (e) { failure = String(e); }
                times.push(performance.now() - t0);
                if (!video.ended) video.requestVideoFrameCallback(frame);
            };
            video.requestVideoFrameCallback(frame);
            await video.play();
            await ended;
            const px = new Uint8Array(640 * 480 * 4);
            gl.readPixels(0, 0, 640, 480, gl.RGBA, gl.UNSIGNED_BYTE, px);
            const levels = new Set();
            for (let i = 0; i < px.length; i += 4 * 97) levels.add(px[i]);
            d.destroy();
            times.sort((a, b) => a - b);
            return { draws, failure, levels: levels.size, input: `${video.videoWidth}x${video.videoHeight}`, median: times[times.length >> 1] };
        }, fs.readFileSync(clip).toString('base64'));
        assert.equal(played.failure, null, 'the video played through draw()');
        assert.ok(played.draws >= 5, `draw() ran on ${played.draws} video frames`);
        assert.ok(played.levels > 8, 'the canvas shows a picture');
        console.log(`a ${played.input} VP9 clip played through draw(): ${played.draws} frames drawn, ${played.median?.toFixed(3)} ms median each`);
    } finally {
        fs.rmSync(clipDir, { recursive: true, force: true });
    }

    const late = await page.evaluate(() => window.demo.errors);
    assert.deepEqual([...problems, ...late], [], 'errors while the page ran');
    fs.mkdirSync(path.dirname(shot), { recursive: true });
    await page.screenshot({ path: shot });
    // A picture of one's own: the circle is looked for and the lens follows it.
    renders = await page.evaluate(() => window.demo.renders);
    await (await page.$('#file')).uploadFile(path.resolve(here, '../../docs/images/fisheye-ceiling.png'));
    await page.waitForFunction((k) => window.demo.renders > k && window.demo.dewarper.inputSize.width === 640, { timeout: 10000 }, renders);
    const found = await page.evaluate(() => ({ lens: window.demo.dewarper.getLens(), errors: window.demo.errors }));
    assert.deepEqual(found.errors, [], 'errors after the upload');
    assert.ok(Math.abs(found.lens.centerX - 319.5) < 8 && Math.abs(found.lens.centerY - 239.5) < 8,
        `the circle found in the uploaded picture: ${JSON.stringify(found.lens)}`);
    console.log(`browser test passed: drag and wheel each changed one rectangle of four, a click on the overview aimed one camera, a worker rendered the page's bytes, an uploaded picture had its circle found; screenshot ${path.relative(process.cwd(), shot)}`);
} catch (e) {
    failed = true;
    console.error(e);
} finally {
    await browser.close();
    server.close();
}
process.exit(failed ? 1 : 0);
