// Types of the dewarping package (index.js).

export type Position = 'ceiling' | 'floor' | 'wall';
export type View = '360' | 'panorama' | 'double-panorama' | 'quad' | 'single' | '360-3rect'
    | 'panorama-2rect' | '360-8rect' | 'panorama-3rect';
export type PixelFormat = 'rgb24' | 'bgr24' | 'rgba' | 'bgra' | 'gray' | 'nv12' | 'i420';
export type Projection = 'equidistant' | 'equisolid' | 'stereographic' | 'orthographic'
    | 'polynomial' | 'table';
export type ColorMatrix = 'bt601' | 'bt709';
export type ColorRange = 'limited' | 'full';

export declare const Result: Readonly<{
    SUCCESS: 1; NULL_POINTER: 100; INVALID_INPUT: 1001; INVALID_COLOR_FORMAT: 1002;
    INVALID_PARAMETER_TYPE: 1003; INVALID_IMAGE_RANGE: 1004; INVALID_CAMERA_POSITION: 1005;
    INVALID_VIEW_TYPE: 1006; INVALID_DISPLAY_INDEX: 1007; OUT_OF_MEMORY: 1010; INVALID_LENS: 1011;
    CIRCLE_NOT_FOUND: 1012; NOT_INITIALIZED: 10003; NOT_CURRENT_VIEW: 4294967295;
}>;
export declare const Limits: Readonly<{
    FRAME_MIN_SIDE: number; INPUT_MAX_SIDE: number; OUTPUT_MAX_SIDE: number; OUTPUT_MAX_PIXELS: number;
    LENS_MAX_EXTENT: number; LENS_MIN_PIXEL_FACTOR: number; LENS_MAX_PIXEL_FACTOR: number;
    LENS_MAX_FIELD_OF_VIEW: number; MOUNT_MAX_DEGREES: number; ZOOM_LIMIT_MAX: number;
    CIRCLE_MIN_SIDE: number; VIEW_MAX_CELLS: number; VIEW_MAX_CAMERAS: number; LENS_TABLE_MAX_POINTS: number;
}>;
export declare const positions: readonly Position[];
export declare const views: readonly View[];
export declare const viewsFor: Readonly<Record<Position, readonly View[]>>;
export declare const formats: readonly PixelFormat[];
export declare const projections: readonly Projection[];

/** A call the library refused. */
export declare class DewarpingError extends Error {
    readonly name: 'DewarpingError';
    /** The library's result code (Result.*). */
    readonly code: number;
    /** The library's text for the code (GetErrorString). */
    readonly text: string;
    /** Why a lens or mount call was refused (GetLastErrorDetail), or what the glue found; '' otherwise. */
    readonly detail: string;
}

export interface Ptz { pan: number; tilt: number; zoom: number; }

export interface LensPoint { angle: number; radius: number; }

/** A calibrated lens (tagLens); docs/lenses.md gives the geometry. */
export interface Lens {
    projection: Projection;
    centerX: number;
    centerY: number;
    radius: number;
    fieldOfView: number;
    /** Horizontal input pixels per radial pixel; default 1. */
    pixelFactor?: number;
    /** Polynomial k1..k4. */
    k?: number[];
    /** Table samples (angle in degrees, radius in any unit). */
    table?: LensPoint[];
}

/** A frame: planes packed one after another, rows without gaps (FFmpeg's rawvideo layout). */
export interface Frame {
    data: Uint8Array | Uint8ClampedArray | ArrayBuffer;
    width: number;
    height: number;
    /** Default 'rgba' (an ImageData). */
    format?: PixelFormat;
    matrix?: ColorMatrix;
    range?: ColorRange;
}

export interface OutputFrame {
    /** Uint8ClampedArray for RGBA, else Uint8Array. */
    data: Uint8Array | Uint8ClampedArray;
    width: number;
    height: number;
    format: PixelFormat;
}

export interface OutputOptions {
    width: number;
    height: number;
    format?: PixelFormat;
    matrix?: ColorMatrix;
    range?: ColorRange;
}

export interface ViewCell {
    x: number; y: number; width: number; height: number;
    kind: 'perspective' | 'panorama' | 'overview';
    /** The camera (setPtz index) that steers it, -1 for none. */
    camera: number;
    /** Where the input frame lies in an overview cell; the cell itself otherwise. */
    picture: { x: number; y: number; width: number; height: number; };
}

export interface CameraRanges {
    panRadians: number; tiltRadians: number; focalPixels: number; minZoom: number; maxZoom: number;
}

export interface Circle { centerX: number; centerY: number; radius: number; confidence: number; }

