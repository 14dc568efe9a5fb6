// Compiled by web/test.sh (tsc --noEmit), never run: the uses docs/web.md shows, checked against index.d.ts.
import { createDewarper, DewarpingError, lensToDewarpOptions, Result, viewsFor, type Lens } from 'dewarping';
async function main(canvas: HTMLCanvasElement, frame: ImageData) {
    const dw = await createDewarper({ position: 'ceiling', view: 'quad', quality: 1, output: { width: 1280, height: 720 } });
    const ctx = canvas.getContext('2d')!;
    const out = new ImageData(1280, 720);
    const r: ImageData = dw.render(frame, out);
    ctx.putImageData(r, 0, 0);
    const o = dw.render({ data: new Uint8Array(10), width: 2, height: 2, format: 'nv12' });
    try { dw.setLens({ projection: 'equisolid', centerX: 640, centerY: 480, radius: 470, fieldOfView: 190 }); }
    catch (e) { if (e instanceof DewarpingError && e.code === Result.INVALID_LENS) console.log(e.message, e.detail); }
    const p = dw.setPtz(0, { pan: 0.3, zoom: 2 });
    const lens: Lens | null = dw.getLens();
    if (lens) console.log(lensToDewarpOptions(lens));
    console.log(p.tilt, o, viewsFor.wall, dw.viewCells()[0].picture.x, dw.borderPoints(0)[0].x, dw.panTiltAt(1, 2, { zoom: 2 }).pan, dw.findCircle(frame).confidence);
    dw.setPreset({ view: 'quad', cameras: [{ pan: 0.1 }] });
    const gl: WebGL2RenderingContext = dw.attach(canvas, { preserveDrawingBuffer: true });
    dw.draw(document.createElement('video'));
    dw.draw(frame);
    console.log(gl.drawingBufferWidth);
    dw.detach();
    dw.destroy();
}
void main;
