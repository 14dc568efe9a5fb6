// The dewarping library in the browser, in workers and in node: one Dewarper
// per camera stream over the library's C interface (dewarping_c.h), compiled
// to WebAssembly without threads. Frames are copied into the module's memory,
// the library renders the output there, and render() hands back a copy.
import createDewarpingModule from './dist/dewarping.js';

const RESULT_SUCCESS = 1;

/** The library's result codes (dewarping.h's RESULT_*). */
export const Result = Object.freeze({
    SUCCESS: 1,
    NULL_POINTER: 100,
    INVALID_INPUT: 1001,
    INVALID_COLOR_FORMAT: 1002,
    INVALID_PARAMETER_TYPE: 1003,
    INVALID_IMAGE_RANGE: 1004,
    INVALID_CAMERA_POSITION: 1005,
    INVALID_VIEW_TYPE: 1006,
    INVALID_DISPLAY_INDEX: 1007,
    OUT_OF_MEMORY: 1010,
    INVALID_LENS: 1011,
    CIRCLE_NOT_FOUND: 1012,
    NOT_INITIALIZED: 10003,
    NOT_CURRENT_VIEW: 0xffffffff,
});

/** The interface's limits (dewarping.h's constants of the same names). */
export const Limits = Object.freeze({
    FRAME_MIN_SIDE: 16,
    INPUT_MAX_SIDE: 8192,
    OUTPUT_MAX_SIDE: 8192,
    OUTPUT_MAX_PIXELS: 7680 * 4320,
    LENS_MAX_EXTENT: 1048576,
    LENS_MIN_PIXEL_FACTOR: 1 / 16,
    LENS_MAX_PIXEL_FACTOR: 16,
    LENS_MAX_FIELD_OF_VIEW: 360,
    MOUNT_MAX_DEGREES: 90,
    ZOOM_LIMIT_MAX: 20,
    CIRCLE_MIN_SIDE: 32,
    VIEW_MAX_CELLS: 9,
    VIEW_MAX_CAMERAS: 8,
    LENS_TABLE_MAX_POINTS: 64,
});

export const positions = Object.freeze(['ceiling', 'floor', 'wall']);
export const views = Object.freeze(['360', 'panorama', 'double-panorama', 'quad', 'single',
    '360-3rect', 'panorama-2rect', '360-8rect', 'panorama-3rect']);
/** The views each mounting can show (SelectView accepts exactly these). */
export const viewsFor = Object.freeze({
    ceiling: Object.freeze(['360', 'double-panorama', 'quad', 'single', '360-3rect', '360-8rect']),
    floor: Object.freeze(['360', 'double-panorama', 'quad', 'single', '360-3rect', '360-8rect']),
    wall: Object.freeze(['360', 'panorama', 'single', 'panorama-2rect', 'panorama-3rect']),
});
const FORMATS = { rgb24: 1, bgr24: 2, rgba: 3, bgra: 4, gray: 5, nv12: 6, i420: 7 };
const FORMAT_ALIASES = { yuv420p: 'i420', gray8: 'gray', rgb: 'rgb24', bgr: 'bgr24' };
export const formats = Object.freeze(Object.keys(FORMATS));
export const projections = Object.freeze(['equidistant', 'equisolid', 'stereographic',
    'orthographic', 'polynomial', 'table']);
const CELL_KINDS = ['perspective', 'panorama', 'overview'];

/** A call the library refused: `code` is its result code, `message` its text. */
export class DewarpingError extends Error {
    constructor(code, text, detail = '') {
        super(detail ? `${text}: ${detail}` : text);
        this.name = 'DewarpingError';
        this.code = code;
        this.text = text;
        this.detail = detail;
    }
}

// ---------------------------------------------------------------------------
// The module: loaded once, shared by every Dewarper.

let modulePromise = null;

function isNode() {
    return typeof process === 'object' && process !== null && !!(process.versions && process.versions.node);
}

async function moduleBytes(url) {
    if (url.protocol === 'file:' && isNode()) {
        // Hidden from bundlers: only node takes this branch.
        const fs = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
        return fs.readFile(url);
    }
    return null;  // fetched and compiled while it streams in
}

/**
 * Loads the WebAssembly module (once; later calls answer the same promise).
 * options.wasmBinary: the bytes of dewarping.wasm; options.wasmUrl: where to
 * fetch them (default: beside this file).
 */
