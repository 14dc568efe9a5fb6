// A module worker for web/test/browser.mjs: the package renders the synthetic
// room here, off the page's thread, and posts the output back.
import { createDewarper } from '../index.js';
import { syntheticRoom } from '../demo/room.js';

self.onmessage = async (e) => {
    try {
        const { position, view, width, height } = e.data;
        const room = syntheticRoom(640, 480, position);
        const d = await createDewarper({ position, view, lens: room.lens, output: { width, height } });
        const out = d.render(room.image);
        d.destroy();
        self.postMessage({ ok: true, isImageData: out instanceof ImageData, data: out.data }, [out.data.buffer]);
    } catch (x) {
        self.postMessage({ ok: false, error: String(x) });
    }
};
