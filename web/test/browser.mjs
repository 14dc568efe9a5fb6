// The demo page in headless Chromium (puppeteer-core, Debian's chromium): it
// loads from the local server and renders with no error; a drag across one
// rectangle of the quad view changes that rectangle's pixels and leaves the
// other three as they were; the wheel zooms only the rectangle under it; a
// click on the overview aims one camera; a module worker renders the same
// bytes as the page; an uploaded picture gets its circle found.
// Saves a screenshot to docs/images/web-demo.png.
//   node web/test/browser.mjs [--shot FILE]     (CHROMIUM=path overrides /usr/bin/chromium)
import assert from 'node:assert/strict';
import fs from 'node:fs';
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