export function loadModule(options = {}) {
    if (modulePromise) return modulePromise;
    const url = new URL(options.wasmUrl ?? './dist/dewarping.wasm', import.meta.url);
    modulePromise = (async () => {
        const bytes = options.wasmBinary ?? await moduleBytes(url);
        let failed;
        const failure = new Promise((_, reject) => { failed = reject; });
        const module = createDewarpingModule({
            print: () => {},
            printErr: () => {},
            instantiateWasm(imports, done) {
                const fetched = () => fetch(url).then((r) => {
                    if (!r.ok) throw new Error(`${url}: HTTP ${r.status}`);
                    return r.arrayBuffer();
                }).then((b) => WebAssembly.instantiate(b, imports));
                // Streaming needs the server to say application/wasm; without it, the bytes whole.
                const instantiated = bytes
                    ? WebAssembly.instantiate(bytes, imports)
                    : (typeof WebAssembly.instantiateStreaming === 'function'
                        ? WebAssembly.instantiateStreaming(fetch(url), imports).catch(fetched)
                        : fetched());
                instantiated.then((r) => done(r.instance, r.module), failed);
                return {};
            },
        });
        return Promise.race([module, failure]);
    })();
    modulePromise.catch(() => { modulePromise = null; });
    return modulePromise;
}

// ---------------------------------------------------------------------------
// Names and numbers.

function enumValue(value, names, what) {
    if (typeof value === 'number' && Number.isInteger(value)) return value;
    const i = names.indexOf(String(value));
    if (i < 0) throw new TypeError(`unknown ${what} "${value}" (one of ${names.join(', ')})`);
    return i;
}
const positionValue = (p) => enumValue(p, positions, 'mounting');
const viewValue = (v) => enumValue(v, views, 'view');
function formatValue(f) {
    if (typeof f === 'number' && Number.isInteger(f)) return f;
    const name = FORMAT_ALIASES[f] ?? f;
    if (!(name in FORMATS)) throw new TypeError(`unknown pixel format "${f}" (one of ${formats.join(', ')})`);
    return FORMATS[name];
}
const formatName = (n) => formats[n - 1] ?? n;
const matrixValue = (m) => (m === undefined || m === 'bt601' || m === 0 ? 0 : m === 'bt709' || m === 1 ? 1 : enumValue(m, ['bt601', 'bt709'], 'colour matrix'));
const rangeValue = (r) => (r === undefined || r === 'limited' || r === 0 ? 0 : r === 'full' || r === 1 ? 1 : enumValue(r, ['limited', 'full'], 'colour range'));
function projectionValue(p) {
    if (typeof p === 'number' && Number.isInteger(p)) return p;
    const i = projections.indexOf(String(p));
    if (i < 0) throw new TypeError(`unknown projection "${p}" (one of ${projections.join(', ')})`);
    return i + 1;
}

/** Bytes of a packed frame (planes one after another, rows without gaps). */
export function frameBytes(width, height, format) {
    const f = formatValue(format);
    const pixels = width * height;
    const chroma = Math.ceil(width / 2) * Math.ceil(height / 2);
    switch (f) {
        case 1: case 2: return 3 * pixels;
        case 3: case 4: return 4 * pixels;
        case 5: return pixels;
        case 6: case 7: return pixels + 2 * chroma;
        default: return 0;
    }
}

function frameOf(frame) {
    if (!frame || typeof frame !== 'object' || !frame.data) {
        throw new TypeError('a frame is an ImageData or {data, width, height, format}');
    }
    const data = frame.data;
    const bytes = ArrayBuffer.isView(data)
        ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
        : new Uint8Array(data);
    return {
        data: bytes,
        width: frame.width | 0,
        height: frame.height | 0,
        format: formatValue(frame.format ?? 'rgba'),
        matrix: matrixValue(frame.matrix),
        range: rangeValue(frame.range),
    };
}

/**
 * The lens as `dewarp` command options (--lens P,CX,CY,R,FOV[,F], --lens-k,
 * --lens-points), for the lens records setLens() takes and getLens() gives.
 */
