// The demo page: the package's CPU renderer on a dropped fisheye picture or
// a synthetic room. Drag a rectangle to steer its camera, the wheel zooms.
import { createDewarper, DewarpingError, lensToDewarpOptions, viewsFor } from '../index.js';
import { syntheticRoom } from './room.js';

const $ = (id) => document.getElementById(id);
const out = $('output');
const outCtx = out.getContext('2d');
const inCanvas = $('input');
const inCtx = inCanvas.getContext('2d');
const COLORS = ['#ff5252', '#ffd740', '#69f0ae', '#40c4ff', '#e040fb', '#ffab40', '#b2ff59', '#84ffff'];

// What the browser test reads: renders so far, errors, the dewarper.
const state = window.demo = { ready: false, renders: 0, errors: [], dewarper: null, cells: [] };

let frame = null;      // the input picture, ImageData
let preview = null;    // the input scaled into the preview canvas
let pending = false;

function status(text, error = false) {
    $('status').textContent = text;
    $('status').className = error ? 'error' : '';
    if (error) state.errors.push(text);
}

function guard(f) {
    return (...args) => {
        try {
            return f(...args);
        } catch (e) {
            status(e instanceof DewarpingError ? `${e.message} (code ${e.code})` : String(e), true);
            return undefined;
        }
    };
}

function lensFromForm() {
    return {
        projection: $('projection').value,
        centerX: Number($('cx').value), centerY: Number($('cy').value),
        radius: Number($('radius').value), fieldOfView: Number($('fov').value),
    };
}

function lensToForm(lens) {
    $('projection').value = lens.projection;
    $('cx').value = +lens.centerX.toFixed(2);
    $('cy').value = +lens.centerY.toFixed(2);
    $('radius').value = +lens.radius.toFixed(2);
    $('fov').value = +lens.fieldOfView.toFixed(2);
}

function fillViews() {
    const position = $('position').value;
    const current = $('view').value;
    $('view').innerHTML = viewsFor[position].map((v) => `<option>${v}</option>`).join('');
    $('view').value = viewsFor[position].includes(current) ? current : (position === 'wall' ? 'panorama' : 'quad');
}

const applyLens = guard(() => {
    const d = state.dewarper;
    if ($('useLens').checked) {
        d.setLens(lensFromForm());
        $('options').value = lensToDewarpOptions(lensFromForm());
    } else {
        d.setLens(null);
        $('options').value = '';
    }
    schedule();
});

function setFrame(image) {
    frame = image instanceof ImageData ? image : new ImageData(image.data, image.width, image.height);
    const tmp = new OffscreenCanvas(frame.width, frame.height);
    tmp.getContext('2d').putImageData(frame, 0, 0);
    preview = tmp;
    schedule();
}

function drawPreview() {
    if (!preview) return;
    const s = Math.min(inCanvas.width / frame.width, inCanvas.height / frame.height);
    const ox = (inCanvas.width - frame.width * s) / 2, oy = (inCanvas.height - frame.height * s) / 2;
    inCtx.fillStyle = '#000';
    inCtx.fillRect(0, 0, inCanvas.width, inCanvas.height);
    inCtx.drawImage(preview, ox, oy, frame.width * s, frame.height * s);
    const d = state.dewarper;
    // The outline of every perspective camera on the picture.
    for (const cell of state.cells) {
        if (cell.kind !== 'perspective' || cell.camera < 0) continue;
        const pts = d.borderPoints(cell.camera);
        if (!pts.length) continue;
        inCtx.strokeStyle = COLORS[cell.camera % COLORS.length];
        inCtx.lineWidth = 1.5;
        inCtx.beginPath();
        pts.forEach((p, i) => (i ? inCtx.lineTo : inCtx.moveTo).call(inCtx, ox + (p.x + 0.5) * s, oy + (p.y + 0.5) * s));
        inCtx.closePath();
        inCtx.stroke();
    }
    if ($('useLens').checked) {
        const l = lensFromForm();
        inCtx.strokeStyle = 'rgba(255,255,255,0.6)';
        inCtx.setLineDash([4, 4]);
        inCtx.beginPath();
        inCtx.arc(ox + (l.centerX + 0.5) * s, oy + (l.centerY + 0.5) * s, l.radius * s, 0, 2 * Math.PI);
        inCtx.stroke();
        inCtx.setLineDash([]);
    }
}