export interface OnvifLens {
    offsetX?: number;
    offsetY?: number;
    points: LensPoint[];
    xFactor?: number;
    width: number;
    height: number;
}

export interface ModuleOptions {
    /** The bytes of dewarping.wasm (default: read or fetched from beside index.js). */
    wasmBinary?: ArrayBuffer | Uint8Array;
    /** Where to fetch dewarping.wasm from. */
    wasmUrl?: string | URL;
}

export interface DewarperOptions extends ModuleOptions {
    position?: Position;
    /** Default 'quad' (ceiling, floor) or 'panorama' (wall). */
    view?: View;
    /** 0 nearest, 1 bilinear (default). */
    quality?: 0 | 1;
    lens?: Lens | null;
    mountCorrection?: { tilt?: number; roll?: number; };
    zoomLimits?: [number, number];
    /** Default: the input's size, RGBA. */
    output?: OutputOptions;
    /** Cameras of the view to aim, by index. */
    cameras?: (Partial<Ptz> | null)[];
}

/** What draw() takes: anything WebGL's texImage2D takes, or RGBA bytes with their size. */
export type DrawSource = HTMLVideoElement | HTMLImageElement | HTMLCanvasElement | OffscreenCanvas |
    ImageBitmap | ImageData | VideoFrame | { data: Uint8Array | Uint8ClampedArray; width: number; height: number; };

export interface Dewarper {
    readonly version: string;
    readonly position: Position;
    readonly view: View;
    readonly inputSize: { width: number; height: number; } | null;

    /** Dewarps one frame; an ImageData where the platform has one and the output is RGBA. */
    render(frame: Frame | ImageData): ImageData | OutputFrame;
    /** Writes the output into `into` (an ImageData or {data} of the output's size) and answers it. */
    render<T extends ImageData | { data: Uint8Array | Uint8ClampedArray; }>(frame: Frame | ImageData, into: T): T;

    setView(view: View, position?: Position): void;
    setPosition(position: Position): void;
    setQuality(quality: 0 | 1): void;
    setOutput(output: OutputOptions | null): void;
    getOutput(): Required<OutputOptions> | null;

    setPtz(i: number, value: Partial<Ptz>): Ptz;
    /** Camera i of the current view; fields it lacks (the double panorama's tilt and zoom) read 0 and 1. */
    getPtz(i: number): Ptz;
    setZoomLimits(min: number, max: number): void;
    getZoomLimits(): { min: number; max: number; };
    cameraCount(view?: View, position?: Position): number;
    defaultCameras(view?: View, position?: Position): Ptz[];
    getPreset(): { view: View; cameras: Ptz[]; };
    setPreset(preset: { view?: View; cameras?: Partial<Ptz>[]; }): void;

    /** The cells of the current view in the current output (after one render()). */
    viewCells(): ViewCell[];
    cameraRanges(i: number, zoom?: number): CameraRanges;
    /** The sub-view under output pixel (x, y), or -1. */
    subViewAt(x: number, y: number): number;
    /** The outline of perspective sub-view i on the input frame, input pixels. */
    borderPoints(i: number): { x: number; y: number; }[];
    /** Pan and tilt that look at input point (x, y). */
    panTiltAt(x: number, y: number, options?: { width?: number; height?: number; position?: Position; zoom?: number; }): { pan: number; tilt: number; };

    setLens(lens: Lens | null): void;
    getLens(): Lens | null;
    setMountCorrection(tilt: number, roll?: number): void;
    lensFromOnvif(description: OnvifLens): Lens;
    findCircle(frame: Frame | ImageData): Circle;

    /**
     * Renders with WebGL 2 through the library's GL executor: creates a
     * WebGL 2 context on the canvas (context attributes as options) and
     * answers it. draw() then dewarps onto the canvas at its size.
     */
    attach(canvas: HTMLCanvasElement | OffscreenCanvas, options?: WebGLContextAttributes): WebGL2RenderingContext;
    /** Uploads the source into an RGBA texture and dewarps it onto the attached canvas, upright. */
    draw(source: DrawSource): void;
    /** Deletes the GL objects and lets the canvas's context go. */
    detach(): void;

    destroy(): void;
}

export declare function loadModule(options?: ModuleOptions): Promise<unknown>;
export declare function createDewarper(options?: DewarperOptions): Promise<Dewarper>;
/** Bytes of a packed frame of that size and format. */
export declare function frameBytes(width: number, height: number, format: PixelFormat): number;
/** The lens as `dewarp` command options (--lens ..., --lens-k, --lens-points). */
export declare function lensToDewarpOptions(lens: Lens): string;