export function lensToDewarpOptions(lens) {
    const n = (x) => String(Number(x));
    const projection = typeof lens.projection === 'number' ? projections[lens.projection - 1] : lens.projection;
    const fields = [projection, n(lens.centerX), n(lens.centerY), n(lens.radius), n(lens.fieldOfView)];
    if (lens.pixelFactor !== undefined && Number(lens.pixelFactor) !== 1) fields.push(n(lens.pixelFactor));
    let options = `--lens ${fields.join(',')}`;
    if (projection === 'polynomial') options += ` --lens-k ${(lens.k ?? [0, 0, 0, 0]).map(n).join(',')}`;
    if (projection === 'table') options += ` --lens-points ${(lens.table ?? []).map((p) => `${n(p.angle)}:${n(p.radius)}`).join(',')}`;
    return options;
}

// ---------------------------------------------------------------------------
// One camera stream.

const SCRATCH_BYTES = 4096;
const S_PTZ = 0;        // one dewarp_ptz (32 bytes) and a few doubles
const S_LENS = 256;     // 9 doubles
const S_LENS_INTS = 384;
const S_TABLE = 512;    // 64 angle, radius pairs
const S_CELLS = 1536;   // 9 dewarp_view_cell records of 10 ints
const S_POINTS = 2048;  // up to 64 ONVIF points
const S_RECORDS = 3072; // 8 dewarp_ptz records
const PTZ_BYTES = 32;

class Dewarper {
    constructor(M, handle, scratch) {
        this._M = M;
        this._h = handle;
        this._s = scratch;
        this._in = { ptr: 0, size: 0 };
        this._out = { ptr: 0, size: 0 };
        this._output = null;
        this._position = 0;
        this._view = 3;
        this._inputSize = null;
        this._lastOutput = null;
        this._gl = null;
    }

    _alive() {
        if (!this._h) throw new DewarpingError(Result.NOT_INITIALIZED, 'the dewarper was destroyed');
        return this._M;
    }

    _text(code) {
        const M = this._M;
        const p = M._dewarp_get_error_string(this._h, code >>> 0);
        return p ? M.UTF8ToString(p) : `result ${code >>> 0}`;
    }

    _check(code, detail = false) {
        code >>>= 0;
        if (code === RESULT_SUCCESS) return;
        let d = '';
        if (detail) {
            const p = this._M._dewarp_get_last_error_detail(this._h);
            d = p ? this._M.UTF8ToString(p) : '';
        }
        throw new DewarpingError(code, this._text(code), d);
    }

    _buffer(slot, size) {
        const M = this._M;
        if (slot.size >= size && slot.ptr) return slot.ptr;
        if (slot.ptr) M._free(slot.ptr);
        slot.ptr = 0;
        slot.size = 0;
        const ptr = M._malloc(Math.max(size, 16));
        if (!ptr) throw new DewarpingError(Result.OUT_OF_MEMORY, this._text(Result.OUT_OF_MEMORY), `${size} bytes for a frame`);
        slot.ptr = ptr;
        slot.size = size;
        return ptr;
    }

    _readPtz(ptr) {
        const f = this._M.HEAPF64;
        return { pan: f[ptr >> 3], tilt: f[(ptr >> 3) + 1], zoom: f[(ptr >> 3) + 2] };
    }

    _writePtz(ptr, v) {
        const M = this._M;
        M.HEAPF64[ptr >> 3] = v.pan;
        M.HEAPF64[(ptr >> 3) + 1] = v.tilt;
        M.HEAPF64[(ptr >> 3) + 2] = v.zoom;
        M.HEAP32[(ptr >> 2) + 6] = v.reserved1 | 0;
        M.HEAP32[(ptr >> 2) + 7] = v.reserved2 | 0;
    }

    _writeLens(lens) {
        const M = this._M;
        const s = this._s;
        const v = [lens.centerX, lens.centerY, lens.radius, lens.fieldOfView,
            lens.pixelFactor ?? 1, ...(lens.k ?? [0, 0, 0, 0]).concat([0, 0, 0, 0]).slice(0, 4)];
        for (let i = 0; i < 9; ++i) M.HEAPF64[((s + S_LENS) >> 3) + i] = Number(v[i]);
        const table = lens.table ?? [];
        M.HEAP32[(s + S_LENS_INTS) >> 2] = projectionValue(lens.projection);
        M.HEAP32[((s + S_LENS_INTS) >> 2) + 1] = lens.tablePoints ?? table.length;
        for (let i = 0; i < Limits.LENS_TABLE_MAX_POINTS; ++i) {
            M.HEAPF64[((s + S_TABLE) >> 3) + 2 * i] = i < table.length ? Number(table[i].angle) : 0;
            M.HEAPF64[((s + S_TABLE) >> 3) + 2 * i + 1] = i < table.length ? Number(table[i].radius) : 0;
        }
    }