const render = guard(() => {
    pending = false;
    const d = state.dewarper;
    if (!d || !frame) return;
    const t0 = performance.now();
    const image = d.render(frame);
    const ms = performance.now() - t0;
    out.width = image.width;
    out.height = image.height;
    outCtx.putImageData(image, 0, 0);
    state.cells = d.viewCells();
    outCtx.font = '13px system-ui';
    for (const cell of state.cells) {
        if (cell.camera < 0) continue;
        outCtx.fillStyle = COLORS[cell.camera % COLORS.length];
        outCtx.fillRect(cell.x + 6, cell.y + 6, 10, 10);
    }
    drawPreview();
    state.renders += 1;
    status(`${frame.width}x${frame.height} -> ${image.width}x${image.height} ${d.view}: ${ms.toFixed(1)} ms`);
});

function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(render);
}

// Output pixel under a pointer event.
function outputXY(e) {
    const r = out.getBoundingClientRect();
    return [Math.floor((e.clientX - r.left) * out.width / r.width), Math.floor((e.clientY - r.top) * out.height / r.height)];
}

function cellAt(x, y) {
    return state.cells.find((c) => x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height);
}

let drag = null;
out.addEventListener('pointerdown', guard((e) => {
    const [x, y] = outputXY(e);
    const cell = cellAt(x, y);
    const d = state.dewarper;
    if (cell && cell.kind === 'overview') {
        // A click on the overview aims the camera looking nearest to that point at it.
        const p = cell.picture;
        const u = (x - p.x + 0.5) * frame.width / p.width - 0.5, v = (y - p.y + 0.5) * frame.height / p.height - 0.5;
        let best = -1, gap = Infinity;
        for (const c of state.cells) {
            if (c.kind !== 'perspective' || c.camera < 0) continue;
            const ptz = d.getPtz(c.camera);
            const aim = d.panTiltAt(Math.round(u), Math.round(v), { zoom: ptz.zoom });
            const turn = Math.abs(((aim.pan - ptz.pan) % 1 + 1.5) % 1 - 0.5);
            if (turn < gap) { gap = turn; best = c.camera; }
        }
        if (best >= 0) {
            const aim = d.panTiltAt(Math.round(u), Math.round(v), { zoom: d.getPtz(best).zoom });
            d.setPtz(best, aim);
            schedule();
        }
        return;
    }
    if (!cell || cell.camera < 0) return;
    const ptz = d.getPtz(cell.camera);
    drag = { cell, x, y, ptz, ranges: d.cameraRanges(cell.camera, ptz.zoom) };
    out.setPointerCapture(e.pointerId);
    out.classList.add('dragging');
}));
out.addEventListener('pointermove', guard((e) => {
    if (!drag) return;
    const [x, y] = outputXY(e);
    const { ranges, ptz, cell } = drag;
    const d = state.dewarper;
    // The picture follows the pointer: a pixel moved is focalPixels-th of a
    // radian. A larger pan moves the picture left and a larger tilt moves it
    // down, on every mounting; a turn about a ceiling or floor lens's axis
    // moves the view's centre by the sine of its angle from that axis.
    const turnX = (x - drag.x) / ranges.focalPixels, turnY = (y - drag.y) / ranges.focalPixels;
    const position = d.position;
    let across = 1;
    if (position !== 'wall' && cell.kind === 'perspective') {
        const fromAxis = (position === 'floor' ? 1 - ptz.tilt : ptz.tilt) * ranges.tiltRadians;
        across = Math.max(0.2, Math.sin(fromAxis));
    }
    const next = cell.kind === 'panorama'
        ? { pan: ptz.pan - turnX / ranges.panRadians }
        : {
            pan: ptz.pan - turnX / (ranges.panRadians * across),
            tilt: Math.min(1, Math.max(0, ptz.tilt + turnY / ranges.tiltRadians)),
        };
    d.setPtz(cell.camera, next);
    schedule();
}));
const endDrag = () => { drag = null; out.classList.remove('dragging'); };
out.addEventListener('pointerup', endDrag);
out.addEventListener('pointercancel', endDrag);
out.addEventListener('wheel', guard((e) => {
    const [x, y] = outputXY(e);
    const cell = cellAt(x, y);
    if (!cell || cell.camera < 0 || cell.kind !== 'perspective') return;
    e.preventDefault();
    const d = state.dewarper;
    const ptz = d.getPtz(cell.camera);
    d.setPtz(cell.camera, { zoom: ptz.zoom * Math.pow(1.0015, -e.deltaY) });
    schedule();
}), { passive: false });