    _readLens() {
        const M = this._M;
        const s = this._s;
        const v = (i) => M.HEAPF64[((s + S_LENS) >> 3) + i];
        const projection = M.HEAP32[(s + S_LENS_INTS) >> 2];
        const points = M.HEAP32[((s + S_LENS_INTS) >> 2) + 1];
        const lens = {
            projection: projections[projection - 1] ?? projection,
            centerX: v(0), centerY: v(1), radius: v(2), fieldOfView: v(3), pixelFactor: v(4),
        };
        if (projection === 5) lens.k = [v(5), v(6), v(7), v(8)];
        if (projection === 6) {
            lens.table = [];
            for (let i = 0; i < points && i < Limits.LENS_TABLE_MAX_POINTS; ++i) {
                lens.table.push({ angle: M.HEAPF64[((s + S_TABLE) >> 3) + 2 * i], radius: M.HEAPF64[((s + S_TABLE) >> 3) + 2 * i + 1] });
            }
        }
        return lens;
    }

    /** The library's version text. */
    get version() { return this._M.UTF8ToString(this._alive()._dewarp_get_version(this._h)); }
    get position() { return positions[this._position]; }
    get view() { return views[this._view]; }
    /** The size of the last frame render() took, or null. */
    get inputSize() { return this._inputSize ? { ...this._inputSize } : null; }

    /** Mounting and view in one step (SelectView); the cameras reset when the mounting changes. */
    setView(view, position = this._position) {
        const M = this._alive();
        const p = positionValue(position);
        const v = viewValue(view);
        this._check(M._dewarp_select_view(this._h, p, v));
        this._position = p;
        this._view = v;
    }

    setPosition(position) {
        const p = positionValue(position);
        if (p === this._position) return;
        const allowed = viewsFor[positions[p]];
        this.setView(allowed.includes(this.view) ? this.view : (p === 2 ? 'panorama' : 'quad'), p);
    }

    /** 0: nearest, 1: bilinear. */
    setQuality(quality) { this._check(this._alive()._dewarp_set_view_quality(this._h, quality | 0)); }

    /** The output of render(): {width, height, format, matrix, range}; null: the input's size in RGBA. */
    setOutput(output) {
        if (output == null) { this._output = null; return; }
        this._output = {
            width: output.width | 0,
            height: output.height | 0,
            format: formatValue(output.format ?? 'rgba'),
            matrix: matrixValue(output.matrix),
            range: rangeValue(output.range),
        };
    }

    getOutput() {
        const o = this._output;
        return o ? { ...o, format: formatName(o.format) } : null;
    }

    setZoomLimits(min, max) { this._check(this._alive()._dewarp_set_zoom_limits(this._h, min, max)); }
    getZoomLimits() {
        const M = this._alive();
        const p = this._s + S_PTZ;
        this._check(M._dewarp_get_zoom_limits(this._h, p, p + 4));
        return { min: M.HEAPF32[p >> 2], max: M.HEAPF32[(p >> 2) + 1] };
    }

    /** Aims camera i of the current view; fields left out keep their values. Answers where it points now. */
    setPtz(i, value) {
        const M = this._alive();
        const now = this.getPtz(i);
        const p = this._s + S_PTZ;
        this._writePtz(p, { ...now, ...value });
        this._check(M._dewarp_set_ptz_position(this._h, this._view, i | 0, p));
        return this.getPtz(i);
    }

    getPtz(i) {
        const M = this._alive();
        const p = this._s + S_PTZ;
        this._writePtz(p, { pan: 0, tilt: 0, zoom: 1 });
        this._check(M._dewarp_get_ptz_position(this._h, this._view, i | 0, p));
        return this._readPtz(p);
    }

    /** Cameras of a view for a mounting (default: the current ones). */
    cameraCount(view = this._view, position = this._position) {
        const M = this._alive();
        const p = this._s + S_PTZ;
        this._check(M._dewarp_get_camera_count(this._h, viewValue(view), positionValue(position), p));
        return M.HEAP32[p >> 2];
    }

    /** The cameras a new dewarper shows in that view. */
    defaultCameras(view = this._view, position = this._position) {
        const M = this._alive();
        const r = this._s + S_RECORDS;
        const c = this._s + S_PTZ;
        this._check(M._dewarp_get_default_cameras(this._h, viewValue(view), positionValue(position), r, c));
        const n = M.HEAP32[c >> 2];
        return Array.from({ length: n }, (_, k) => this._readPtz(r + k * PTZ_BYTES));
    }

    /** The current view and its cameras (GetPreset). */
    getPreset() {
        const M = this._alive();
        const r = this._s + S_RECORDS;
        const c = this._s + S_PTZ;
        for (let k = 0; k < 8; ++k) this._writePtz(r + k * PTZ_BYTES, { pan: 0, tilt: 0, zoom: 1 });
        this._check(M._dewarp_get_preset(this._h, c, r));
        const view = M.HEAP32[c >> 2];
        const n = this.cameraCount(view, this._position);
        return { view: views[view], cameras: Array.from({ length: n }, (_, k) => this._readPtz(r + k * PTZ_BYTES)) };
    }

    /** A view and its cameras in one step (SetPreset); cameras left out keep their defaults. */
    setPreset(preset) {
        const M = this._alive();
        const v = viewValue(preset.view ?? this._view);
        const defaults = this.defaultCameras(v, this._position);
        const r = this._s + S_RECORDS;
        for (let k = 0; k < 8; ++k) {
            const base = defaults[k] ?? { pan: 0, tilt: 0, zoom: 1 };
            this._writePtz(r + k * PTZ_BYTES, { ...base, ...(preset.cameras?.[k] ?? {}) });
        }
        this._check(M._dewarp_set_preset(this._h, v, r));
        this._view = v;
    }

    /** The cells of the current view in the current output (needs one render() first). */
    viewCells() {
        const M = this._alive();
        const cells = this._s + S_CELLS;
        const c = this._s + S_PTZ;
        this._check(M._dewarp_get_view_cells(this._h, cells, Limits.VIEW_MAX_CELLS, c));
        const n = Math.min(M.HEAP32[c >> 2], Limits.VIEW_MAX_CELLS);
        const out = [];
        for (let k = 0; k < n; ++k) {
            const i = (cells >> 2) + 10 * k;
            const h = M.HEAP32;
            out.push({
                x: h[i], y: h[i + 1], width: h[i + 2], height: h[i + 3],
                kind: CELL_KINDS[h[i + 4]] ?? h[i + 4], camera: h[i + 5],
                picture: { x: h[i + 6], y: h[i + 7], width: h[i + 8], height: h[i + 9] },
            });
        }
        return out;
    }

    /** How camera i's pan, tilt and zoom turn its view (GetCameraRanges). */
    cameraRanges(i, zoom = 1) {
        const M = this._alive();
        const p = this._s + S_RECORDS;
        this._check(M._dewarp_get_camera_ranges(this._h, i | 0, zoom, p));
        const f = (k) => M.HEAPF64[(p >> 3) + k];
        return { panRadians: f(0), tiltRadians: f(1), focalPixels: f(2), minZoom: f(3), maxZoom: f(4) };
    }

    /** The sub-view under output pixel (x, y), or -1 for none. */
    subViewAt(x, y) {
        const M = this._alive();
        const r = M._dewarp_get_sub_view_index(this._h, x | 0, y | 0);
        if (r >= 100) this._check(r);
        return r < 0 ? -1 : r;
    }

    /** The outline of perspective sub-view i on the input frame, in input pixels. */
    borderPoints(i) {
        const M = this._alive();
        let capacity = 256;
        for (;;) {
            const xs = M._malloc(8 * capacity);
            if (!xs) throw new DewarpingError(Result.OUT_OF_MEMORY, this._text(Result.OUT_OF_MEMORY));
            const ys = xs + 4 * capacity;
            const c = this._s + S_PTZ;
            try {
                this._check(M._dewarp_get_border_points(this._h, i | 0, capacity, xs, ys, c));
                const n = M.HEAP32[c >> 2];
                if (n > capacity) { capacity = n; continue; }
                const pts = [];
                for (let k = 0; k < n; ++k) pts.push({ x: M.HEAPF32[(xs >> 2) + k], y: M.HEAPF32[(ys >> 2) + k] });
                return pts;
            } finally {
                M._free(xs);
            }
        }
    }