// Pictures: a file, a drop, or the synthetic room.
async function loadPicture(file) {
    const bitmap = await createImageBitmap(file);
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    setFrame(ctx.getImageData(0, 0, bitmap.width, bitmap.height));
    // A new camera: guess its circle.
    $('find').click();
}
$('file').addEventListener('change', (e) => e.target.files[0] && loadPicture(e.target.files[0]).catch((x) => status(String(x), true)));
inCanvas.addEventListener('dragover', (e) => { e.preventDefault(); inCanvas.classList.add('over'); });
inCanvas.addEventListener('dragleave', () => inCanvas.classList.remove('over'));
inCanvas.addEventListener('drop', (e) => {
    e.preventDefault();
    inCanvas.classList.remove('over');
    const f = e.dataTransfer.files[0];
    if (f) loadPicture(f).catch((x) => status(String(x), true));
});

function useRoom() {
    const position = $('position').value;
    const room = syntheticRoom(1280, 960, position);
    lensToForm(room.lens);
    setFrame(room.image);
    applyLens();
}
$('room').addEventListener('click', useRoom);

$('position').addEventListener('change', guard(() => {
    fillViews();
    state.dewarper.setView($('view').value, $('position').value);
    if (!$('file').files.length) useRoom(); else schedule();
}));
$('view').addEventListener('change', guard(() => { state.dewarper.setView($('view').value, $('position').value); schedule(); }));
$('quality').addEventListener('change', guard(() => { state.dewarper.setQuality($('quality').checked ? 1 : 0); schedule(); }));
$('size').addEventListener('change', guard(() => {
    const [w, h] = $('size').value.split('x').map(Number);
    state.dewarper.setOutput({ width: w, height: h });
    schedule();
}));
for (const id of ['useLens', 'projection', 'cx', 'cy', 'radius', 'fov']) $(id).addEventListener('change', applyLens);
$('find').addEventListener('click', guard(() => {
    if (!frame) return;
    const c = state.dewarper.findCircle(frame);
    lensToForm({ ...lensFromForm(), centerX: c.centerX, centerY: c.centerY, radius: c.radius });
    applyLens();
    status(`circle at (${c.centerX.toFixed(1)}, ${c.centerY.toFixed(1)}), radius ${c.radius.toFixed(1)}, confidence ${c.confidence.toFixed(2)}`);
}));
$('copy').addEventListener('click', async () => {
    const text = lensToDewarpOptions(lensFromForm());
    $('options').value = text;
    $('options').select();
    try {
        await navigator.clipboard.writeText(text);
        status('copied: ' + text);
    } catch {
        status('select the options and copy them: ' + text);
    }
});

window.addEventListener('error', (e) => state.errors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => state.errors.push(String(e.reason)));

try {
    const d = state.dewarper = await createDewarper({ position: 'ceiling', view: 'quad', output: { width: 960, height: 720 } });
    $('version').textContent = d.version;
    fillViews();
    useRoom();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    state.ready = true;
} catch (e) {
    status(String(e), true);
}