    /**
     * The pan and tilt whose view centre looks at input point (x, y)
     * (GetPanTiltByInputXY); the point is taken in a frame of
     * options.width x options.height (default: the last input's size).
     */
    panTiltAt(x, y, options = {}) {
        const M = this._alive();
        const size = this._inputSize ?? { width: 0, height: 0 };
        const p = this._s + S_PTZ;
        this._check(M._dewarp_get_pan_tilt_by_input_xy(this._h, (options.width ?? size.width) | 0,
            (options.height ?? size.height) | 0, x | 0, y | 0,
            positionValue(options.position ?? this._position), options.zoom ?? 1, p, p + 8));
        return { pan: M.HEAPF64[p >> 3], tilt: M.HEAPF64[(p >> 3) + 1] };
    }

    /** A calibrated lens, or null for the built-in model (SetLens / ClearLens). */
    setLens(lens) {
        const M = this._alive();
        if (lens == null) { this._check(M._dewarp_clear_lens(this._h)); return; }
        this._writeLens(lens);
        const s = this._s;
        this._check(M._dwjs_set_lens(this._h, s + S_LENS, s + S_LENS_INTS, s + S_TABLE), true);
    }

    /** The lens set, or null when there is none. */
    getLens() {
        const M = this._alive();
        const s = this._s;
        const r = M._dwjs_get_lens(this._h, s + S_LENS, s + S_LENS_INTS, s + S_TABLE) >>> 0;
        if (r === Result.INVALID_INPUT) return null;
        this._check(r);
        return this._readLens();
    }

    /** The camera's axis off its mounting, degrees (SetMountCorrection). */
    setMountCorrection(tilt, roll = 0) {
        this._check(this._alive()._dewarp_set_mount_correction(this._h, tilt, roll), true);
    }

    /**
     * The table lens an ONVIF lens description reports (LensFromOnvif); sets nothing.
     * {offsetX, offsetY, points: [{angle, radius}], xFactor, width, height}
     */
    lensFromOnvif(d) {
        const M = this._alive();
        const s = this._s;
        const points = d.points ?? [];
        const used = Math.min(points.length, Limits.LENS_TABLE_MAX_POINTS);
        for (let k = 0; k < used; ++k) {
            M.HEAPF64[((s + S_POINTS) >> 3) + 2 * k] = Number(points[k].angle);
            M.HEAPF64[((s + S_POINTS) >> 3) + 2 * k + 1] = Number(points[k].radius);
        }
        this._check(M._dwjs_lens_from_onvif(this._h, d.offsetX ?? 0, d.offsetY ?? 0, s + S_POINTS,
            points.length, d.xFactor ?? (d.width / d.height), d.width | 0, d.height | 0,
            s + S_LENS, s + S_LENS_INTS, s + S_TABLE), true);
        return this._readLens();
    }

    /** The image circle of a frame: {centerX, centerY, radius, confidence}. */
    findCircle(frame) {
        const M = this._alive();
        const f = frameOf(frame);
        const ptr = this._copyIn(f);
        const p = this._s + S_RECORDS;
        this._check(M._dwjs_find_circle(this._h, ptr, f.width, f.height, f.format, p));
        const v = (k) => M.HEAPF64[(p >> 3) + k];
        return { centerX: v(0), centerY: v(1), radius: v(2), confidence: v(3) };
    }

    _copyIn(f) {
        const M = this._M;
        const need = Math.max(0, frameBytes(f.width, f.height, f.format)) || 0;
        if (need > 0 && f.data.byteLength < need) {
            throw new DewarpingError(Result.INVALID_INPUT, this._text(Result.INVALID_INPUT),
                `${f.width}x${f.height} ${formatName(f.format)} needs ${need} bytes, the data has ${f.data.byteLength}`);
        }
        // Sizes past the limits are the library's to refuse: only copy what it may read.
        const copy = need > 0 && f.width <= Limits.INPUT_MAX_SIDE && f.height <= Limits.INPUT_MAX_SIDE ? need : 0;
        const ptr = this._buffer(this._in, copy);
        if (copy) M.HEAPU8.set(f.data.subarray(0, copy), ptr);
        return ptr;
    }

    /**
     * Dewarps one frame: an ImageData (RGBA) or {data, width, height, format,
     * matrix?, range?} with the planes packed one after another. Answers the
     * output: an ImageData where the platform has one and the output is RGBA,
     * else {data, width, height, format}. `into` (optional): an ImageData or
     * {data} of the output's size to write instead, answered back; it saves
     * allocating a new frame each time.
     */
    render(frame, into) {
        const M = this._alive();
        const f = frameOf(frame);
        const inPtr = this._copyIn(f);
        this._check(M._dwjs_set_input(this._h, inPtr, f.width, f.height, f.format, f.matrix, f.range));
        this._inputSize = { width: f.width, height: f.height };
        const o = this._output ?? { width: f.width, height: f.height, format: 3, matrix: 0, range: 0 };
        const outBytes = frameBytes(o.width, o.height, o.format);
        const fits = outBytes > 0 && o.width <= Limits.OUTPUT_MAX_SIDE && o.height <= Limits.OUTPUT_MAX_SIDE &&
            o.width * o.height <= Limits.OUTPUT_MAX_PIXELS;
        const outPtr = this._buffer(this._out, fits ? outBytes : 0);
        this._check(M._dwjs_set_output(this._h, outPtr, o.width, o.height, o.format, o.matrix, o.range));
        this._check(M._dewarp_update(this._h));
        const rgba = o.format === 3;
        const result = M.HEAPU8.subarray(outPtr, outPtr + outBytes);
        if (into) {
            const target = into.data ?? into;
            if (!ArrayBuffer.isView(target) || target.byteLength !== outBytes) {
                throw new TypeError(`render(frame, into): into needs ${outBytes} bytes (${o.width}x${o.height} ${formatName(o.format)})`);
            }
            new Uint8Array(target.buffer, target.byteOffset, outBytes).set(result);
            return into;
        }
        const data = rgba ? new Uint8ClampedArray(outBytes) : new Uint8Array(outBytes);
        data.set(result);
        if (rgba && typeof ImageData === 'function') return new ImageData(data, o.width, o.height);
        return { data, width: o.width, height: o.height, format: formatName(o.format) };
    }

    /**
     * Draws on a canvas with WebGL 2, through the library's GL executor (the
     * same shaders as its native GL renderer): creates a WebGL 2 context on
     * `canvas` (an HTMLCanvasElement or OffscreenCanvas) for this dewarper.
     * options: WebGL context attributes (preserveDrawingBuffer, ...).
     * Answers the WebGL2RenderingContext.
     */
    attach(canvas, options = {}) {
        const M = this._alive();
        this.detach();
        const GL = M.GL;
        const attributes = {
            alpha: true, depth: false, stencil: false, antialias: false, premultipliedAlpha: false,
            preserveDrawingBuffer: false, powerPreference: 'default', failIfMajorPerformanceCaveat: false,
            ...options, majorVersion: 2, minorVersion: 0, enableExtensionsByDefault: true,
        };
        const context = GL.createContext(canvas, attributes);
        if (!context) throw new DewarpingError(Result.INVALID_INPUT, this._text(Result.INVALID_INPUT), 'no WebGL 2 context on the canvas');
        GL.makeContextCurrent(context);
        const gl = GL.currentContext.GLctx;
        const texture = gl.createTexture();
        const name = GL.getNewId(GL.textures);
        texture.name = name;
        GL.textures[name] = texture;
        this._gl = { context, gl, canvas, texture, name, width: 0, height: 0 };
        this._check(M._dwjs_gl_attach(this._h), true);
        return gl;
    }

    /**
     * Dewarps one frame onto the attached canvas (its drawing buffer's size
     * is the output's):
     * a <video>, ImageBitmap, canvas, <img>, ImageData or {data, width,
     * height} of RGBA bytes, uploaded into a texture of the canvas's context.
     */
    draw(source) {
        const M = this._alive();
        const g = this._gl;
        if (!g) throw new DewarpingError(Result.NOT_INITIALIZED, this._text(Result.NOT_INITIALIZED), 'draw() needs attach(canvas) first');
        const width = source.videoWidth || source.displayWidth || source.naturalWidth || source.width | 0;
        const height = source.videoHeight || source.displayHeight || source.naturalHeight || source.height | 0;
        const GL = M.GL;
        GL.makeContextCurrent(g.context);
        const gl = g.gl;
        gl.activeTexture(gl.TEXTURE0);
        gl.bindTexture(gl.TEXTURE_2D, g.texture);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.pixelStorei(gl.UNPACK_ROW_LENGTH, 0);
        gl.pixelStorei(gl.UNPACK_SKIP_ROWS, 0);
        gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 0);
        gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
        gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, null);
        if (width !== g.width || height !== g.height) {
            // A new size: a new texture of immutable storage, written in place afterwards.
            if (!(width > 0 && height > 0 && width <= Limits.INPUT_MAX_SIDE && height <= Limits.INPUT_MAX_SIDE)) {
                throw new DewarpingError(Result.INVALID_INPUT, this._text(Result.INVALID_INPUT),
                    `draw(): a source of ${width}x${height} (a video needs its first frame)`);
            }
            gl.deleteTexture(g.texture);
            g.texture = gl.createTexture();
            g.texture.name = g.name;
            GL.textures[g.name] = g.texture;
            gl.bindTexture(gl.TEXTURE_2D, g.texture);
            gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
            g.width = width;
            g.height = height;
        }
        const raw = !(typeof ImageData === 'function' && source instanceof ImageData) && ArrayBuffer.isView(source.data);
        if (raw) {
            const d = source.data;
            const bytes = new Uint8Array(d.buffer, d.byteOffset, d.byteLength);
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
        } else {
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, source);
        }
        this._inputSize = { width, height };
        this._check(M._dwjs_gl_draw(this._h, g.name, width, height, gl.drawingBufferWidth, gl.drawingBufferHeight), true);
    }

    /** Lets the canvas go: the library's GL objects and the texture are deleted. */
    detach() {
        const g = this._gl;
        if (!g || !this._h) return;
        const M = this._M;
        const GL = M.GL;
        const lost = g.gl.isContextLost();
        if (!lost) GL.makeContextCurrent(g.context);
        M._dewarp_release_gl(this._h, lost ? 1 : 0);
        if (!lost) g.gl.deleteTexture(g.texture);
        GL.textures[g.name] = null;
        GL.makeContextCurrent(0);
        GL.deleteContext(g.context);
        this._gl = null;
    }

    /** Frees the handle and its frames; the dewarper answers nothing afterwards. */
    destroy() {
        if (!this._h) return;
        this.detach();
        const M = this._M;
        if (this._in.ptr) M._free(this._in.ptr);
        if (this._out.ptr) M._free(this._out.ptr);
        M._free(this._s);
        M._dewarp_destroy(this._h);
        this._h = 0;
    }
}

/**
 * A dewarper for one camera stream.
 * options: {position: 'ceiling'|'floor'|'wall', view, quality: 0|1, lens,
 * mountCorrection: {tilt, roll}, zoomLimits: [min, max], output: {width,
 * height, format}, cameras: [{pan, tilt, zoom}], wasmBinary, wasmUrl}
 */
export async function createDewarper(options = {}) {
    const M = await loadModule(options);
    const handle = M._dwjs_create();
    if (!handle) throw new DewarpingError(Result.OUT_OF_MEMORY, 'out of memory', 'no room for a dewarper');
    const scratch = M._malloc(SCRATCH_BYTES);
    if (!scratch) {
        M._dewarp_destroy(handle);
        throw new DewarpingError(Result.OUT_OF_MEMORY, 'out of memory', 'no room for a dewarper');
    }
    const d = new Dewarper(M, handle, scratch);
    try {
        const position = options.position ?? 'ceiling';
        const view = options.view ?? (positionValue(position) === 2 ? 'panorama' : 'quad');
        d.setView(view, position);
        d.setQuality(options.quality ?? 1);
        if (options.zoomLimits) d.setZoomLimits(options.zoomLimits[0], options.zoomLimits[1]);
        if (options.lens) d.setLens(options.lens);
        if (options.mountCorrection) d.setMountCorrection(options.mountCorrection.tilt ?? 0, options.mountCorrection.roll ?? 0);
        if (options.output) d.setOutput(options.output);
        if (options.cameras) options.cameras.forEach((c, i) => c && d.setPtz(i, c));
    } catch (e) {
        d.destroy();
        throw e;
    }
    return d;
}
